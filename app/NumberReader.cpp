/*
 * Reads the leading number of a text into several target types through one path. scan splits the
 * text into sign, whole digits, fraction digits and exponent. plainText rewrites an exponent form
 * as plain decimal text, which the readers scan again, and it raises the failures for infinity and
 * NaN. Whole-number readers round the magnitude against the target type's limit, currency goes to
 * Money::parse, and doubles are rebuilt as ASCII text for std::from_chars.
 */
#include "app/NumberReader.h"

#include <QByteArray>
#include <algorithm>
#include <charconv>
#include <limits>

#include "app/RunTimeError.h"

namespace {

// The parts of the leading number of a text.
struct NumberText {
    bool negative = false;
    QStringView whole;     // digits before the point
    QStringView fraction;  // digits after the point
    bool exponentNegative = false;
    QStringView exponent;     // digits after "e" ("1.5e3"); empty without an exponent
    bool infinite = false;    // "inf", "Infinity" (no digits)
    bool notANumber = false;  // "nan", "NaN" (no digits)
};

bool isAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

NumberText scan(QStringView text) {
    NumberText number;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t')) {
        ++i;
    }
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        number.negative = text[i] == u'-';
        ++i;
    }
    const qsizetype wholeStart = i;
    while (i < n && isAsciiDigit(text[i])) {
        ++i;
    }
    number.whole = text.sliced(wholeStart, i - wholeStart);
    if (i < n && text[i] == u'.') {
        const qsizetype fractionStart = ++i;
        while (i < n && isAsciiDigit(text[i])) {
            ++i;
        }
        number.fraction = text.sliced(fractionStart, i - fractionStart);
    }
    // Only a text with no digits on either side of the point is tested for "inf" or "nan", after
    // blanks and sign: "-inf" sets both negative and infinite, and a lone "." stays zero.
    if (number.whole.isEmpty() && number.fraction.isEmpty()) {
        const QStringView rest = text.sliced(i);
        number.infinite = rest.startsWith(u"inf", Qt::CaseInsensitive);
        number.notANumber = rest.startsWith(u"nan", Qt::CaseInsensitive);
        return number;
    }
    // An exponent needs a digit after "e" and its sign; without one ("2e", "2e+x") the number
    // reads as if no exponent followed.
    if (i + 1 < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype at = i + 1;
        const bool negative = text[at] == u'-';
        if (text[at] == u'-' || text[at] == u'+') {
            ++at;
        }
        const qsizetype exponentStart = at;
        while (at < n && isAsciiDigit(text[at])) {
            ++at;
        }
        if (at > exponentStart) {
            number.exponentNegative = negative;
            number.exponent = text.sliced(exponentStart, at - exponentStart);
        }
    }
    return number;
}

[[noreturn]] void overflow() {
    throw RunTimeError(RunTimeError::kOverflow, QStringLiteral("Foxfetch"),
                       QStringLiteral("Overflow"));
}

// Digits a whole part may have at the most before no column can hold it: a sanity bound far
// above the 19 of a 64-bit value, so that "1e999999999" is not spelt out.
constexpr qsizetype kMostDigits = 40;

// A number written with an exponent ("1.5e3") as plain decimal text ("1500"); infinity and NaN
// raise their failure. Text without either comes back empty: the reader takes the text as it is.
QString plainText(const NumberText& number) {
    if (number.infinite) {
        overflow();
    }
    if (number.notANumber) {
        throw RunTimeError(RunTimeError::kTypeMismatch, QStringLiteral("Foxfetch"),
                           QStringLiteral("Type mismatch"));
    }
    if (number.exponent.isEmpty()) {
        return QString();
    }
    // All significant digits are joined and point marks where the decimal point falls in them;
    // stripping leading zeros moves it left. "0.015e2": digits "0015" and point 1 become "15" and
    // -1, the exponent makes point 1, and the result is "1.5".
    QString digits = number.whole.toString() + number.fraction.toString();
    qsizetype point = number.whole.size();
    qsizetype zeros = 0;
    while (zeros < digits.size() && digits[zeros] == u'0') {
        ++zeros;
    }
    digits.remove(0, zeros);
    point -= zeros;
    if (digits.isEmpty()) {
        return QStringLiteral("0");
    }
    qint64 exponent = 0;
    for (const QChar c : number.exponent) {
        // The exponent is capped at a million so it cannot overflow; any point that large is
        // already beyond kMostDigits.
        exponent = std::min<qint64>(exponent * 10 + (c.unicode() - u'0'), 1000000);
    }
    point += number.exponentNegative ? -exponent : exponent;
    if (point > kMostDigits) {
        overflow();
    }
    QString text = number.negative ? QStringLiteral("-") : QString();
    // A value below ten to the minus forty reads as "0", without its sign.
    if (point < -kMostDigits) {
        return QStringLiteral("0");
    }
    // Three shapes: digits "15" with point -1 give "0.015", with point 4 give "1500", with point 1
    // give "1.5".
    if (point <= 0) {
        text += QStringLiteral("0.") + QString(-point, u'0') + digits;
    } else if (point >= digits.size()) {
        text += digits + QString(point - digits.size(), u'0');
    } else {
        text += digits.left(point) + u'.' + digits.mid(point);
    }
    return text;
}

