/*
 * Helpers the record classes call around their database work. They fetch the application's
 * connection or raise when it is closed, drain the connection's error list into the log, read and
 * log the identity of a new row, and write one line for an exception caught at an operation's
 * boundary. The functions keep no state of their own and work only on the connection and log they
 * are given.
 */
#include "accounts/modDBLog.h"

#include "app/RunTimeError.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"

namespace modDBLog {

cDBConnection& Connection() {
    // A missing application object and a missing or closed connection all raise the same failure,
    // so a caller never receives a null reference.
    cDBConnection* db = Application ? Application->DBCon() : nullptr;
    if (!db || !db->IsOpen()) {
        throw RunTimeError(cDBConnection::kErrClosed, QStringLiteral("Foxfetch"),
                           QStringLiteral("The database connection is not open."));
    }
    return *db;
}

bool FlushErrors(cDBConnection& db, cAppLog* log, const QString& source, bool announce) {
    if (db.Errors().isEmpty()) {
        return false;
    }
    if (log) {
        if (announce) {
            log->WriteLog(cAppLog::DBGetError, source);
        }
        for (const DBError& error : db.Errors()) {
            QString line = error.Description;
            if (!error.Statement.isEmpty()) {
                // CRLF keeps the description and its statement inside one log entry.
                line += QStringLiteral("\r\nSQL: ") + error.Statement;
            }
            log->WriteLog(cAppLog::DBError, line);
        }
    }
    // The list is cleared even when `log` is null, so these errors are not reported again after
    // the next statement.
    db.ClearErrors();
    return true;
}

std::int32_t LastIdentity(cDBConnection& db, const QString& identityQuery, cAppLog* log) {
    cDBRecordset rs = db.OpenRecordset(identityQuery);
    // An empty answer yields 0 instead of a failure; the value is read from the column named ID.
    const std::int32_t id = rs.AtEnd() ? 0 : rs.GetInt32(QStringLiteral("ID"), 0);
    rs.Close();
    if (log) {
        log->WriteLog(cAppLog::DBNewRecord,
                      identityQuery + QStringLiteral(" ID: ") + QString::number(id));
    }
    return id;
}

void WriteFailure(cAppLog* log, const QString& source, const std::exception& failure) {
    if (!log) {
        return;
    }
    // A RunTimeError keeps its own number and source in the line; any other exception is logged
    // under the generic object-error number, with its what() text decoded from the local 8-bit
    // encoding.
    if (const auto* runTime = dynamic_cast<const RunTimeError*>(&failure)) {
        log->WriteLog(cAppLog::ApplicationError,
                      cAppLog::FailureText(source, runTime->number(), runTime->source(),
                                           runTime->description()));
        return;
    }
    log->WriteLog(
        cAppLog::ApplicationError,
        cAppLog::FailureText(source, RunTimeError::kObjectError, QStringLiteral("Foxfetch"),
                             QString::fromLocal8Bit(failure.what())));
}

void RaiseInvalidNull(const QString& column) {
    throw RunTimeError(cDBConnection::kErrInvalidNull, QStringLiteral("Foxfetch"),
                       QStringLiteral("Invalid use of Null (") + column + QStringLiteral(")"));
}

}  // namespace modDBLog
