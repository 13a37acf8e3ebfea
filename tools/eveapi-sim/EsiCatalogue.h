#pragma once

#include <QString>

#include "World.h"

// The strings ESI writes where the XML API wrote numbers, and what /universe/names and the
// station and structure routes resolve.
namespace eveapisim {

// ref_type of a journal row ("market_transaction" for 2); "unknown" for a number without one.
QString EsiRefType(int refTypeID);
// location_flag of an asset ("Hangar" for 4, "CorpSAG2" for 116); "Unlocked" when unknown.
QString EsiLocationFlag(int flag);
// range of an order: "station" (-1), "solarsystem" (0), "region" (32767), else the number.
QString EsiOrderRange(int range);
// The region of an NPC station or outpost; 0 when unknown.
int RegionOfStation(qint64 stationID);

struct EsiName {
    qint64 id = 0;
    QString name;
    QString category;  // character, corporation, station, solar_system, region, inventory_type
};
// What /universe/names answers for an id, with the same names the XML documents carry.
bool ResolveEsiName(const World& world, qint64 id, EsiName* out);

// Upwell structures known to the simulator (ids beyond 10^12). Docking: a public structure
// admits everyone; a private one only members of its owner corporation.
struct SimStructure {
    qint64 structureID;
    const char* name;
    int ownerID;
    int solarSystemID;
    int typeID;
    bool publicDocking;
};
const SimStructure* FindStructure(qint64 structureID);
bool CanDock(const World& world, const SimStructure& structure, int characterID);

}  // namespace eveapisim
