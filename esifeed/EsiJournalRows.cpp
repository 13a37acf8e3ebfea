#include "esifeed/EsiJournalRows.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <string>

#include "app/NumberReader.h"
#include "wallet/JournalRow.h"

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

// The parts of a number as JSON writes it: an optional "-", digits, an optional fraction and an
// optional exponent. False for any other text (true, NaN, Infinity, "1.", ".5").
struct JsonNumber {
    bool negative = false;
    std::string_view whole;
    std::string_view fraction;
    std::int64_t exponent = 0;
};

bool jsonNumber(std::string_view text, JsonNumber* number) {
    size_t i = 0;
    const auto digits = [&]() {
        const size_t begin = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        return text.substr(begin, i - begin);
    };
    if (i < text.size() && text[i] == '-') {
        number->negative = true;
        ++i;
    }
    number->whole = digits();
    if (number->whole.empty()) {
        return false;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        number->fraction = digits();
        if (number->fraction.empty()) {
            return false;
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
            negative = text[i] == '-';
            ++i;
        }
        const std::string_view exponent = digits();
        if (exponent.empty()) {
            return false;
        }
        for (const char c : exponent) {
            number->exponent = std::min<std::int64_t>(number->exponent * 10 + (c - '0'), 100000);
        }
        number->exponent = negative ? -number->exponent : number->exponent;
    }
    return i == text.size();
}

// A whole number as JSON writes it, within 64 bits, read from its digits (never through a
// double, whose 53 bits would bend a larger id). An id written with a fraction or an exponent
// counts when it is a whole number that fits.
bool whole(std::string_view text, std::int64_t* value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, *value);
    if (result.ptr == end) {
        // all digits: in the range or beyond it
        return result.ec == std::errc();
    }
    JsonNumber number;
    if (!jsonNumber(text, &number)) {
        return false;
    }
    // The digits and where the point stands among them.
    std::string digits(number.whole);
    digits += number.fraction;
    const std::int64_t point = static_cast<std::int64_t>(number.whole.size()) + number.exponent;
    std::uint64_t magnitude = 0;
    const std::uint64_t limit = number.negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    for (std::int64_t i = 0; i < std::max<std::int64_t>(point, digits.size()); ++i) {
        const int digit = i < static_cast<std::int64_t>(digits.size()) ? digits[i] - '0' : 0;
        if (i >= point) {
            if (digit != 0) {
                return false;  // a fraction
            }
            continue;
        }
        if (magnitude > (limit - digit) / 10) {
            return false;
        }
        magnitude = magnitude * 10 + digit;
    }
    *value = number.negative ? static_cast<std::int64_t>(0 - magnitude)
                             : static_cast<std::int64_t>(magnitude);
    return true;
}

// An amount as JSON writes it, read into four decimals from its text; false for a value beyond
// the currency's range and anything that is no number.
bool currency(std::string_view text, Money* value) {
    JsonNumber number;
    if (!jsonNumber(text, &number)) {
        return false;
    }
    try {
        *value = modWallet::ReadUtf8View(text, ReadCurrency);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::string_view* textMember(std::string_view key, EsiJournalRow* row) {
    if (key == "date") {
        return &row->date;
    }
    if (key == "ref_type") {
        return &row->refType;
    }
    if (key == "reason") {
        return &row->reason;
    }
    if (key == "context_id_type") {
        return &row->contextType;
    }
    return nullptr;
}

std::int64_t* idMember(std::string_view key, EsiJournalRow* row) {
    if (key == "id") {
        return &row->id;
    }
    if (key == "first_party_id") {
        return &row->firstPartyID;
    }
    if (key == "second_party_id") {
        return &row->secondPartyID;
    }
    if (key == "context_id") {
        return &row->contextID;
    }
    return nullptr;
}

// Reads one member of an entry into `row`; false with the reason in `why` when the entry
// cannot be read or a member the journal uses has a value of the wrong type.
bool member(Scanner& scan, EsiJournalRow* row, const char** why) {
    std::string_view key;
    if (!scan.string(&key) || !scan.take(':')) {
        *why = "an entry cannot be read";
        return false;
    }
    std::string_view* const text = textMember(key, row);
    std::int64_t* const id = idMember(key, row);
    const bool money = key == "amount" || key == "balance";
    const bool used = text || id || money;
    const char next = scan.peek();
    if (next == '{' || next == '[' || (next == '"' && !text)) {
        if (used) {
            *why = "a member of the wrong type";
            return false;
        }
        if (!scan.skipValue()) {
            *why = "an entry cannot be read";
            return false;
        }
        return true;
    }
    if (next == '"') {
        if (!scan.string(text)) {
            *why = "an entry cannot be read";
            return false;
        }
        return true;
    }
    const std::string_view value = scan.literal();
    if (value.empty()) {
        *why = "an entry cannot be read";
        return false;
    }
    // null stands for a member left out; the members an entry cannot do without are checked
    // once the entry is read.
    const bool null = value == "null";
    if (text) {
        if (!null) {
            *why = "a member of the wrong type";
            return false;
        }
    } else if (id) {
        if (!null && !whole(value, id)) {
            *why = "an id that is no whole number of 64 bits";
            return false;
        }
    } else if (key == "amount" || key == "balance") {
        bool& has = key == "amount" ? row->hasAmount : row->hasBalance;
        Money& number = key == "amount" ? row->amount : row->balance;
        has = !null;
        number = Money();
        if (has && !currency(value, &number)) {
            *why = "a number is not finite or beyond its range";
            return false;
        }
    }
    return true;
}

}  // namespace

bool EsiJournalRows::Read(const QByteArray& body, QString* error) {
    m_rows.clear();
    m_unescaped.clear();
    Scanner scan(body.constData(), body.constData() + body.size(), m_unescaped);
    const auto fail = [&](const char* what) {
        if (error) {
            *error =
                QStringLiteral("The journal page cannot be read (%1).").arg(QLatin1String(what));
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
                const char* why = nullptr;
                if (!member(scan, &row, &why)) {
                    return fail(why);
                }
            } while (scan.take(','));
            if (!scan.take('}')) {
                return fail("an entry is not closed");
            }
        }
        if (row.id == 0 || row.date.empty() || row.refType.empty()) {
            return fail("an entry without its id, date or ref_type");
        }
    } while (scan.take(','));
    if (!scan.take(']') || !scan.atEnd()) {
        return fail("the list is not closed");
    }
    return true;
}
