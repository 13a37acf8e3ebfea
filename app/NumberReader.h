#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>

#include "app/Money.h"

// The one reader of numbers in document text, shared by every parser. Each reads the leading
// number of the text: leading blanks, an optional sign, digits and an optional fraction, with "."
// as the decimal point whatever the locale, and an exponent when one follows ("1.5e3" is 1500);
// whatever follows is ignored. Empty or non-numeric text reads as 0. Whole-number readers round
// halves to the even neighbour ("2.5" gives 2, "3.5" gives 4). A value outside the target's
// range, and an infinity ("inf", "Infinity"), raise RunTimeError (number 6, "Overflow"); "NaN"
// raises number 13, "Type mismatch". The calling operation reports either as its failure: a
// document's number never becomes another number.

// 8-bit unsigned column (0 to 255).
std::uint8_t ReadByte(QStringView text);
// 16-bit column.
std::int16_t ReadInt16(QStringView text);
// 32-bit column.
std::int32_t ReadInt32(QStringView text);
// 64-bit whole number.
std::int64_t ReadInt64(QStringView text);
// Currency, and the large ids held as currency: four decimals, halves to even.
Money ReadCurrency(QStringView text);
// Floating-point value (nearest double of the decimal text).
double ReadDouble(QStringView text);

// Reads NUL-terminated UTF-8 text (a document's attribute) with one of the readers above. A
// short ASCII value is widened on the stack instead of through a QString.
template <typename Read>
auto ReadUtf8(const char* text, Read read) {
    char16_t buffer[64];
    qsizetype n = 0;
    while (n < 64 && text[n] != '\0' && static_cast<unsigned char>(text[n]) < 0x80) {
        buffer[n] = static_cast<char16_t>(text[n]);
        ++n;
    }
    if (text[n] == '\0') {
        return read(QStringView(buffer, n));
    }
    return read(QStringView(QString::fromUtf8(text)));
}
