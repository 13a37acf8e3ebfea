#pragma once

#include <QString>
#include <QStringView>
#include <compare>
#include <cstdint>
#include <optional>

// Exact fixed-point currency: a signed 64-bit count of ten-thousandths. Amounts, prices,
// balances and item values are Money, and so are the large whole-number ids of the API
// (journal refID, transactionID, orderID, itemID), which may exceed 32 bits.
// Every conversion into Money and every sum checks the range: a result beyond it raises
// RunTimeError (number 6, "Overflow"), which fails the operation that asked; nothing wraps.
class Money {
public:
    static constexpr std::int64_t kScale = 10000;

    constexpr Money() = default;

    static constexpr Money fromRaw(std::int64_t tenThousandths) { return Money(tenThousandths); }
    static constexpr Money fromWhole(std::int64_t units) {
        std::int64_t raw = 0;
        if (__builtin_mul_overflow(units, kScale, &raw)) {
            raiseOverflow();
        }
        return Money(raw);
    }
    // Rounds to four decimals, halves to the even neighbour. Infinity and NaN are beyond the
    // range.
    static Money fromDouble(double value);
    // The same without raising: nothing for a value beyond the range.
    static std::optional<Money> tryFromDouble(double value);

    // Reads the leading number of `text` with "." as the decimal point whatever the locale:
    // leading blanks, an optional sign, digits, an optional fraction. Empty or non-numeric text
    // reads as 0. More than four decimals are rounded, halves to the even neighbour. A number
    // beyond the 64-bit range sets *ok to false and reads as 0; otherwise *ok is true.
    static Money parse(QStringView text, bool* ok = nullptr);

    constexpr std::int64_t raw() const { return m_raw; }
    // The whole units, rounded halves to even (ids are whole numbers already).
    std::int64_t toWhole() const;
    double toDouble() const { return static_cast<double>(m_raw) / kScale; }
    // Plain decimal text with "." and no grouping, without trailing zeros: "-12.5", "100".
    QString toString() const;
    // Always four decimals: "-12.5000".
    QString toFixedString() const;

    constexpr auto operator<=>(const Money&) const = default;
    constexpr Money operator-() const { return Money() - *this; }
    constexpr Money operator+(Money other) const {
        std::int64_t raw = 0;
        if (__builtin_add_overflow(m_raw, other.m_raw, &raw)) {
            raiseOverflow();
        }
        return Money(raw);
    }
    constexpr Money operator-(Money other) const {
        std::int64_t raw = 0;
        if (__builtin_sub_overflow(m_raw, other.m_raw, &raw)) {
            raiseOverflow();
        }
        return Money(raw);
    }
    constexpr Money& operator+=(Money other) { return *this = *this + other; }
    constexpr Money& operator-=(Money other) { return *this = *this - other; }

private:
    [[noreturn]] static void raiseOverflow();
    constexpr explicit Money(std::int64_t raw) : m_raw(raw) {}
    std::int64_t m_raw = 0;
};
