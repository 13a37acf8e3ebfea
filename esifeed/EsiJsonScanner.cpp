/*
 * Implements the scanner's slower steps: strings that carry escapes, skipping nested values,
 * sorting one value by kind, and turning a number's text into a whole number or Money without
 * going through a double. escaped() carries on where the inline string() stopped at the first
 * backslash, copying into a new entry of the shared deque so the view it hands out lives as long
 * as that deque. value() looks at the next non-space character and hands off to string(),
 * skipNested() or literal(). Whole() and Currency() are static and work on the number text that
 * value() returns; split() checks the JSON number grammar for both.
 */
#include "esifeed/EsiJsonScanner.h"

#include <QString>
#include <QStringView>
#include <charconv>
#include <exception>
#include <limits>

#include "app/NumberReader.h"

namespace {

// Writes one code point as one to four UTF-8 bytes, chosen by its size; e.g. 0xE9 is below 0x800
// and becomes 0xC3 0xA9.
void utf8(std::uint32_t code, std::string* text) {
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

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The parts of a JSON number: -?digits(.digits)?([eE][+-]?digits)?
struct JsonNumber {
    bool negative = false;
    std::string_view whole;
    std::string_view fraction;
    bool exponentNegative = false;
    std::string_view exponent;
};

// The whole text must match: "1." (no fraction digits), "1e", "+1" or "12abc" are false.
bool split(std::string_view text, JsonNumber* number) {
    size_t at = 0;
    // Moves `at` over a run of digits and reports whether there was at least one.
    const auto digits = [&](std::string_view* out) {
        const size_t begin = at;
        while (at < text.size() && isDigit(text[at])) {
            ++at;
        }
        *out = text.substr(begin, at - begin);
        return at > begin;
    };
    if (at < text.size() && text[at] == '-') {
        number->negative = true;
        ++at;
    }
    if (!digits(&number->whole)) {
        return false;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (!digits(&number->fraction)) {
            return false;
        }
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
            number->exponentNegative = text[at] == '-';
            ++at;
        }
        if (!digits(&number->exponent)) {
            return false;
        }
    }
    return at == text.size();
}

}  // namespace

bool EsiJsonScanner::escaped(const char* begin, std::string_view* out) {
    if (m_at >= m_end) {
        return false;
    }
    // The entry starts with the part string() already passed, from `begin` up to the backslash;
    // growing a deque at its end leaves earlier entries in place, so views handed out before stay
    // valid.
    std::string& text = m_unescaped.emplace_back(begin, static_cast<size_t>(m_at - begin));
    while (m_at < m_end && *m_at != '"') {
        if (*m_at != '\\') {
            text.push_back(*m_at++);
            continue;
        }
        if (++m_at >= m_end) {
            return false;
        }
        const char escape = *m_at++;
        switch (escape) {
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
                text.push_back(escape);
                break;  // " \ /
        }
    }
    // The loop also stops at the end of the body; only a closing quote makes the string complete.
    if (m_at >= m_end) {
        return false;
    }
    ++m_at;
    *out = text;
    return true;
}

