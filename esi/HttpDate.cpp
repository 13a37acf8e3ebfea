/*
 * Converts between the HTTP header date form and seconds since 1970 UTC. Parse splits the text on
 * spaces and rebuilds a UTC date and time from its day, month name, year and clock fields. Format
 * writes the same fields back from a UTC time, using the two name tables.
 */
#include "esi/HttpDate.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QTime>
#include <QTimeZone>
#include <array>

namespace {

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// The month number 1 to 12 of a three-letter name in any case; 0 otherwise, which QDate then
// rejects.
int monthOf(const QByteArray& name) {
    for (int i = 0; i < 12; ++i) {
        if (name.compare(kMonths[static_cast<size_t>(i)], Qt::CaseInsensitive) == 0) {
            return i + 1;
        }
    }
    return 0;
}

}  // namespace

namespace HttpDate {

qint64 Parse(QByteArrayView text) {
    // The weekday is not checked: the date and time alone say when.
    const QList<QByteArray> parts = text.toByteArray().trimmed().split(' ');
    // Exactly six fields are needed, e.g. "Sat," "27" "Jan" "2018" "11:05:00" "GMT"; a doubled
    // space adds an empty field and fails.
    if (parts.size() != 6 || parts.at(5).compare("GMT", Qt::CaseInsensitive) != 0) {
        return 0;
    }
    bool dayOk = false;
    bool yearOk = false;
    const int day = parts.at(1).toInt(&dayOk);
    const int year = parts.at(3).toInt(&yearOk);
    const QDate date(year, monthOf(parts.at(2)), day);
    const QTime time = QTime::fromString(QString::fromLatin1(parts.at(4)), u"HH:mm:ss");
    if (!dayOk || !yearOk || !date.isValid() || !time.isValid()) {
        return 0;
    }
    return QDateTime(date, time, QTimeZone::utc()).toSecsSinceEpoch();
}

QByteArray Format(qint64 secsSinceEpoch) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(secsSinceEpoch, QTimeZone::utc());
    const QDate date = when.date();
    // dayOfWeek runs 1 (Monday) to 7, hence minus one; the day is padded, 5 becoming "05".
    return QByteArray(kDays[static_cast<size_t>(date.dayOfWeek() - 1)]) + ", " +
           QByteArray::number(date.day()).rightJustified(2, '0') + ' ' +
           kMonths[static_cast<size_t>(date.month() - 1)] + ' ' + QByteArray::number(date.year()) +
           ' ' + when.time().toString(u"HH:mm:ss").toLatin1() + " GMT";
}

}  // namespace HttpDate
