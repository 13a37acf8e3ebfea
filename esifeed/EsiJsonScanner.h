#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "app/Money.h"

// A one-pass reader of ESI's JSON answers, for the feeds that read pages of hundreds of thousands
// of rows without building a document: it walks the text, hands out strings as views into the
// body (or into its own copy when the JSON escaped a character), numbers as their text and skips
// whatever a feed does not use. Numbers are read from their text, never through a double.
class EsiJsonScanner {
public:
    // One value as the answer wrote it.
    struct Value {
        enum class Kind { Text, Number, True, False, Null, Nested };
        Kind kind = Kind::Null;
        // A text's characters (escapes resolved), the letters of a number, true, false or null;
        // empty for a nested value, which is skipped.
        std::string_view text;
    };

    // `unescaped` keeps the strings that had escapes; the views stay valid as long as it and
    // the body do.
    EsiJsonScanner(const char* begin, const char* end, std::deque<std::string>& unescaped)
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
        if (m_at < m_end && *m_at == '"') {
            *out = std::string_view(begin, static_cast<size_t>(m_at - begin));
            ++m_at;
            return true;
        }
        return escaped(begin, out);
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

    // The next value; false when it is no JSON value.
    bool value(Value* out);

    // A whole number as JSON writes it, within 64 bits, read exactly. An id written with a
    // fraction or an exponent counts when it is a whole number that fits ("5e9", "7.0").
    static bool Whole(std::string_view text, std::int64_t* value);
    // The same, for a column of 32 bits.
    static bool Whole(std::string_view text, std::int32_t* value);
    // A JSON number as Money: exact from its text, more than four decimals rounded halves to the
    // even neighbour, as the XML documents' currency values are read. False for anything that is
    // no JSON number (NaN, Infinity, a quoted number) and for a value beyond Money's range.
    static bool Currency(std::string_view text, Money* value);

private:
    // Skips a nested list or object whole, its opening bracket next.
    bool skipNested();
    // The rest of a string from its first escape on, copied into `m_unescaped`.
    bool escaped(const char* begin, std::string_view* out);
    bool hex4(std::uint32_t* code);

    const char* m_at;
    const char* m_end;
    std::deque<std::string>& m_unescaped;
};
