/*
 * Reads a JSON list of flat objects in one forward pass, handing each entry's start and each
 * member's key and value to callbacks instead of building a document. Scanner walks a pointer over
 * the body. Strings without escapes stay views into the body, while escaped ones are decoded into
 * m_unescaped, a deque that keeps earlier strings in place as more are added, so those views live
 * until the next Read clears it. Numbers, true, false and null come back as raw text, and nested
 * values are skipped whole. Whole, Whole32 and Amount then turn a number's text into an integer or
 * Money.
 */
#include "esifeed/EsiJsonList.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "app/NumberReader.h"

namespace {

class Scanner {
public:
    Scanner(const char* begin, const char* end, std::deque<std::string>& unescaped)
        : m_at(begin), m_end(end), m_unescaped(unescaped) {}

    void skipSpace() {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t')) {
            ++m_at;
        }
    }
    // The next non-space character is `c`: it is consumed.
    bool take(char c) {
        // Every token test skips whitespace first, so callers never skip it themselves.
        skipSpace();
        if (m_at < m_end && *m_at == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool atEnd() {
        skipSpace();
        return m_at >= m_end;
    }
    char peek() {
        skipSpace();
        // '\0' at the end of the body matches no token the callers test for.
        return m_at < m_end ? *m_at : '\0';
    }

    // A string, its opening quote next. Most have no escape and stay a view into the body.
    bool string(std::string_view* out) {
        if (!take('"')) {
            return false;
        }
        const char* begin = m_at;
        // Stops at the closing quote or at the first backslash; a string with no escape ends here
        // as a view, with no copy.
        while (m_at < m_end && *m_at != '"' && *m_at != '\\') {
            ++m_at;
        }
        if (m_at >= m_end) {
            return false;
        }
        if (*m_at == '"') {
            *out = std::string_view(begin, static_cast<size_t>(m_at - begin));
            ++m_at;
            return true;
        }
        // From the first backslash on, the string is built in a copy: the part before it is
        // copied, then each character or decoded escape is appended.
        std::string& text = m_unescaped.emplace_back(begin, static_cast<size_t>(m_at - begin));
        while (m_at < m_end && *m_at != '"') {
            if (*m_at != '\\') {
                text.push_back(*m_at++);
                continue;
            }
            if (++m_at >= m_end) {
                return false;
            }
            const char escaped = *m_at++;
            switch (escaped) {
                case 'b':
                    text.push_back('\b');
                    break;
                case 'f':
                    text.push_back('\f');
                    break;
                case 'n':
                    text.push_back('\n');
                    break;
                case 'r':
                    text.push_back('\r');
                    break;
                case 't':
                    text.push_back('\t');
                    break;
                case 'u': {
                    std::uint32_t code = 0;
                    if (!hex4(&code)) {
                        return false;
                    }
                    if (code >= 0xD800 && code < 0xDC00 && m_end - m_at >= 6 && m_at[0] == '\\' &&
                        m_at[1] == 'u') {
                        m_at += 2;
                        std::uint32_t low = 0;
                        if (!hex4(&low)) {
                            return false;
                        }
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    utf8(code, &text);
                    break;
                }
                default:
                    text.push_back(escaped);  // " \ /
                    break;
            }
        }
        if (m_at >= m_end) {
            return false;
        }
        ++m_at;
        *out = text;
        return true;
    }

    // A number, true, false or null as its text.
    std::string_view literal() {
        // Takes everything up to a comma, a closing bracket or whitespace without checking it;
        // readValue decides what it is.
        skipSpace();
        const char* begin = m_at;
        while (m_at < m_end && *m_at != ',' && *m_at != '}' && *m_at != ']' && *m_at != ' ' &&
               *m_at != '\n' && *m_at != '\r' && *m_at != '\t') {
            ++m_at;
        }
        return std::string_view(begin, static_cast<size_t>(m_at - begin));
    }

    // Skips a list or an object whole, its opening bracket next.
    bool skipNested() {
        // depth stays 0 until the opening bracket is consumed, so the walk ends at the bracket
        // closing it; strings go through string() so brackets inside them are not counted.
        // Example: [1,{"a":"]"}] ends at its last ].
        int depth = 0;
        while (m_at < m_end) {
            const char here = *m_at;
            if (here == '"') {
                std::string_view ignored;
                if (!string(&ignored)) {
                    return false;
                }
                continue;
            }
            ++m_at;
            if (here == '{' || here == '[') {
                ++depth;
            } else if ((here == '}' || here == ']') && --depth == 0) {
                return true;
            }
        }
        return false;
    }

private:
    bool hex4(std::uint32_t* code) {
        if (m_end - m_at < 4) {
            return false;
        }
        const auto result = std::from_chars(m_at, m_at + 4, *code, 16);
        if (result.ptr != m_at + 4) {
            return false;
        }
        m_at += 4;
        return true;
    }
    static void utf8(std::uint32_t code, std::string* text) {
        // Chooses one to four UTF-8 bytes by range: below 0x80 one, below 0x800 two, below 0x10000
        // three, else four.
        if (code < 0x80) {
            text->push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            text->push_back(static_cast<char>(0xC0 | (code >> 6)));
            text->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            text->push_back(static_cast<char>(0xE0 | (code >> 12)));
            text->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            text->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            text->push_back(static_cast<char>(0xF0 | (code >> 18)));
            text->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            text->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            text->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    const char* m_at;
    const char* m_end;
    std::deque<std::string>& m_unescaped;
};

bool isNumber(std::string_view text) {
    // Only the first character is tested; the rest is judged by Whole or Amount when a member
    // converts it.
    return !text.empty() && (text.front() == '-' || (text.front() >= '0' && text.front() <= '9'));
}

// One member's value; false when it cannot be read.
bool readValue(Scanner& scan, EsiJsonList::Value* value) {
    using Kind = EsiJsonList::Value::Kind;
    // Cleared first so that null, true, false and nested values carry no text.
    value->text = {};
    const char next = scan.peek();
    if (next == '"') {
        value->kind = Kind::Text;
        return scan.string(&value->text);
    }
    if (next == '{' || next == '[') {
        value->kind = Kind::Nested;
        return scan.skipNested();
    }
    const std::string_view text = scan.literal();
    if (text == "null") {
        value->kind = Kind::Null;
    } else if (text == "true") {
        value->kind = Kind::True;
    } else if (text == "false") {
        value->kind = Kind::False;
    } else if (isNumber(text)) {
        value->kind = Kind::Number;
        value->text = text;
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool EsiJsonList::Read(const QByteArray& body, const Begin& begin, const Member& member,
                       QString* error) {
    // Views that the previous Read handed out into m_unescaped end here.
    m_unescaped.clear();
    Scanner scan(body.constData(), body.constData() + body.size(), m_unescaped);
    // Returns false so each failing branch can return it directly; error may be null.
    const auto fail = [&](const char* what) {
        if (error) {
            *error = QStringLiteral("The answer cannot be read (%1).").arg(QLatin1String(what));
        }
        return false;
    };
    if (!scan.take('[')) {
        return fail("no list");
    }
    // An empty list is accepted only when nothing but whitespace follows it.
    if (scan.take(']')) {
        return scan.atEnd() || fail("text after the list");
    }
    do {
        if (!scan.take('{')) {
            return fail("an entry is no object");
        }
        // begin runs before the members, so the callback can open the entry they fill; an empty {}
        // still counts as an entry.
        begin();
        if (!scan.take('}')) {
            do {
                std::string_view key;
                Value value;
                if (!scan.string(&key) || !scan.take(':') || !readValue(scan, &value)) {
                    return fail("an entry cannot be read");
                }
                const char* why = nullptr;
                // The callback may leave why null; the general reason is used then.
                if (!member(key, value, &why)) {
                    return fail(why ? why : "a member cannot be read");
                }
            } while (scan.take(','));
            if (!scan.take('}')) {
                return fail("an entry is not closed");
            }
        }
    } while (scan.take(','));
    if (!scan.take(']') || !scan.atEnd()) {
        return fail("the list is not closed");
    }
    return true;
}

bool EsiJsonList::Whole(std::string_view text, std::int64_t* value) {
    const char* end = text.data() + text.size();
    std::int64_t read = 0;
    const auto result = std::from_chars(text.data(), end, read);
    if (result.ptr == end) {
        // all digits: within the range or beyond it
        if (result.ec != std::errc()) {
            // Example: 99999999999999999999 is all digits but beyond 64 bits, so false.
            return false;
        }
        *value = read;
        return true;
    }
    // "5.0" or "1e3": a whole number written another way, within the range a double holds
    // exactly.
    double number = 0;
    const auto written = std::from_chars(text.data(), end, number);
    constexpr double kExact = 9007199254740992.0;  // 2^53
    // 1e300 fails the range, 5.5 fails the trunc test, and the negated comparison also refuses
    // NaN.
    if (written.ec != std::errc() || written.ptr != end || !(std::fabs(number) <= kExact) ||
        number != std::trunc(number)) {
        return false;
    }
    *value = static_cast<std::int64_t>(number);
    return true;
}

bool EsiJsonList::Whole32(std::string_view text, std::int32_t* value) {
    std::int64_t whole = 0;
    // Whole's checks first, then the 32-bit range: "3000000000" is refused.
    if (!Whole(text, &whole) || whole < std::numeric_limits<std::int32_t>::min() ||
        whole > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    *value = static_cast<std::int32_t>(whole);
    return true;
}

bool EsiJsonList::Amount(std::string_view text, Money* value) {
    constexpr size_t kLongest = 64;
    // Texts longer than the fixed buffer are refused before it is filled.
    if (text.empty() || text.size() > kLongest) {
        return false;
    }
    char16_t wide[kLongest];
    // Each byte is widened as it stands into UTF-16, so ReadCurrency can read a QStringView over
    // this stack buffer.
    for (size_t i = 0; i < text.size(); ++i) {
        wide[i] = static_cast<unsigned char>(text[i]);
    }
    // Any exception ReadCurrency raises becomes false, and value keeps what it held.
    try {
        *value = ReadCurrency(QStringView(wide, static_cast<qsizetype>(text.size())));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
