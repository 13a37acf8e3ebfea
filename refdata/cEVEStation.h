#pragma once

#include <QString>
#include <cstdint>

#include "app/db/cDBConnection.h"

// A station of the game's static data ("staStations"; conquerable stations are added to it).
class cEVEStation {
public:
    static QString TypeName() { return QStringLiteral("cEVEStation"); }

    // Reads the station (-1: the own stationID); false, properties unchanged, when it is missing
    // or the database fails.
    bool Load(std::int32_t stationID = -1);
    // Whether the last Load failed on the database rather than found no station: its first
    // error, logged and cleared there, is kept here.
    bool LoadFailed() const { return m_loadFailed; }
    const DBError& LoadError() const { return m_loadError; }

    std::int32_t stationID() const { return m_stationID; }
    void setstationID(std::int32_t value) { m_stationID = value; }
    QString stationName() const { return m_stationName; }
    void setstationName(const QString& value) { m_stationName = value; }
    std::int32_t regionID() const { return m_regionID; }
    void setregionID(std::int32_t value) { m_regionID = value; }
    std::int32_t solarSystemID() const { return m_solarSystemID; }
    void setsolarSystemID(std::int32_t value) { m_solarSystemID = value; }

private:
    // Keeps the first error of the connection's list before it is cleared.
    void noteFailure(const cDBConnection& db);

    bool m_loadFailed = false;
    DBError m_loadError;
    std::int32_t m_stationID = 0;
    QString m_stationName;
    std::int32_t m_regionID = 0;
    std::int32_t m_solarSystemID = 0;
};
