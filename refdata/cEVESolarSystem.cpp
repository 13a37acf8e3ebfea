/*
 * Reads a solar system from mapSolarSystems and derives its region name by loading the region on
 * demand. The system's fields change only after a read with no queued database error.
 */
#include "refdata/cEVESolarSystem.h"

#include "accounts/modDBLog.h"
#include "app/cAppLog.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"
#include "refdata/cEVERegion.h"

bool cEVESolarSystem::Load(std::int32_t solarSystemID) {
    const QString source = QStringLiteral("cEVESolarSystem:Load->");
    if (AppLog) {
        AppLog->WriteTrace(source, solarSystemID);
    }
    try {
        cDBConnection& db = modDBLog::Connection();
        cDBRecordset rs = db.OpenRecordset(
            QStringLiteral(
                "SELECT regionID, solarSystemName FROM mapSolarSystems WHERE solarSystemID = ") +
            QString::number(solarSystemID) + QStringLiteral(";"));
        // A missing system flushes any queued error and returns false without touching the fields.
        if (rs.IsEmpty()) {
            modDBLog::FlushErrors(db, AppLog, source);
            return false;
        }
        const std::int32_t regionID = rs.GetInt32(QStringLiteral("regionID"), 0);
        const QString name = rs.GetText(QStringLiteral("solarSystemName"), QString()).trimmed();
        rs.Close();
        if (modDBLog::FlushErrors(db, AppLog, source)) {
            return false;
        }
        // The id comes from the argument, not from the row. All three fields are set only after
        // the error check passes.
        m_solarSystemID = solarSystemID;
        m_regionID = regionID;
        m_solarSystemName = name;
        return true;
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

// Runs a region query on every call. Before Load has run, m_regionID is 0 and that id is what gets
// looked up; a region that does not load gives an empty name.
QString cEVESolarSystem::regionName() const {
    cEVERegion region;
    return region.Load(m_regionID) ? region.regionName() : QString();
}
