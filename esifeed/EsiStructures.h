#pragma once

#include <QHash>
#include <QString>
#include <cstdint>

class EsiClient;

// Player-owned structures (ids from 1,000,000,000,000), which the desktop tables' station
// columns cannot hold: their stationID is -1. A structure the character may dock at is named
// by /universe/structures/{id} with its solar system and region; one it may not (403) gets the
// placeholder name and -1 for both, and is not asked again this cycle.
class EsiStructures {
public:
    static constexpr qint64 kFirstStructureID = 1000000000000LL;
    static constexpr std::int32_t kUnknown = -1;

    struct Structure {
        bool docking = false;  // the character may dock: the answer below is ESI's
        QString name;          // ESI's name, or PlaceholderName(id)
        std::int32_t solarSystemID = kUnknown;
        std::int32_t regionID = kUnknown;
    };

    explicit EsiStructures(EsiClient& client) : m_client(client) {}

    static bool IsStructure(qint64 locationID) { return locationID >= kFirstStructureID; }
    // "Structure 1035466617948 (no docking access)".
    static QString PlaceholderName(qint64 structureID);

    // The structure as `characterID` sees it. False, with the reason, when ESI could not be
    // asked (a limit, the downtime, a stop, a server failure): the feed fails rather than store
    // a placeholder for a structure it may dock at.
    bool Find(qint64 structureID, qint64 characterID, Structure* structure, QString* error);

private:
    EsiClient& m_client;
    // By character and structure: docking access is the character's.
    QHash<QPair<qint64, qint64>, Structure> m_known;
};
