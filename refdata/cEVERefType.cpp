/*
 * Keeps one journal reference type in twnav_tRefType. Save asks RefTypeIDExists whether the number
 * is stored, then either renames it with an UPDATE or adds it with an INSERT. Both statements are
 * built from TableName, and database trouble is logged through AppLog and reported as false.
 */
#include "refdata/cEVERefType.h"

#include "accounts/modDBLog.h"
#include "app/cAppLog.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"

bool cEVERefType::Save() {
    const QString source = QStringLiteral("cEVERefType:Save->");
    if (AppLog) {
        AppLog->WriteTrace(source);
    }
    QString statement;
    try {
        cDBConnection& db = modDBLog::Connection();
        cDBCommand command(&db);
        // Name first, id second: this one order matches the marks of both statements, UPDATE (SET
        // name WHERE id) and INSERT (name, id). So neither path has to add a value again.
        command.AddText(QStringLiteral("refTypeName"), m_refTypeName);
        command.AddInteger(QStringLiteral("refTypeID"), m_refTypeID);
        // A failed existence check returns false, which leads to the INSERT path.
        const bool exists = RefTypeIDExists(m_refTypeID);
        if (exists) {
            statement = QStringLiteral("UPDATE ") + TableName() +
                        QStringLiteral(" SET refTypeName = ? WHERE refTypeID = ?;");
        } else {
            statement = QStringLiteral("INSERT INTO ") + TableName() +
                        QStringLiteral(" (refTypeName, refTypeID) VALUES (?, ?);");
        }
        command.SetCommandText(statement);
        if (AppLog) {
            if (exists) {
                AppLog->WriteLog(cAppLog::DBUpdateRecord, statement);
            } else {
                AppLog->WriteLog(cAppLog::DBNewRecord, statement);
                AppLog->WriteLog(cAppLog::DBNewRecord, statement + QStringLiteral(" ID: ") +
                                                           QString::number(m_refTypeID));
            }
        }
        command.Execute();
        // Success is judged by the connection's error list after Execute, not by anything Execute
        // returns.
        return !modDBLog::FlushErrors(db, AppLog, source, false);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        if (AppLog) {
            AppLog->WriteLog(cAppLog::ApplicationError, statement);
            AppLog->WriteLog(cAppLog::ApplicationError, statement);
        }
        return false;
    }
}

bool cEVERefType::RefTypeIDExists(std::int32_t refTypeID) {
    const QString source = QStringLiteral("cEVERefType:RefTypeIDExists->");
    if (AppLog) {
        AppLog->WriteTrace(source, refTypeID);
    }
    try {
        cDBConnection& db = modDBLog::Connection();
        cDBRecordset rs =
            db.OpenRecordset(QStringLiteral("SELECT COUNT(refTypeID) AS RecCount FROM ") +
                             TableName() + QStringLiteral(" WHERE refTypeID = ") +
                             QString::number(refTypeID) + QStringLiteral(";"));
        // COUNT yields one row. For example, a stored refTypeID gives RecCount 1 and true, while
        // an unknown one gives 0 and false.
        const bool found = !rs.AtEnd() && rs.GetInt64(QStringLiteral("RecCount"), 0) > 0;
        rs.Close();
        // Any queued database error turns the answer into false, whatever the count was.
        if (modDBLog::FlushErrors(db, AppLog, source)) {
            return false;
        }
        return found;
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}