// Exactly four hex digits: from_chars must consume all four, so "12G4" fails, as do fewer than
// four characters left.
bool EsiJsonScanner::hex4(std::uint32_t* code) {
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

bool EsiJsonScanner::value(Value* out) {
    using Kind = Value::Kind;
    // Cleared first so that a nested value hands out empty text.
    out->text = {};
    const char next = peek();
    if (next == '"') {
        out->kind = Kind::Text;
        return string(&out->text);
    }
    if (next == '{' || next == '[') {
        out->kind = Kind::Nested;
        return skipNested();
    }
    // literal() stops at the next separator or space; a number is recognised by its first
    // character only, and its full grammar is left to Whole() and Currency().
    out->text = literal();
    if (out->text == "null") {
        out->kind = Kind::Null;
    } else if (out->text == "true") {
        out->kind = Kind::True;
    } else if (out->text == "false") {
        out->kind = Kind::False;
    } else if (!out->text.empty() && (out->text.front() == '-' || isDigit(out->text.front()))) {
        out->kind = Kind::Number;
    } else {
        // Also reached when literal() is empty, e.g. a comma where a value should be.
        return false;
    }
    return true;
}

// Brackets of both kinds share one depth count; strings go through string() so brackets inside
// quotes are not counted. For {"a":[1]} the depth goes 1, 2, 1 and returns at 0 on the last brace.
bool EsiJsonScanner::skipNested() {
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

bool EsiJsonScanner::Whole(std::string_view text, std::int64_t* value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, *value);
    // The fast path: "-42" is read directly and "99999999999999999999" fails here as out of range;
    // "7.0" or "5e9" stop early and take the exact path below.
    if (result.ptr == end) {
        // all digits: in the range or beyond it
        return result.ec == std::errc();
    }
    // A fraction or an exponent: the digits moved by the exponent, exactly.
    JsonNumber number;
    if (!split(text, &number)) {
        return false;
    }
    // `digits` holds whole and fraction digits without the point; "5e9" gives digits "5" and point
    // 10, "7.0" gives "70" and point 1.
    std::string digits(number.whole);
    digits += number.fraction;
    // Where the point stands in `digits`; an exponent beyond any 64-bit value is cut short, as
    // its number is beyond the range (or zero) either way.
    std::int64_t point = static_cast<std::int64_t>(number.whole.size());
    std::int64_t exponent = 0;
    for (const char c : number.exponent) {
        // The cap keeps the multiplication from overflowing.
        exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 100000);
    }
    point += number.exponentNegative ? -exponent : exponent;
    const auto length = static_cast<std::int64_t>(digits.size());
    // Any non-zero digit from the point on is a fraction: "25e-1" has digits "25" and point 1, and
    // digits[1] is '5'.
    for (std::int64_t i = std::max<std::int64_t>(point, 0); i < length; ++i) {
        if (digits[static_cast<size_t>(i)] != '0') {
            return false;  // a fraction
        }
    }
    std::string wholeDigits = number.negative ? "-" : "";
    // With the point at or before the first digit, all digits were zeros (checked above), so the
    // value is 0, e.g. "0.0e-3".
    if (point <= 0) {
        wholeDigits += '0';
    } else {
        const size_t first = digits.find_first_not_of('0');
        // Leading zeros are skipped; if only zeros stand before the point the value is 0.
        if (first == std::string::npos || static_cast<std::int64_t>(first) >= point) {
            wholeDigits += '0';
        } else if (point - static_cast<std::int64_t>(first) > 20) {
            return false;  // more digits than any 64-bit value has
        } else {
            wholeDigits +=
                digits.substr(first, static_cast<size_t>(std::min(point, length)) - first);
            // Zeros the exponent moved past the last digit: "5e9" becomes "5" plus nine zeros,
            // 5000000000.
            wholeDigits.append(static_cast<size_t>(std::max<std::int64_t>(point - length, 0)), '0');
        }
    }
    const char* wholeEnd = wholeDigits.data() + wholeDigits.size();
    const auto read = std::from_chars(wholeDigits.data(), wholeEnd, *value);
    // from_chars refuses what the expansion left beyond 64 bits, e.g. "1e19" with its twenty
    // digits.
    return read.ec == std::errc() && read.ptr == wholeEnd;
}

// Read as 64 bits, then range-checked: "3e9" reads as 3000000000 and is refused.
bool EsiJsonScanner::Whole(std::string_view text, std::int32_t* value) {
    std::int64_t whole = 0;
    if (!Whole(text, &whole) || whole < std::numeric_limits<std::int32_t>::min() ||
        whole > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    *value = static_cast<std::int32_t>(whole);
    return true;
}

bool EsiJsonScanner::Currency(std::string_view text, Money* value) {
    JsonNumber number;
    // split() refuses texts that are no JSON number before ReadCurrency sees them; what passes
    // holds only ASCII digits, signs, '.', 'e' and 'E', so widening byte by byte is exact.
    if (!split(text, &number)) {
        return false;
    }
    // The reader of the documents' currency values, on the same text widened to UTF-16 (a JSON
    // number is ASCII).
    char16_t buffer[64];
    QString longer;
    QStringView wide;
    // Texts up to 64 characters are widened into the stack buffer, longer ones into a QString.
    if (text.size() <= std::size(buffer)) {
        for (size_t i = 0; i < text.size(); ++i) {
            buffer[i] = static_cast<char16_t>(text[i]);
        }
        wide = QStringView(buffer, static_cast<qsizetype>(text.size()));
    } else {
        longer = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
        wide = longer;
    }
    // Any std::exception from ReadCurrency counts as a refusal.
    try {
        *value = ReadCurrency(wide);
    } catch (const std::exception&) {
        return false;  // beyond Money's range
    }
    return true;
}
