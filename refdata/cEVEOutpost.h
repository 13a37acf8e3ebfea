#pragma once

#include <QString>
#include <cstdint>

// One player-built or conquered station, written into the static station table "staStations"
// so that rows at outposts resolve like rows at any other station.
class cEVEOutpost {
public:
    static QString TypeName() { return QStringLiteral("cEVEOutpost"); }
    static QString TableName() { return QStringLiteral("staStations"); }

    // Updates the stored station or inserts it, with the fixed outpost values. False on a
    // database failure.
    bool Save();
    // Whether the station is stored; false on a database failure.
    bool OutpostExistByStationID(std::int32_t stationID);
    // The region of the station's solar system; -1 when the system is not known.
    std::int32_t regionID() const;

    std::int32_t stationID() const { return m_stationID; }
    void setstationID(std::int32_t value) { m_stationID = value; }
    QString stationName() const { return m_stationName; }
    void setstationName(const QString& value) { m_stationName = value; }
    std::int32_t stationTypeID() const { return m_stationTypeID; }
    void setstationTypeID(std::int32_t value) { m_stationTypeID = value; }
    std::int32_t solarSystemID() const { return m_solarSystemID; }
    void setsolarSystemID(std::int32_t value) { m_solarSystemID = value; }
    std::int32_t corporationID() const { return m_corporationID; }
    void setcorporationID(std::int32_t value) { m_corporationID = value; }
    // Read from the document, never stored.
    QString corporationName() const { return m_corporationName; }
    void setcorporationName(const QString& value) { m_corporationName = value; }

private:
    std::int32_t m_stationID = 0;
    QString m_stationName;
    std::int32_t m_stationTypeID = 0;
    std::int32_t m_solarSystemID = 0;
    std::int32_t m_corporationID = 0;
    QString m_corporationName;
};
