/*
 * Stores every amount as a signed count of ten-thousandths and converts doubles, text and whole
 * units into it and back. A conversion that would leave the 64-bit range goes through
 * raiseOverflow, so callers get a RunTimeError rather than a wrapped value. tryFromDouble alone
 * reports the range as an empty optional, and fromDouble builds on it. Rounding to the scale, in
 * parse, fromDouble and toWhole, sends halves to the even neighbour.
 */
#include "app/Money.h"

#include <cmath>
#include <limits>

#include "app/RunTimeError.h"

namespace {

// Rounds value / divisor to the nearest integer, halves to the even neighbour.
std::int64_t divideHalfEven(std::int64_t value, std::int64_t divisor) {
    // Division truncates toward zero, so the remainder carries the sign of value, and twice its
    // size against the divisor decides the rounding. With divisor 10000: 25000 stays 2 (a half, 2
    // is even), 35000 becomes 4, -35000 becomes -4 and 15001 becomes 2.
    std::int64_t quotient = value / divisor;
    const std::int64_t remainder = value % divisor;
    const std::int64_t twice = 2 * (remainder < 0 ? -remainder : remainder);
    if (twice > divisor || (twice == divisor && quotient % 2 != 0)) {
        quotient += value < 0 ? -1 : 1;
    }
    return quotient;
}

}  // namespace

void Money::raiseOverflow() {
    throw RunTimeError(RunTimeError::kOverflow, QStringLiteral("Foxfetch"),
                       QStringLiteral("Overflow"));
}

std::optional<Money> Money::tryFromDouble(double value) {
    // std::nearbyint rounds in the current floating-point rounding mode, which by default sends
    // halves to even.
    const double scaled = std::nearbyint(value * static_cast<double>(kScale));
    // 2^63: the first double beyond the range; NaN fails both tests.
    constexpr double kLimit = 9223372036854775808.0;
    if (!(scaled < kLimit && scaled >= -kLimit)) {
        return std::nullopt;
    }
    return Money(static_cast<std::int64_t>(scaled));
}

Money Money::fromDouble(double value) {
    const std::optional<Money> money = tryFromDouble(value);
    if (!money) {
        raiseOverflow();
    }
    return *money;
}

Money Money::parse(QStringView text, bool* ok) {
    if (ok) {
        *ok = true;
    }
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t')) {
        ++i;
    }
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t raw = 0;  // magnitude in ten-thousandths
    auto fail = [&]() {
        if (ok) {
            *ok = false;
        }
        return Money();
    };
    // Each whole digit adds digit * kScale; the test keeps raw * 10 + digit * kScale at or below
    // the 64-bit maximum before it is computed.
    for (; i < n && text[i].isDigit() && text[i].unicode() < 128; ++i) {
        const int digit = text[i].unicode() - u'0';
        if (raw > (kMax - digit * kScale) / 10) {
            return fail();
        }
        raw = raw * 10 + digit * kScale;
    }
    if (i < n && text[i] == u'.') {
        ++i;
        // place runs 1000, 100, 10, 1 for the four kept decimals; the fifth digit only decides
        // rounding, and later digits only matter if non-zero.
        std::int64_t place = kScale / 10;
        int roundDigit = -1;        // the fifth decimal
        bool stickyBeyond = false;  // any non-zero digit after the fifth
        for (; i < n && text[i].isDigit() && text[i].unicode() < 128; ++i) {
            const int digit = text[i].unicode() - u'0';
            if (place > 0) {
                if (raw > kMax - digit * place) {
                    return fail();
                }
                raw += digit * place;
                place /= 10;
            } else if (roundDigit < 0) {
                roundDigit = digit;
            } else if (digit != 0) {
                stickyBeyond = true;
            }
        }
        // "0.12345" gives raw 1234, round digit 5, nothing beyond and an even raw, so it stays
        // 0.1234; "0.12355" rounds 1235 to 1236; "0.123451" rounds 1234 up through the sticky
        // digit.
        if (roundDigit > 5 || (roundDigit == 5 && (stickyBeyond || raw % 2 != 0))) {
            if (raw == kMax) {
                return fail();
            }
            ++raw;
        }
    }
    return Money(negative ? -raw : raw);
}

std::int64_t Money::toWhole() const {
    return divideHalfEven(m_raw, kScale);
}

QString Money::toFixedString() const {
    // The negation is done unsigned so that the most negative raw value still has a magnitude.
    const std::uint64_t magnitude =
        m_raw < 0 ? 0 - static_cast<std::uint64_t>(m_raw) : static_cast<std::uint64_t>(m_raw);
    const std::uint64_t whole = magnitude / kScale;
    const std::uint64_t fraction = magnitude % kScale;
    return QStringLiteral("%1%2.%3")
        .arg(m_raw < 0 ? QStringLiteral("-") : QString())
        .arg(whole)
        .arg(fraction, 4, 10, QLatin1Char('0'));
}

QString Money::toString() const {
    QString text = toFixedString();
    // The fixed text always has four decimals, so chopping stops at the point: "100.0000" becomes
    // "100." and then "100", never touching the zeros of the whole part.
    while (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return text;
}
