/*
 * Turns fixed tables of regions, solar systems, stations, item groups and item types into INSERT
 * statements, plus a short summary of counts. Build walks each table once in that order, so the
 * region, system and group rows that a later statement names are inserted before it. It also
 * writes a mapDenormalize row for every system and every station, which is why the celestial count
 * is the sum of the two. Text values go through SQLText, and numbers are formatted by
 * QString::arg.
 */
#include "StaticDataSet.h"

#include "app/db/modSQL.h"

namespace {

struct Region {
    int id;
    const char* name;
};
struct SolarSystem {
    int id;
    const char* name;
    int region;
    int constellation;
    // Written as given; the three outpost systems carry negative values.
    double security;
};
struct Station {
    int id;
    const char* name;
    int system;
    int region;
    int constellation;
    // Written to staStations.corporationID.
    int corporation;
};
struct Group {
    int id;
    // Written to invGroups.categoryID as it stands; no category rows are inserted here.
    int category;
    const char* name;
};
struct Type {
    int id;
    int group;
    const char* name;
    int marketGroup;  // 0: not sold on the market (NULL)
    double volume;
};

// Seven regions, and each of them is the region of at least one system below.
const Region kRegions[] = {{10000002, "The Forge"},   {10000043, "Domain"},
                           {10000032, "Sinq Laison"}, {10000030, "Heimatar"},
                           {10000042, "Metropolis"},  {10000058, "Fountain"},
                           {10000060, "Delve"}};

// The last three hold outposts; RQH-MY (30001198) is missing on purpose, so an outpost there
// resolves to no region.
const SolarSystem kSystems[] = {{30000142, "Jita", 10000002, 20000020, 0.946},
                                {30002187, "Amarr", 10000043, 20000322, 1.0},
                                {30002659, "Dodixie", 10000032, 20000389, 0.867},
                                {30002510, "Rens", 10000030, 20000367, 0.9},
                                {30002053, "Hek", 10000042, 20000300, 0.5},
                                {30004759, "6VDT-H", 10000058, 20000694, -0.3},
                                {30004812, "F-88PJ", 10000058, 20000702, -0.4},
                                {30004714, "UALX-3", 10000060, 20000687, -0.5}};

// Five stations, one in each of the first five systems. Each carries the same region and
// constellation as its system's entry.
const Station kStations[] = {
    {60003760, "Jita IV - Moon 4 - Caldari Navy Assembly Plant", 30000142, 10000002, 20000020,
     1000035},
    {60008494, "Amarr VIII (Oris) - Emperor Family Academy", 30002187, 10000043, 20000322, 1000066},
    {60011866, "Dodixie IX - Moon 20 - Federation Navy Assembly Plant", 30002659, 10000032,
     20000389, 1000120},
    {60004588, "Rens VI - Moon 8 - Brutor Tribe Treasury", 30002510, 10000030, 20000367, 1000049},
    {60005686, "Hek VIII - Moon 12 - Boundless Creation Factory", 30002053, 10000042, 20000300,
     1000057}};

// Every group id here is the group of at least one type below.
const Group kGroups[] = {{18, 4, "Mineral"},
                         {25, 6, "Frigate"},
                         {419, 6, "Combat Battlecruiser"},
                         {100, 18, "Combat Drone"},
                         {1136, 4, "Fuel Block"},
                         {340, 2, "Secure Cargo Container"},
                         {105, 9, "Frigate Blueprint"},
                         {365, 23, "Control Tower"},
                         {16, 3, "Station Services"}};

// Fifteen types. A marketGroup of 0 is written as NULL, as for the last entry.
const Type kTypes[] = {{34, 18, "Tritanium", 1857, 0.01},
                       {35, 18, "Pyerite", 1857, 0.01},
                       {36, 18, "Mexallon", 1857, 0.01},
                       {37, 18, "Isogen", 1857, 0.01},
                       {38, 18, "Nocxium", 1857, 0.01},
                       {39, 18, "Zydrine", 1857, 0.01},
                       {40, 18, "Megacyte", 1857, 0.01},
                       {587, 25, "Rifter", 64, 27289.0},
                       {24698, 419, "Drake", 471, 252000.0},
                       {2203, 100, "Acolyte I", 837, 5.0},
                       {4051, 1136, "Caldari Fuel Block", 1870, 5.0},
                       {11489, 340, "Giant Secure Container", 1651, 3000.0},
                       {691, 105, "Rifter Blueprint", 272, 0.01},
                       {16213, 365, "Caldari Control Tower", 478, 8000.0},
                       {27, 16, "Office", 0, 0.0}};

// Decodes the name as UTF-8 and passes it to SQLText with its flag set to true. Every name in the
// statements below goes through here.
QString text(const char* value) {
    return SQLText(QString::fromUtf8(value), true);
}

}  // namespace

