#pragma once

// Small numeric routines of the price figures, on exact currency values.

#include <QList>

#include "app/Money.h"

namespace twMath {

// Wide enough for a product of two currency values.
__extension__ using Wide = __int128;

// numerator / denominator (not 0) rounded to a whole number, halves to the even neighbour.
Wide RoundedQuotient(Wide numerator, Wide denominator);

// Sorts ascending in place (insertion sort: the lists are a few hundred orders at most).
void SortCur(QList<Money>& values);

// The median of values sorted ascending: the middle value of an odd count, the mean of the two
// middle values (four decimals, halves to even) of an even count; 0 for an empty list.
Money MedianCur(const QList<Money>& sorted);

// a × b and a ÷ b, exact to four decimals with halves to the even neighbour. A result beyond the
// currency range, or a division by 0, raises RunTimeError (6, "Overflow" / 11, "Division by
// zero").
Money MulCur(Money a, Money b);
Money DivCur(Money a, Money b);

}  // namespace twMath
