/*
 * Stores and reads one price row keyed by the triple of type, value type and value source. Save
 * asks the database whether the triple exists, then binds positional parameters to an INSERT or an
 * UPDATE, so the isNew argument only reaches the trace. Load reads into locals and copies them
 * into the members only after the recordset closed without errors. LockTable serialises these
 * existence checks across programs inside a transaction.
 */
#include "prices/cEVEItemValue.h"

#include "accounts/modDBLog.h"
#include "app/cAppLog.h"
#include "app/db/cDBAdvisoryLock.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/db/modSQL.h"
#include "app/modGlobal.h"

namespace {

// The WHERE clause of the row's triple.
QString tripleCondition(std::int32_t typeID, std::int32_t valueType, std::int32_t valueSource) {
    // All three values are integers formatted by QString::number, so the clause is built by
    // concatenation without quoting. For example, (34, 3, 1) gives " WHERE typeID = 34 AND
    // ValueType = 3 AND ValueSource = 1".
    return QStringLiteral(" WHERE typeID = ") + QString::number(typeID) +
           QStringLiteral(" AND ValueType = ") + QString::number(valueType) +
           QStringLiteral(" AND ValueSource = ") + QString::number(valueSource);
}

}  // namespace

bool cEVEItemValue::Save(bool isNew) {
    const QString source = QStringLiteral("cEVEItemValue:Save->");
    if (AppLog) {
        AppLog->WriteTrace(source, isNew);
    }
    // A type id of 0 marks an unset row: nothing is written and success is reported.
    if (m_typeID == 0) {
        return true;
    }
    // Declared outside the try so the catch can log the statement that failed.
    QString statement;
    try {
        cDBConnection& db = modDBLog::Connection();
        cDBRecordset rs = db.OpenRecordset(
            QStringLiteral("SELECT COUNT(typeID) AS RecCount FROM ") + TableName() +
            tripleCondition(m_typeID, m_valueType, m_valueSource) + QStringLiteral(";"));
        // An empty recordset or a count of 0 both mean the triple is not stored yet.
        const bool exists = !rs.AtEnd() && rs.GetInt64(QStringLiteral("RecCount"), 0) > 0;
        rs.Close();

        cDBCommand command(&db);
        if (!exists) {
            statement = QStringLiteral("INSERT INTO ") + TableName() +
                        QStringLiteral(
                            " (typeID, ItemValue, ValueSource, ValueType, "
                            "ValueDateTime, UserSet) VALUES (?, ?, ?, ?, ?, ?);");
            // Parameters are bound by position, so their order must follow the statement's
            // placeholders: typeID, ItemValue, ValueSource, ValueType, ValueDateTime, UserSet.
            command.AddInteger(QStringLiteral("typeID"), m_typeID);
            command.AddCurrency(QStringLiteral("ItemValue"), m_itemValue);
            command.AddInteger(QStringLiteral("ValueSource"), m_valueSource);
            command.AddInteger(QStringLiteral("ValueType"), m_valueType);
            command.AddDate(QStringLiteral("ValueDateTime"), m_valueDateTime);
            command.AddByte(QStringLiteral("UserSet"), m_userSet);
        } else {
            statement = QStringLiteral("UPDATE ") + TableName() +
                        QStringLiteral(
                            " SET ItemValue = ?, UserSet = ?, ValueDateTime = ? "
                            "WHERE typeID = ? AND ValueType = ? AND ValueSource = ?;");
            // In the UPDATE the three set columns come first and the triple last, matching the
            // order of the SET and WHERE placeholders.
            command.AddCurrency(QStringLiteral("ItemValue"), m_itemValue);
            command.AddByte(QStringLiteral("UserSet"), m_userSet);
            command.AddDate(QStringLiteral("ValueDateTime"), m_valueDateTime);
            command.AddInteger(QStringLiteral("typeID"), m_typeID);
            command.AddInteger(QStringLiteral("ValueType"), m_valueType);
            command.AddInteger(QStringLiteral("ValueSource"), m_valueSource);
        }
        command.SetCommandText(statement);
        if (AppLog) {
            AppLog->WriteLog(exists ? cAppLog::DBUpdateRecord : cAppLog::DBNewRecord, statement);
        }
        command.Execute();
        // Errors collected on the connection while the statement ran turn into a false return.
        return !modDBLog::FlushErrors(db, AppLog, source, false);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        if (AppLog) {
            AppLog->WriteLog(cAppLog::ApplicationError, statement);
        }
        return false;
    }
}

bool cEVEItemValue::Load(std::int32_t typeID, std::int32_t valueSource, std::int32_t valueType) {
    const QString source = QStringLiteral("cEVEItemValue:Load->");
    if (AppLog) {
        AppLog->WriteTrace(source, typeID, valueSource, valueType);
    }
    try {
        cDBConnection& db = modDBLog::Connection();
        cDBRecordset rs = db.OpenRecordset(QStringLiteral("SELECT * FROM ") + TableName() +
                                           tripleCondition(typeID, valueType, valueSource));
        // No row for the triple: errors are flushed to the log and the members stay as they were.
        if (rs.AtEnd()) {
            modDBLog::FlushErrors(db, AppLog, source);
            return false;
        }
        const Money value = rs.GetMoney(QStringLiteral("ItemValue"), Money());
        const std::int32_t userSet = rs.GetInt32(QStringLiteral("UserSet"), 0);
        const QDateTime when = rs.GetDate(QStringLiteral("ValueDateTime"), ZeroDateTime());
        rs.Close();
        // A read error after the row was found also leaves the members untouched.
        if (modDBLog::FlushErrors(db, AppLog, source)) {
            return false;
        }
        m_typeID = typeID;
        m_valueSource = valueSource;
        m_valueType = valueType;
        m_itemValue = value;
        m_userSet = userSet;
        m_valueDateTime = when;
        return true;
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

bool cEVEItemValue::LockTable(cDBConnection& db) {
    // Outside a transaction no lock is taken and the call succeeds. Inside one, the lock key is
    // derived from the table name, so every caller contends for the same key.
    return !db.InTransaction() ||
           cDBAdvisoryLock::LockForTransaction(db, cDBAdvisoryLock::KeyOf(TableName()));
}
