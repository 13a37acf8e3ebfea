#pragma once

#include <QString>
#include <cstdint>

// Single values of a station.
class cEVEStationUtil {
public:
    static QString TypeName() { return QStringLiteral("cEVEStationUtil"); }

    // The station's solar system; -1 when the station is missing from "staStations".
    static std::int32_t GetSolarSystemIDForStationID(std::int32_t stationID);
    // The station's region; -1 when the station is missing.
    static std::int32_t GetRegionIDForStationID(std::int32_t stationID);
};
