#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "app/Money.h"

// Reads an ESI answer that is a JSON list of flat objects in one pass, without building a
// document: each object's members go to the caller as the text the answer holds, so a number is
// read from its digits (an id beyond 2^53 keeps its last digit, an amount its four decimals).
class EsiJsonList {
public:
    struct Value {
        enum class Kind { Text, Number, True, False, Null, Nested };
        Kind kind = Kind::Null;
        // A text's characters (escapes resolved), a number's digits; empty for the others.
        std::string_view text;
    };
    // Called at the start of each object.
    using Begin = std::function<void()>;
    // One member of the current object; false, with the reason in `why`, refuses the answer.
    using Member = std::function<bool(std::string_view key, const Value& value, const char** why)>;

    // False with a one-line reason ("The answer cannot be read (...).") when the body is no JSON
    // list of objects or a member was refused. Texts handed out refer to `body` or to this
    // reader, which both must outlive them.
    bool Read(const QByteArray& body, const Begin& begin, const Member& member, QString* error);

    // A whole number of 64 bits as JSON writes it, exactly. False for a fraction, an exponent
    // that leaves none, or a value beyond the range.
    static bool Whole(std::string_view text, std::int64_t* value);
    // A whole number that a 32-bit column holds.
    static bool Whole32(std::string_view text, std::int32_t* value);
    // An amount to four decimals, read from its digits (never through a double). False for a
    // value beyond the range of Money.
    static bool Amount(std::string_view text, Money* value);

private:
    std::deque<std::string> m_unescaped;
};
