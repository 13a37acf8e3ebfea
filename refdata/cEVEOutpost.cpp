/*
 * Stores a conquerable station in the station table so it resolves like any other station. Save
 * first asks OutpostExistByStationID whether the row is there, then runs an UPDATE or an INSERT
 * that share the same leading bound values. The region is derived through regionID, which loads
 * the station's solar system. Each database step logs through AppLog and reports failure as false
 * instead of raising.
 */
#include "refdata/cEVEOutpost.h"

#include "accounts/modDBLog.h"
#include "app/cAppLog.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"
#include "refdata/cEVESolarSystem.h"

// Queries mapSolarSystems on every call. For example, a solarSystemID absent from that table
// yields -1, and Save then stores -1 as the row's region.
std::int32_t cEVEOutpost::regionID() const {
    cEVESolarSystem system;
    return system.Load(m_solarSystemID) ? system.regionID() : -1;
}

bool cEVEOutpost::OutpostExistByStationID(std::int32_t stationID) {
    const QString source = QStringLiteral("cEVEOutpost:OutpostExistByStationID->");
    if (AppLog) {
        AppLog->WriteTrace(source, stationID);
    }
    try {
        cDBConnection& db = modDBLog::Connection();
        cDBRecordset rs = db.OpenRecordset(
            QStringLiteral(
                "SELECT COUNT(stationID) AS RecCount FROM staStations WHERE stationID = ") +
            QString::number(stationID) + QStringLiteral(";"));
        // COUNT returns a single row, so the AtEnd test only matters when the query produced none.
        // A stored stationID gives a RecCount of 1 and so true.
        const bool found = !rs.AtEnd() && rs.GetInt64(QStringLiteral("RecCount"), 0) > 0;
        rs.Close();
        // A queued database error overrides the count. Save then treats a station that could not
        // be checked as new and takes the INSERT path.
        if (modDBLog::FlushErrors(db, AppLog, source)) {
            return false;
        }
        return found;
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

bool cEVEOutpost::Save() {
    const QString source = QStringLiteral("cEVEOutpost:Save->");
    if (AppLog) {
        AppLog->WriteTrace(source);
    }
    QString statement;
    try {
        cDBConnection& db = modDBLog::Connection();
        cDBCommand command(&db);
        // The region is not held by the object, so each Save costs one solar-system query before
        // the command is filled.
        const std::int32_t region = regionID();
        command.AddInteger(QStringLiteral("stationID"), m_stationID);
        command.AddText(QStringLiteral("stationName"), m_stationName);
        command.AddInteger(QStringLiteral("stationTypeID"), m_stationTypeID);
        command.AddInteger(QStringLiteral("solarSystemID"), m_solarSystemID);
        command.AddInteger(QStringLiteral("corporationID"), m_corporationID);
        command.AddInteger(QStringLiteral("regionID"), region);
        const bool exists = OutpostExistByStationID(m_stationID);
        // The UPDATE has seven marks: the six values above, then the WHERE id. So stationID is
        // added a second time only on this path, while the INSERT uses just the first six.
        if (exists) {
            command.AddInteger(QStringLiteral("stationID"), m_stationID);
            // Columns the object does not hold are written as fixed outpost values in both
            // statements.
            statement = QStringLiteral(
                "UPDATE staStations SET stationID = ?, stationName = ?, stationTypeID = ?, "
                "solarsystemID = ?, corporationID = ?, regionID = ?, security = 500, "
                "dockingCostPerVolume = 0, maxShipVolumeDockable = 50000000, "
                "officeRentalCost = 10000, reprocessingEfficiency = 0.5, "
                "reprocessingStationsTake = 0.05, reprocessingHangarFlag = 4 "
                "WHERE stationID = ?;");
        } else {
            statement = QStringLiteral(
                "INSERT INTO staStations (stationID, stationName, stationTypeID, solarSystemID, "
                "corporationID, regionID, security, dockingCostPerVolume, maxShipVolumeDockable, "
                "officeRentalCost, reprocessingEfficiency, reprocessingStationsTake, "
                "reprocessingHangarFlag) VALUES (?, ?, ?, ?, ?, ?, 500, 0, 50000000, 10000, 0.5, "
                "0.005, 4);");
        }
        command.SetCommandText(statement);
        if (AppLog) {
            if (exists) {
                AppLog->WriteLog(cAppLog::DBUpdateRecord, statement);
            } else {
                AppLog->WriteLog(cAppLog::DBNewRecord, statement);
                AppLog->WriteLog(cAppLog::DBNewRecord, statement + QStringLiteral(" ID: ") +
                                                           QString::number(m_stationID));
            }
        }
        command.Execute();
        // Success is judged only by the connection's error list after Execute: true means no error
        // was queued.
        return !modDBLog::FlushErrors(db, AppLog, source, false);
    } catch (const std::exception& failure) {
        // statement is still empty when the failure came before a statement was chosen, so the
        // logged text can be blank.
        modDBLog::WriteFailure(AppLog, source, failure);
        if (AppLog) {
            AppLog->WriteLog(cAppLog::ApplicationError, statement);
            AppLog->WriteLog(cAppLog::ApplicationError, statement);
        }
        return false;
    }
}
