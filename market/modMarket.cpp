/*
 * Helpers shared by the order and asset downloaders: API date-times read as zone-free wall-clock
 * values, compact date and id texts, and database errors that are logged, then raised.
 */
#include "market/modMarket.h"

#include <QTimeZone>

#include "accounts/modDBLog.h"
#include "app/Clock.h"
#include "app/RunTimeError.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"

namespace modMarket {

QDateTime APIDateTime(QStringView text) {
    const QStringView trimmed = text.trimmed();
    // The text splits at its first blank after trimming; text without a blank leaves date and time
    // null, which the check below raises.
    const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
    const QDate date =
        blank < 0 ? QDate()
                  : QDate::fromString(trimmed.left(blank).toString(), QStringLiteral("yyyy-MM-dd"));
    const QTime time = blank < 0 ? QTime()
                                 : QTime::fromString(trimmed.mid(blank + 1).toString(),
                                                     QStringLiteral("HH:mm:ss"));
    // Held as UTC, so no local zone shift or daylight gap changes the wall-clock value.
    const QDateTime when(date, time, QTimeZone::utc());
    if (!date.isValid() || !time.isValid() || !when.isValid()) {
        throw RunTimeError(RunTimeError::kTypeMismatch, QStringLiteral("Foxfetch"),
                           QStringLiteral("Type mismatch"));
    }
    return when;
}

QDateTime WallClockNow() {
    // The local date and time are held again as UTC, so they compare with APIDateTime values as
    // the same wall clock.
    const QDateTime now = Now();
    return QDateTime(now.date(), now.time(), QTimeZone::utc());
}

QString CompactDateTime(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString IdText(Money id) {
    return QString::number(id.toWhole());
}

void RaiseErrors(cDBConnection& db) {
    if (db.Errors().isEmpty()) {
        return;
    }
    // The first error is copied before the flush clears the list.
    const DBError first = db.Errors().first();
    modDBLog::FlushErrors(db, AppLog, QString(), false);
    throw RunTimeError(first.Number, first.Source, first.Description);
}

void WriteLog(int eventId, const QString& text) {
    if (AppLog) {
        AppLog->WriteLog(eventId, text);
    }
}

}  // namespace modMarket