// The magnitude rounded to a whole number, halves to even; false when it exceeds `limit`.
bool roundedMagnitude(const NumberText& number, std::uint64_t limit, std::uint64_t* result) {
    std::uint64_t magnitude = 0;
    for (const QChar c : number.whole) {
        const auto digit = static_cast<std::uint64_t>(c.unicode() - u'0');
        // The digit test covers a limit below 10: an unsigned type's negative limit is 0, so "-1"
        // fails at once.
        if (digit > limit || magnitude > (limit - digit) / 10) {
            return false;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (!number.fraction.isEmpty()) {
        const int first = number.fraction[0].unicode() - u'0';
        bool beyondHalf = false;
        for (const QChar c : number.fraction.sliced(1)) {
            beyondHalf = beyondHalf || c != u'0';
        }
        // Only the first fraction digit and whether any later digit is non-zero matter. For an
        // 8-bit value, "255.5" is a tie with 255 odd, and since 255 is the limit the read fails;
        // "-0.6" fails the same way against limit 0.
        if (first > 5 || (first == 5 && (beyondHalf || magnitude % 2 != 0))) {
            if (magnitude == limit) {
                return false;
            }
            ++magnitude;
        }
    }
    *result = magnitude;
    return true;
}

template <typename T>
T readWhole(QStringView text) {
    NumberText number = scan(text);
    const QString plain = plainText(number);
    if (!plain.isEmpty()) {
        number = scan(plain);
    }
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    // The magnitude of the most negative value (0 for an unsigned type).
    constexpr std::uint64_t kMinMagnitude = std::numeric_limits<T>::min() < 0 ? kMax + 1 : 0;
    std::uint64_t magnitude = 0;
    if (!roundedMagnitude(number, number.negative ? kMinMagnitude : kMax, &magnitude)) {
        overflow();
    }
    if (!number.negative) {
        return static_cast<T>(magnitude);
    }
    // Zero returns early so that magnitude - 1 below cannot wrap.
    if (magnitude == 0) {
        return 0;
    }
    // Negating magnitude - 1 and subtracting 1 reaches the most negative value without
    // overflowing: 2^63 becomes INT64_MIN, and for int16 32768 becomes -32768.
    return static_cast<T>(-static_cast<std::int64_t>(magnitude - 1) - 1);
}

}  // namespace

// "300" and "-1" raise overflow here, and "254.5" reads as 254.
std::uint8_t ReadByte(QStringView text) {
    return readWhole<std::uint8_t>(text);
}

std::int16_t ReadInt16(QStringView text) {
    return readWhole<std::int16_t>(text);
}

std::int32_t ReadInt32(QStringView text) {
    return readWhole<std::int32_t>(text);
}

std::int64_t ReadInt64(QStringView text) {
    return readWhole<std::int64_t>(text);
}

Money ReadCurrency(QStringView text) {
    // plainText still raises for infinity and NaN; without an exponent the original text goes to
    // Money::parse, which does its own scan, and its range failure becomes the overflow error.
    const QString plain = plainText(scan(text));
    bool ok = true;
    const Money value = Money::parse(plain.isEmpty() ? text : QStringView(plain), &ok);
    if (!ok) {
        overflow();
    }
    return value;
}

double ReadDouble(QStringView text) {
    NumberText number = scan(text);
    const QString plain = plainText(number);
    if (!plain.isEmpty()) {
        number = scan(plain);
    }
    // No digits at all, or text that was not numeric, gives 0.0.
    if (number.whole.isEmpty() && number.fraction.isEmpty()) {
        return 0.0;
    }
    // The number is rebuilt as ASCII with a leading "0" when the whole part is empty.
    // std::from_chars ignores the locale and reads fixed format, because any exponent was already
    // spelt out.
    QByteArray latin;
    latin.reserve(number.whole.size() + number.fraction.size() + 3);
    latin += number.negative ? "-" : "";
    latin += number.whole.isEmpty() ? QByteArray("0") : number.whole.toLatin1();
    if (!number.fraction.isEmpty()) {
        latin += '.';
        latin += number.fraction.toLatin1();
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(latin.constData(), latin.constData() + latin.size(),
                                              value, std::chars_format::fixed);
    (void)end;
    // A result from_chars cannot represent raises overflow instead of returning a substitute
    // value.
    if (error == std::errc::result_out_of_range) {
        overflow();
    }
    return value;
}
