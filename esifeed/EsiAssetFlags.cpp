/*
 * Maps the location_flag names ESI sends to inventory flag numbers. The named flags and the
 * numbered slot runs are expanded into one hash the first time Number is called. A lookup matches
 * the whole name exactly, case included.
 */
#include "esifeed/EsiAssetFlags.h"

#include <QHash>
#include <QString>

namespace EsiAssetFlags {

namespace {

struct Flag {
    const char* name;
    int number;
};

// Numbered runs of slots: "HiSlot0" .. "HiSlot7" from the first number.
struct Slots {
    // A run's names are the prefix plus an index, numbered upward from first; count gives how many
    // names the run has.
    const char* prefix;
    int first;
    int count;
};

constexpr Flag kFlags[] = {
    {"AutoFit", 0},
    {"Wallet", 1},
    {"OfficeFolder", 2},
    {"Wardrobe", 3},
    {"Hangar", 4},
    {"Cargo", 5},
    {"Impounded", 6},
    {"Skill", 7},
    {"Reward", 8},
    {"AssetSafety", 36},
    {"Capsule", 56},
    {"Pilot", 57},
    {"SkillInTraining", 61},
    {"CorpDeliveries", 62},
    {"Locked", 63},
    {"Unlocked", 64},
    {"Bonus", 86},
    {"DroneBay", 87},
    {"Booster", 88},
    {"Implant", 89},
    {"ShipHangar", 90},
    {"ShipOffline", 91},
    {"SecondaryStorage", 122},
    {"SpecializedFuelBay", 133},
    {"SpecializedOreHold", 134},
    {"SpecializedGasHold", 135},
    {"SpecializedMineralHold", 136},
    {"SpecializedSalvageHold", 137},
    {"SpecializedShipHold", 138},
    {"SpecializedSmallShipHold", 139},
    {"SpecializedMediumShipHold", 140},
    {"SpecializedLargeShipHold", 141},
    {"SpecializedIndustrialShipHold", 142},
    {"SpecializedAmmoHold", 143},
    {"StructureActive", 144},
    {"StructureInactive", 145},
    {"JunkyardReprocessed", 146},
    {"JunkyardTrashed", 147},
    {"SpecializedCommandCenterHold", 148},
    {"SpecializedPlanetaryCommoditiesHold", 149},
    {"PlanetSurface", 150},
    {"SpecializedMaterialBay", 151},
    {"QuafeBay", 154},
    {"FleetHangar", 155},
    {"HiddenModifiers", 156},
    {"StructureOffline", 157},
    {"FighterBay", 158},
    {"StructureFuel", 172},
    {"Deliveries", 173},
    {"CrateLoot", 174},
    {"BoosterBay", 176},
    {"SubSystemBay", 177},
    {"FrigateEscapeBay", 179},
    {"StructureDeedBay", 180},
    {"SpecializedIceHold", 181},
    {"SpecializedAsteroidHold", 182},
    {"HangarAll", 1000},
};

// For example {"CorpSAG", 115, 7} yields CorpSAG1 to CorpSAG7 as 115 to 121, and {"FighterTube",
// 159, 5} yields FighterTube0 to FighterTube4 as 159 to 163.
constexpr Slots kSlots[] = {
    {"LoSlot", 11, 8},       {"MedSlot", 19, 8},      {"HiSlot", 27, 8},
    {"RigSlot", 92, 8},      {"CorpSAG", 115, 7},     {"SubSystemSlot", 125, 8},
    {"FighterTube", 159, 5}, {"ServiceSlot", 164, 8},
};

QHash<QString, int> makeTable() {
    QHash<QString, int> table;
    for (const Flag& flag : kFlags) {
        table.insert(QLatin1String(flag.name), flag.number);
    }
    for (const Slots& run : kSlots) {
        // The corporation's hangars count from 1, the slots from 0.
        const int firstIndex = QLatin1String(run.prefix) == QLatin1String("CorpSAG") ? 1 : 0;
        for (int i = 0; i < run.count; ++i) {
            // HiSlot with first 27, for example, gives HiSlot0 = 27 through HiSlot7 = 34.
            table.insert(QLatin1String(run.prefix) + QString::number(firstIndex + i),
                         run.first + i);
        }
    }
    return table;
}

}  // namespace

std::optional<int> Number(QStringView name) {
    // A function-local static, built once on the first call; C++ runs that initialization only
    // once, even with concurrent callers.
    static const QHash<QString, int> table = makeTable();
    const auto found = table.constFind(name.toString());
    // A name missing from the table, including one that differs only in case, gives nullopt.
    if (found == table.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

}  // namespace EsiAssetFlags
