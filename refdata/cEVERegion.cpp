/*
 * Reads one region row from mapRegions into the object's three fields. The fields change only when
 * the row was read without a database error.
 */
#include "refdata/cEVERegion.h"

#include "accounts/modDBLog.h"
#include "app/cAppLog.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"

bool cEVERegion::Load(std::int32_t regionID) {
    const QString source = QStringLiteral("cEVERegion:Load->");
    if (AppLog) {
        AppLog->WriteTrace(source, regionID);
    }
    try {
        cDBConnection& db = modDBLog::Connection();
        cDBRecordset rs = db.OpenRecordset(
            QStringLiteral("SELECT regionID, regionName, factionID FROM mapRegions WHERE "
                           "regionID = ") +
            QString::number(regionID) + QStringLiteral(";"));
        // With no row, any queued error is flushed to the log, but the result is false either way.
        if (rs.IsEmpty()) {
            modDBLog::FlushErrors(db, AppLog, source);
            return false;
        }
        // Falls back to the requested id when the column cannot be read; factionID likewise falls
        // back to 0.
        const std::int32_t id = rs.GetInt32(QStringLiteral("regionID"), regionID);
        const QString name = rs.GetText(QStringLiteral("regionName"), QString()).trimmed();
        const std::int32_t factionID = rs.GetInt32(QStringLiteral("factionID"), 0);
        rs.Close();
        // The fields are assigned only after this check, so a failed read leaves the previous
        // values in place.
        if (modDBLog::FlushErrors(db, AppLog, source)) {
            return false;
        }
        m_regionID = id;
        m_regionName = name;
        m_factionID = factionID;
        return true;
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}
