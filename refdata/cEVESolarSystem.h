#pragma once

#include <QString>
#include <cstdint>

// A solar system of the game's static data ("mapSolarSystems").
class cEVESolarSystem {
public:
    static QString TypeName() { return QStringLiteral("cEVESolarSystem"); }

    // Reads the system; false, properties unchanged, when it is missing or the database fails.
    bool Load(std::int32_t solarSystemID);

    std::int32_t regionID() const { return m_regionID; }
    void setregionID(std::int32_t value) { m_regionID = value; }
    std::int32_t solarSystemID() const { return m_solarSystemID; }
    void setsolarSystemID(std::int32_t value) { m_solarSystemID = value; }
    QString solarSystemName() const { return m_solarSystemName; }
    void setsolarSystemName(const QString& value) { m_solarSystemName = value; }
    // The name of the system's region (empty when the region is missing).
    QString regionName() const;

private:
    std::int32_t m_regionID = 0;
    std::int32_t m_solarSystemID = 0;
    QString m_solarSystemName;
};
