/*
 * Formats a Unix second count as "yyyy-MM-dd HH:mm:ss" by hand. The day count becomes a civil date
 * through integer arithmetic on 400-year eras, and a lambda writes each fixed-width field into a
 * prefilled buffer.
 */
#include "ApiTime.h"

namespace eveapisim {

QByteArray ApiTimeText(qint64 secsSinceEpoch) {
    // Civil date from a day count (proleptic Gregorian calendar, days since 1970-01-01); much
    // faster than going through QDateTime for every row of a large page.
    qint64 days = secsSinceEpoch / 86400;
    qint64 rest = secsSinceEpoch % 86400;
    // C++ division truncates toward zero, so a negative input leaves a negative remainder;
    // borrowing one day corrects it, e.g. -1 gives rest 86399, 23:59:59 of the previous day.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    const qint64 day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    char text[19] = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0',
                     ' ', '0', '0', ':', '0', '0', ':', '0', '0'};
    const auto put = [&text](int at, int width, qint64 value) {
        // Digits are written right to left, so each field comes out zero-padded to its width.
        for (int i = at + width - 1; i >= at; --i, value /= 10) {
            text[i] = static_cast<char>('0' + value % 10);
        }
    };
    put(0, 4, year);
    put(5, 2, month);
    put(8, 2, day);
    put(11, 2, rest / 3600);
    put(14, 2, rest / 60 % 60);
    put(17, 2, rest % 60);
    return QByteArray(text, sizeof text);
}

}  // namespace eveapisim
