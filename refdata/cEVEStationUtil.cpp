#include "refdata/cEVEStationUtil.h"

#include "app/cAppLog.h"
#include "app/modGlobal.h"
#include "refdata/cEVEStation.h"

std::int32_t cEVEStationUtil::GetSolarSystemIDForStationID(std::int32_t stationID) {
    if (AppLog) {
        AppLog->WriteTrace(QStringLiteral("cEVEStationUtil:GetSolarSystemIDForStationID->"),
                           stationID);
    }
    cEVEStation station;
    return station.Load(stationID) ? station.solarSystemID() : -1;
}

std::int32_t cEVEStationUtil::GetRegionIDForStationID(std::int32_t stationID) {
    if (AppLog) {
        AppLog->WriteTrace(QStringLiteral("cEVEStationUtil:GetRegionIDForStationID->"), stationID);
    }
    cEVEStation station;
    return station.Load(stationID) ? station.regionID() : -1;
}
