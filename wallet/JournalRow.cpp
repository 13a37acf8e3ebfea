/*
 * Converts journal times between the 19-character text "yyyy-mm-dd hh:nn:ss" and whole seconds
 * since 1970-01-01 UTC, using calendar arithmetic only and no time zone. ReadJournalTime checks
 * the layout, the digits and that the date and time exist, then adds the days times 86400 to the
 * clock. JournalTimeOf splits the seconds back into days and clock and writes the text.
 * JournalDateTime gives the same seconds as a UTC QDateTime.
 */
#include "wallet/JournalRow.h"

#include <QTimeZone>

namespace modWallet {

namespace {

// Returns the value of count decimal digits starting at at, or -1 if any of them is not a digit.
// The caller has already checked the length.
int digitsAt(std::string_view text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Worked example: 2011-05-01 gives era 5, yoe 11, doy 61 and doe 4078, so 5*146097 + 4078 -
    // 719468 = 15095 days.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int* year, unsigned* month, unsigned* day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (*month <= 2));
}

// Writes value as exactly two digits. The year is written in two halves, so 2011 becomes "20" and
// "11".
void two(char* at, unsigned value) {
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

bool ReadJournalTime(std::string_view text, char separator, std::int64_t* time) {
    // Both separator layouts are accepted through the parameter, for example "2011-05-01 12:34:56"
    // or "2011-05-01T12:34:56". The date must exist, so 2011-02-29 is refused.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != separator ||
        text[13] != ':' || text[16] != ':') {
        return false;
    }
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 ||
        !QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second)) {
        return false;
    }
    *time = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
            hour * 3600 + minute * 60 + second;
    return true;
}

JournalTimeText JournalTimeOf(std::int64_t time) {
    std::int64_t days = time / 86400;
    std::int64_t seconds = time % 86400;
    // Division truncates toward zero, so a time before 1970 is moved back a day: -1 becomes day -1
    // at 86399 seconds, which is "1969-12-31 23:59:59".
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, &year, &month, &day);
    JournalTimeText out;
    char* t = out.text;
    two(t, static_cast<unsigned>(year / 100));
    two(t + 2, static_cast<unsigned>(year % 100));
    t[4] = '-';
    two(t + 5, month);
    t[7] = '-';
    two(t + 8, day);
    t[10] = ' ';
    two(t + 11, static_cast<unsigned>(seconds / 3600));
    t[13] = ':';
    two(t + 14, static_cast<unsigned>(seconds / 60 % 60));
    t[16] = ':';
    two(t + 17, static_cast<unsigned>(seconds % 60));
    t[19] = '\0';
    return out;
}

QDateTime JournalDateTime(std::int64_t time) {
    return QDateTime::fromSecsSinceEpoch(time, QTimeZone::utc());
}

}  // namespace modWallet
