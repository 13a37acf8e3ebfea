#pragma once

#include <QString>
#include <QStringView>
#include <compare>
#include <cstdint>

// Exact fixed-point currency: a signed 64-bit count of ten-thousandths. Amounts, prices,
// balances and item values are Money, and so are the large whole-number ids of the API
// (journal refID, transactionID, orderID, itemID), which may exceed 32 bits.
class Money {
public:
    static constexpr std::int64_t kScale = 10000;

    constexpr Money() = default;

    static constexpr Money fromRaw(std::int64_t tenThousandths) { return Money(tenThousandths); }
    static constexpr Money fromWhole(std::int64_t units) { return Money(units * kScale); }
    // Rounds to four decimals, halves to the even neighbour.
    static Money fromDouble(double value);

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
    constexpr Money operator-() const { return Money(-m_raw); }
    constexpr Money operator+(Money other) const { return Money(m_raw + other.m_raw); }
    constexpr Money operator-(Money other) const { return Money(m_raw - other.m_raw); }
    constexpr Money& operator+=(Money other) {
        m_raw += other.m_raw;
        return *this;
    }
    constexpr Money& operator-=(Money other) {
        m_raw -= other.m_raw;
        return *this;
    }

private:
    constexpr explicit Money(std::int64_t raw) : m_raw(raw) {}
    std::int64_t m_raw = 0;
};
