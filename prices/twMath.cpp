/*
 * Does exact currency arithmetic on Money's raw integers, widened to 128 bits so products and
 * scaled quotients cannot overflow midway. RoundedQuotient does every rounding, with halves going
 * to the even neighbour; toMoney then checks that the result fits in 64 bits and raises an
 * overflow error otherwise. SortCur prepares lists for MedianCur, which expects ascending order.
 */
#include "prices/twMath.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "app/RunTimeError.h"

namespace twMath {

namespace {

[[noreturn]] void raiseOverflow() {
    throw RunTimeError(RunTimeError::kOverflow, QStringLiteral("Foxfetch"),
                       QStringLiteral("Overflow"));
}

Money toMoney(Wide raw) {
    if (raw > static_cast<Wide>(std::numeric_limits<std::int64_t>::max()) ||
        raw < static_cast<Wide>(std::numeric_limits<std::int64_t>::min())) {
        raiseOverflow();
    }
    return Money::fromRaw(static_cast<std::int64_t>(raw));
}

}  // namespace

// The sign moves to the numerator, and a negative remainder turns C++'s truncation into a floor.
// With -7 / 2: quotient -3, remainder -1, adjusted to -4 and 1; twice the remainder equals 2 and
// -4 is even, so -3.5 gives -4. With 7 / 2 the result is 4; with 5 / 2 it is 2.
Wide RoundedQuotient(Wide numerator, Wide denominator) {
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    Wide quotient = numerator / denominator;
    Wide remainder = numerator % denominator;
    if (remainder < 0) {
        quotient -= 1;
        remainder += denominator;
    }
    const Wide twice = remainder * 2;
    if (twice > denominator || (twice == denominator && quotient % 2 != 0)) {
        quotient += 1;
    }
    return quotient;
}

// This is an insertion sort that moves only strictly greater values, so equal values keep their
// order.
void SortCur(QList<Money>& values) {
    for (qsizetype i = 1; i < values.size(); ++i) {
        const Money value = values.at(i);
        qsizetype j = i - 1;
        while (j >= 0 && values.at(j) > value) {
            values[j + 1] = values.at(j);
            --j;
        }
        values[j + 1] = value;
    }
}

Money MedianCur(const QList<Money>& sorted) {
    const qsizetype n = sorted.size();
    if (n == 0) {
        return Money();
    }
    if (n % 2 == 1) {
        return sorted.at(n / 2);
    }
    // Summed in 128 bits: raws 10 and 13 give 23 / 2 = 11.5, which rounds to the even 12.
    const Wide sum = static_cast<Wide>(sorted.at(n / 2 - 1).raw()) + sorted.at(n / 2).raw();
    return toMoney(RoundedQuotient(sum, 2));
}

Money MulCur(Money a, Money b) {
    return toMoney(RoundedQuotient(static_cast<Wide>(a.raw()) * b.raw(), Money::kScale));
}

Money DivCur(Money a, Money b) {
    if (b.raw() == 0) {
        throw RunTimeError(11, QStringLiteral("Foxfetch"), QStringLiteral("Division by zero"));
    }
    // The dividend is scaled up before dividing, so the quotient keeps Money's scale.
    return toMoney(RoundedQuotient(static_cast<Wide>(a.raw()) * Money::kScale, b.raw()));
}

}  // namespace twMath
