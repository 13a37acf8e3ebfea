/*
 * Maps the XML API's numeric codes to ESI's strings and resolves ids to names for the ESI routes.
 * Small constant tables cover reference types, location flags, regions and structures, and each is
 * searched linearly. The name resolver tries the World's characters and corporations first, then
 * the static NPC, station, outpost, region and type data, and returns the first match. Structure
 * lookup and the docking rule read the same structure table.
 */
#include "EsiCatalogue.h"

#include "StaticData.h"

namespace eveapisim {

namespace {

// One number-to-name pair; the tables below hold string literals, so the names live for the whole
// program.
struct Named {
    int number;
    const char* name;
};

// The reference types the world writes, and their neighbours in the XML API's numbering.
constexpr Named kRefTypes[] = {
    {1, "player_trading"},
    {2, "market_transaction"},
    {10, "player_donation"},
    {13, "office_rental_fee"},
    {16, "bounty"},
    {17, "bounty_prize"},
    {19, "insurance"},
    {33, "agent_mission_reward"},
    {35, "cspa"},
    {37, "corporation_account_withdrawal"},
    {42, "market_escrow"},
    {46, "brokers_fee"},
    {54, "transaction_tax"},
    {56, "manufacturing"},
    {71, "contract_price"},
    {72, "contract_brokers_fee"},
    {73, "contract_sales_tax"},
    {85, "bounty_prizes"},
    {96, "planetary_import_tax"},
    {97, "planetary_export_tax"},
    {120, "industry_job_tax"},
};

constexpr Named kFlags[] = {
    {0, "AutoFit"},      {1, "Wallet"},       {2, "OfficeFolder"}, {4, "Hangar"},
    {5, "Cargo"},        {6, "Impounded"},    {36, "AssetSafety"}, {87, "DroneBay"},
    {90, "ShipHangar"},  {115, "CorpSAG1"},   {116, "CorpSAG2"},   {117, "CorpSAG3"},
    {118, "CorpSAG4"},   {119, "CorpSAG5"},   {120, "CorpSAG6"},   {121, "CorpSAG7"},
    {173, "Deliveries"}, {1000, "HangarAll"},
};

struct NamedRegion {
    int regionID;
    const char* name;
};
constexpr NamedRegion kRegions[] = {{10000002, "The Forge"},
                                    {10000043, "Domain"},
                                    {10000032, "Sinq Laison"},
                                    {10000030, "Heimatar"},
                                    {10000042, "Metropolis"}};

// These ids are above the int range, so ResolveEsiName never reaches them; only the first one
// admits public docking.
constexpr SimStructure kStructures[] = {
    {1035466617946LL, "Jita - Ledger Exchange", kOutsideCorporationID, 30000142, 35833, true},
    {1035466617947LL, "Amarr - Quiet Ledger Annex", World::kFirstCorporationID, 30002187, 35832,
     false},
    {1035466617948LL, "Hek - Northern Ampersand Yard", kOutsideCorporationID, 30002053, 35832,
     false},
};

// Linear scan that returns the first entry with the number, or nullptr; the callers turn nullptr
// into their own fallback string.
const char* Find(const Named* table, size_t size, int number) {
    for (size_t i = 0; i < size; ++i) {
        if (table[i].number == number) {
            return table[i].name;
        }
    }
    return nullptr;
}

}  // namespace

QString EsiRefType(int refTypeID) {
    const char* name = Find(kRefTypes, std::size(kRefTypes), refTypeID);
    return QLatin1String(name != nullptr ? name : "unknown");
}

QString EsiLocationFlag(int flag) {
    const char* name = Find(kFlags, std::size(kFlags), flag);
    return QLatin1String(name != nullptr ? name : "Unlocked");
}

QString EsiOrderRange(int range) {
    switch (range) {
        case -1:
            return QStringLiteral("station");
        case 0:
            return QStringLiteral("solarsystem");
        case 32767:
            return QStringLiteral("region");
        default:
            return QString::number(range);
    }
}

// Only the NPC station list is scanned; the first station with the id gives the region, and 0
// means no station matched.
int RegionOfStation(qint64 stationID) {
    for (const SimStation& station : Stations()) {
        if (station.stationID == stationID) {
            return station.regionID;
        }
    }
    return 0;
}

bool ResolveEsiName(const World& world, qint64 id, EsiName* out) {
    // The id is stored before any test, so out->id is set even when the call returns false.
    out->id = id;
    const auto found = [out](const QString& name, const char* category) {
        out->name = name;
        out->category = QLatin1String(category);
        return true;
    };
    // Rejects zero, negatives and anything beyond the int range, such as structure ids, so the
    // cast below cannot truncate.
    if (id <= 0 || id > 2147483647LL) {
        return false;
    }
    const int small = static_cast<int>(id);
    // The order of the checks decides the category: an id found in two tables gets the first one
    // tried, characters before corporations before NPCs and so on down to types.
    if (const SimCharacter* character = world.character(small)) {
        return found(character->name, "character");
    }
    if (const SimCorporation* corporation = world.corporation(small)) {
        return found(corporation->name, "corporation");
    }
    for (const SimNpc& client : Clients()) {
        if (client.id == small) {
            return found(QString::fromUtf8(client.name), "character");
        }
    }
    if (small == 3019315 || small == 3019342) {  // the mission agents of the journal
        return found(QString::fromUtf8(small == 3019315 ? "Kessel Varr" : "Ondrea Hallis"),
                     "character");
    }
    if (small == kConcordID) {
        return found(QString::fromUtf8(kConcordName), "corporation");
    }
    if (small == kCommerceCommissionID) {
        return found(QString::fromUtf8(kCommerceCommissionName), "corporation");
    }
    if (small == kOutsideCorporationID) {
        return found(QString::fromUtf8(kOutsideCorporationName), "corporation");
    }
    // A single pass matches either a station id or a station's solar system, so a system resolves
    // through the first station in it.
    for (const SimStation& station : Stations()) {
        if (station.stationID == small) {
            return found(QString::fromUtf8(station.name), "station");
        }
        if (station.solarSystemID == small) {
            return found(QString::fromUtf8(station.solarSystemName), "solar_system");
        }
    }
    for (const SimOutpost& outpost : Outposts()) {
        if (outpost.stationID == small) {
            return found(QString::fromUtf8(outpost.name), "station");
        }
    }
    for (const NamedRegion& region : kRegions) {
        if (region.regionID == small) {
            return found(QString::fromUtf8(region.name), "region");
        }
    }
    if (const SimType* type = FindType(small)) {
        return found(QString::fromUtf8(type->name), "inventory_type");
    }
    return false;
}

const SimStructure* FindStructure(qint64 structureID) {
    for (const SimStructure& structure : kStructures) {
        if (structure.structureID == structureID) {
            return &structure;
        }
    }
    return nullptr;
}

// A public structure admits any id, even one the world does not know; a private one needs a known
// character whose corporation owns it, e.g. members of the first corporation at the Amarr annex.
bool CanDock(const World& world, const SimStructure& structure, int characterID) {
    const SimCharacter* character = world.character(characterID);
    return structure.publicDocking ||
           (character != nullptr && character->corporationID == structure.ownerID);
}

}  // namespace eveapisim
