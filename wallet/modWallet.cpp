#include "wallet/modWallet.h"

#include <QTimeZone>

#include "accounts/modDBLog.h"
#include "app/RunTimeError.h"
#include "app/cDBConnection.h"

namespace modWallet {

QDateTime APIDateTime(QStringView text) {
    const QStringView trimmed = text.trimmed();
    const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
    const QDate date =
        blank < 0 ? QDate()
                  : QDate::fromString(trimmed.left(blank).toString(), QStringLiteral("yyyy-MM-dd"));
    const QTime time = blank < 0 ? QTime()
                                 : QTime::fromString(trimmed.mid(blank + 1).toString(),
                                                     QStringLiteral("HH:mm:ss"));
    // Held as UTC so that no local gap or overlap can move the wall-clock value.
    const QDateTime when(date, time, QTimeZone::utc());
    if (!date.isValid() || !time.isValid() || !when.isValid()) {
        throw RunTimeError(RunTimeError::kTypeMismatch, QStringLiteral("Foxfetch"),
                           QStringLiteral("Type mismatch"));
    }
    return when;
}

QString CompactDateTime(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString IdText(Money id) {
    return QString::number(id.toWhole());
}

PageTransaction::PageTransaction(cDBConnection& db) : m_db(db) {
    if (m_db.InTransaction()) {
        return;
    }
    m_began = m_db.BeginTrans();
    // A transaction that could not begin leaves the rows to be written one by one; its error
    // must not be taken for the failure of the first row.
    modDBLog::FlushErrors(m_db, AppLog, QStringLiteral("modWallet:PageTransaction->"), false);
}

PageTransaction::~PageTransaction() {
    if (!m_began) {
        return;
    }
    // Whatever the rows left in the error list has been reported by them or by the failure
    // that ends the page; the commit keeps the rows stored so far.
    m_db.CommitTrans();
    modDBLog::FlushErrors(m_db, AppLog, QStringLiteral("modWallet:PageTransaction->"), false);
}

void RaiseErrors(cDBConnection& db) {
    if (db.Errors().isEmpty()) {
        return;
    }
    const DBError first = db.Errors().first();
    db.ClearErrors();
    throw RunTimeError(first.Number, first.Source, first.Description);
}

void WriteLog(int eventId, const QString& text) {
    if (AppLog) {
        AppLog->WriteLog(eventId, text);
    }
}

bool TraceOn() {
    return AppLog && AppLog->TraceLevel() > 0;
}

}  // namespace modWallet
