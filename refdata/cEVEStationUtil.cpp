#include "refdata/cEVEStationUtil.h"

#include "app/RunTimeError.h"
#include "app/cAppLog.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"
#include "refdata/cEVEStation.h"

namespace {

// Loads the station; false when it is unknown. A station that could not be read is not an
// unknown one: the database failure is raised to the caller's handler.
bool loadStation(cEVEStation& station, std::int32_t stationID) {
    if (station.Load(stationID)) {
        return true;
    }
    if (station.LoadFailed()) {
        const DBError& error = station.LoadError();
        throw RunTimeError(error.Number, error.Source, error.Description);
    }
    return false;
}

}  // namespace

std::int32_t cEVEStationUtil::GetSolarSystemIDForStationID(std::int32_t stationID) {
    if (AppLog) {
        AppLog->WriteTrace(QStringLiteral("cEVEStationUtil:GetSolarSystemIDForStationID->"),
                           stationID);
    }
    cEVEStation station;
    return loadStation(station, stationID) ? station.solarSystemID() : -1;
}

std::int32_t cEVEStationUtil::GetRegionIDForStationID(std::int32_t stationID) {
    if (AppLog) {
        AppLog->WriteTrace(QStringLiteral("cEVEStationUtil:GetRegionIDForStationID->"), stationID);
    }
    cEVEStation station;
    return loadStation(station, stationID) ? station.regionID() : -1;
}
