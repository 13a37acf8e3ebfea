#pragma once

#include <QString>
#include <cstdint>

// A region of the game's static data ("mapRegions").
class cEVERegion {
public:
    static QString TypeName() { return QStringLiteral("cEVERegion"); }

    // Reads the region; false, properties unchanged, when it is missing or the database fails.
    bool Load(std::int32_t regionID);

    std::int32_t regionID() const { return m_regionID; }
    void setregionID(std::int32_t value) { m_regionID = value; }
    QString regionName() const { return m_regionName; }
    void setregionName(const QString& value) { m_regionName = value; }
    std::int32_t factionID() const { return m_factionID; }
    void setfactionID(std::int32_t value) { m_factionID = value; }

private:
    std::int32_t m_regionID = 0;
    QString m_regionName;
    std::int32_t m_factionID = 0;
};