StaticDataSet StaticDataSet::Build() {
    StaticDataSet set;
    // The statements follow the order of the tables, so Build produces the same list every time.
    for (const Region& r : kRegions) {
        set.statements << QStringLiteral(
                              "INSERT INTO mapRegions (regionID, regionName) VALUES "
                              "(%1, %2);")
                              .arg(r.id)
                              .arg(text(r.name));
    }
    for (const SolarSystem& s : kSystems) {
        // Each system yields two statements: its mapSolarSystems row and a mapDenormalize row in
        // which %1 fills both itemID and solarSystemID. Jita, for example, gets 30000142 in both
        // columns. arg(double) uses the 'g' format, so 1.0 is written as 1 and 0.946 as 0.946.
        set.statements << QStringLiteral(
                              "INSERT INTO mapSolarSystems (regionID, constellationID, "
                              "solarSystemID, solarSystemName, security) VALUES (%1, "
                              "%2, %3, %4, %5);")
                              .arg(s.region)
                              .arg(s.constellation)
                              .arg(s.id)
                              .arg(text(s.name))
                              .arg(s.security);
        // The celestial row repeats the system's constellation, region, name and security.
        set.statements << QStringLiteral(
                              "INSERT INTO mapDenormalize (itemID, typeID, groupID, "
                              "solarSystemID, constellationID, regionID, itemName, "
                              "security) VALUES (%1, 5, 5, %1, %2, %3, %4, %5);")
                              .arg(s.id)
                              .arg(s.constellation)
                              .arg(s.region)
                              .arg(text(s.name))
                              .arg(s.security);
    }
    // Each station also yields two rows. The staStations row has fixed values for every column the
    // table does not supply.
    for (const Station& s : kStations) {
        set.statements << QStringLiteral(
                              "INSERT INTO staStations (stationID, security, "
                              "dockingCostPerVolume, maxShipVolumeDockable, officeRentalCost, "
                              "stationTypeID, corporationID, solarSystemID, constellationID, "
                              "regionID, stationName, reprocessingEfficiency, "
                              "reprocessingStationsTake, reprocessingHangarFlag) VALUES (%1, "
                              "500, 0, 50000000, 10000, 1531, %2, %3, %4, %5, %6, 0.5, 0.05, 4);")
                              .arg(s.id)
                              .arg(s.corporation)
                              .arg(s.system)
                              .arg(s.constellation)
                              .arg(s.region)
                              .arg(text(s.name));
        // The station's celestial row takes its system, constellation and region from the station
        // entry, not from kSystems.
        set.statements << QStringLiteral(
                              "INSERT INTO mapDenormalize (itemID, typeID, groupID, "
                              "solarSystemID, constellationID, regionID, itemName) "
                              "VALUES (%1, 1531, 15, %2, %3, %4, %5);")
                              .arg(s.id)
                              .arg(s.system)
                              .arg(s.constellation)
                              .arg(s.region)
                              .arg(text(s.name));
    }
    for (const Group& g : kGroups) {
        // published is 1 for every group.
        set.statements << QStringLiteral(
                              "INSERT INTO invGroups (groupID, categoryID, groupName, "
                              "published) VALUES (%1, %2, %3, 1);")
                              .arg(g.id)
                              .arg(g.category)
                              .arg(text(g.name));
    }
    for (const Type& t : kTypes) {
        // The type name fills both typeName and description, and portionSize and published are 1
        // for every type. Office (27) gets marketGroupID NULL, while Tritanium gets 1857. A volume
        // of 252000.0 is written as 252000.
        set.statements << QStringLiteral(
                              "INSERT INTO invTypes (typeID, groupID, typeName, "
                              "description, volume, portionSize, published, "
                              "marketGroupID) VALUES (%1, %2, %3, %4, %5, 1, 1, %6);")
                              .arg(t.id)
                              .arg(t.group)
                              .arg(text(t.name))
                              .arg(text(t.name))
                              .arg(t.volume)
                              .arg(t.marketGroup > 0 ? QString::number(t.marketGroup)
                                                     : QStringLiteral("NULL"));
    }
    // The counts come from the array sizes, so they follow the tables: 7 regions, 8 solar systems,
    // 5 stations, 13 celestials (8 + 5), 9 groups and 15 types.
    set.summary << QStringLiteral("%1 regions").arg(std::size(kRegions))
                << QStringLiteral("%1 solar systems").arg(std::size(kSystems))
                << QStringLiteral("%1 stations").arg(std::size(kStations))
                << QStringLiteral("%1 celestials").arg(std::size(kSystems) + std::size(kStations))
                << QStringLiteral("%1 groups").arg(std::size(kGroups))
                << QStringLiteral("%1 types").arg(std::size(kTypes));
    return set;
}
