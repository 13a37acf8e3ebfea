#pragma once

#include <QString>
#include <cstdint>

// Single values of a station.
class cEVEStationUtil {
public:
    static QString TypeName() { return QStringLiteral("cEVEStationUtil"); }

    // The station's solar system; -1 when the station is missing from "staStations". A failure
    // of the database raises RunTimeError: it must fail the caller's save, not store -1.
    static std::int32_t GetSolarSystemIDForStationID(std::int32_t stationID);
    // The station's region; -1 when the station is missing; raises like the above.
    static std::int32_t GetRegionIDForStationID(std::int32_t stationID);
};
