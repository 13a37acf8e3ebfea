/*
 * Reads one station from staStations. It records whether a failed read was a database error or
 * simply a missing station, so callers can tell the two apart through LoadFailed and LoadError.
 */
#include "refdata/cEVEStation.h"

#include "accounts/modDBLog.h"
#include "app/cAppLog.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"

bool cEVEStation::Load(std::int32_t stationID) {
    const QString source = QStringLiteral("cEVEStation:Load->");
    if (AppLog) {
        AppLog->WriteTrace(source, stationID);
    }
    // -1 reuses the stationID already held, for example one set through setstationID.
    if (stationID == -1) {
        stationID = m_stationID;
    }
    // Reset on each call so that LoadFailed describes only this Load.
    m_loadFailed = false;
    // Traps nothing: a missing connection reaches the caller's handler.
    cDBConnection& db = modDBLog::Connection();
    // Bound rather than written into the text: the statement is translated once per connection.
    cDBCommand select(&db, QStringLiteral("SELECT stationID, stationName, regionID, solarsystemID "
                                          "FROM staStations WHERE stationID = ?;"));
    select.AddInteger(QStringLiteral("stationID"), stationID);
    cDBRecordset rs = select.Open();
    if (rs.IsEmpty()) {
        // Must run before FlushErrors, which empties the error list. In the reverse order a
        // database failure would look like a missing station.
        noteFailure(db);
        modDBLog::FlushErrors(db, AppLog, source);
        return false;
    }
    const std::int32_t regionID = rs.GetInt32(QStringLiteral("regionID"), 0);
    const QString stationName = rs.GetText(QStringLiteral("stationName"), QString()).trimmed();
    const std::int32_t solarSystemID = rs.GetInt32(QStringLiteral("solarsystemID"), 0);
    rs.Close();
    // An error raised after the row was read still fails the load and leaves the fields unchanged.
    noteFailure(db);
    if (modDBLog::FlushErrors(db, AppLog, source)) {
        return false;
    }
    m_stationID = stationID;
    m_regionID = regionID;
    m_stationName = stationName;
    m_solarSystemID = solarSystemID;
    return true;
}

// Only the first error is kept. An empty list leaves any earlier flag and error as they were,
// which is why Load clears the flag first.
void cEVEStation::noteFailure(const cDBConnection& db) {
    if (!db.Errors().isEmpty()) {
        m_loadFailed = true;
        m_loadError = db.Errors().first();
    }
}
