#include "esifeed/EsiJournalRows.h"

#include <charconv>
#include <cmath>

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
        return m_at < m_end ? *m_at : '\0';
    }

    // A string, its opening quote next. Most have no escape and stay a view into the body.
    bool string(std::string_view* out) {
        if (!take('"')) {
            return false;
        }
        const char* begin = m_at;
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
                    text.push_back(escaped);
                    break;  // " \ /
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
        skipSpace();
        const char* begin = m_at;
        while (m_at < m_end && *m_at != ',' && *m_at != '}' && *m_at != ']' && *m_at != ' ' &&
               *m_at != '\n' && *m_at != '\r' && *m_at != '\t') {
            ++m_at;
        }
        return std::string_view(begin, static_cast<size_t>(m_at - begin));
    }

    // Skips any value (nested ones whole).
    bool skipValue() {
        const char c = peek();
        if (c == '"') {
            std::string_view ignored;
            return string(&ignored);
        }
        if (c != '{' && c != '[') {
            return !literal().empty();
        }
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

// A whole number of a 64-bit column; false for a number that is not one (a fraction, a value
// beyond the range, infinity, NaN) and for anything else. null reads as 0, as an absent member.
bool whole(std::string_view text, std::int64_t* value) {
    *value = 0;
    if (text == "null") {
        return true;
    }
    const char* end = text.data() + text.size();
    const auto exact = std::from_chars(text.data(), end, *value);
    if (exact.ptr == end) {
        // all digits: in the range or beyond it
        return exact.ec == std::errc();
    }
    // Written with a fraction or an exponent: taken when it is a whole number in the range.
    double number = 0;
    const auto written = std::from_chars(text.data(), end, number);
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (written.ec != std::errc() || written.ptr != end ||
        !(number >= -kLimit && number < kLimit) || std::trunc(number) != number) {
        return false;
    }
    *value = static_cast<std::int64_t>(number);
    return true;
}

// A finite number; false for infinity, NaN, a value beyond a double and anything else.
bool decimal(std::string_view text, double* value) {
    *value = 0;
    const char* end = text.data() + text.size();
    const auto written = std::from_chars(text.data(), end, *value);
    return written.ec == std::errc() && written.ptr == end && std::isfinite(*value);
}

// False when the member cannot be read; `badNumber` tells a number no column can hold.
bool member(Scanner& scan, EsiJournalRow* row, bool* badNumber) {
    std::string_view key;
    if (!scan.string(&key) || !scan.take(':')) {
        return false;
    }
    const bool text = scan.peek() == '"';
    if (text) {
        std::string_view* target = nullptr;
        if (key == "date") {
            target = &row->date;
        } else if (key == "ref_type") {
            target = &row->refType;
        } else if (key == "reason") {
            target = &row->reason;
        } else if (key == "context_id_type") {
            target = &row->contextType;
        }
        if (target) {
            return scan.string(target);
        }
        return scan.skipValue();
    }
    if (scan.peek() == '{' || scan.peek() == '[') {
        return scan.skipValue();
    }
    const std::string_view value = scan.literal();
    if (value.empty()) {
        return false;
    }
    bool read = true;
    if (key == "id") {
        read = whole(value, &row->id);
    } else if (key == "first_party_id") {
        read = whole(value, &row->firstPartyID);
    } else if (key == "second_party_id") {
        read = whole(value, &row->secondPartyID);
    } else if (key == "amount") {
        row->hasAmount = value != "null";
        read = !row->hasAmount || decimal(value, &row->amount);
    } else if (key == "balance") {
        row->hasBalance = value != "null";
        read = !row->hasBalance || decimal(value, &row->balance);
    } else if (key == "context_id") {
        read = whole(value, &row->contextID);
    }
    if (!read) {
        *badNumber = true;
    }
    return read;
}

}  // namespace

bool EsiJournalRows::Read(const QByteArray& body, QString* error) {
    m_rows.clear();
    m_unescaped.clear();
    Scanner scan(body.constData(), body.constData() + body.size(), m_unescaped);
    const auto fail = [&](const char* what) {
        if (error) {
            *error = QStringLiteral("The journal page is no JSON list of entries (%1).")
                         .arg(QLatin1String(what));
        }
        m_rows.clear();
        return false;
    };
    if (!scan.take('[')) {
        return fail("no list");
    }
    if (scan.take(']')) {
        return scan.atEnd() || fail("text after the list");
    }
    m_rows.reserve(2500);
    do {
        if (!scan.take('{')) {
            return fail("an entry is no object");
        }
        EsiJournalRow& row = m_rows.emplace_back();
        if (!scan.take('}')) {
            do {
                bool badNumber = false;
                if (!member(scan, &row, &badNumber)) {
                    return fail(badNumber ? "a number is not finite or beyond its range"
                                          : "an entry cannot be read");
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
