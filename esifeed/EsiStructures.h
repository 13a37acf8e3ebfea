#pragma once

#include <QHash>
#include <QString>
#include <cstdint>

class EsiClient;

// Player-owned structures (ids from 1,000,000,000,000), which the desktop tables' station
// columns cannot hold: their stationID is -1. A structure the character may dock at is named
// by /universe/structures/{id} with its solar system and region; one it may not (403, or 404
// for a structure gone) gets the placeholder name and -1 for both. Each character asks about a
// structure once a cycle; foxfetch_tEsiStructure keeps an answer until its Expires and a
// refusal for a day, since every refusal spends ESI's error limit.
class EsiStructures {
public:
    static constexpr qint64 kFirstStructureID = 1000000000000LL;
    // Structure ids lie from 1.0e12 to about 1.05e12 today: an id at or beyond this bound (ESI's
    // "other" locations near 9.0e18, say) is no structure and is never asked about.
    static constexpr qint64 kStructureIDsEnd = 1100000000000LL;
    static constexpr std::int32_t kUnknown = -1;
    // A refusal is asked again after a day.
    static constexpr qint64 kKeepRefusalSeconds = 86400;
    // Lookups of structures not known stop while the error limit's remainder last seen is at or
    // below this: structures without docking access spend that limit, which every route of
    // every character shares.
    static constexpr int kErrorReserve = 90;

    struct Structure {
        bool docking = false;  // the character may dock: the answer below is ESI's
        // Not asked: the error limit stood at its reserve. The placeholder stands in this cycle
        // only, and nothing is remembered.
        bool deferred = false;
        QString name;  // ESI's name, or PlaceholderName(id)
        std::int32_t solarSystemID = kUnknown;
        std::int32_t regionID = kUnknown;
    };

    explicit EsiStructures(EsiClient& client) : m_client(client) {}

    // Beyond what a station column holds.
    static bool IsStructure(qint64 locationID) { return locationID >= kFirstStructureID; }
    // Within the ids structures use: worth asking about.
    static bool MayBeStructure(qint64 locationID) {
        return locationID >= kFirstStructureID && locationID < kStructureIDsEnd;
    }
    // "Structure 1035466617948 (no docking access)".
    static QString PlaceholderName(qint64 structureID);
    // The feed's warning for `count` structures the error limit's reserve held back.
    static QString DeferredWarning(qsizetype count);

    // The structure as `characterID` sees it; an id that cannot be a structure gets the
    // placeholder without a request. False, with the reason, when ESI could not be asked (a
    // limit, the downtime, a stop, a server failure): the feed fails rather than store a
    // placeholder for a structure it may dock at.
    bool Find(qint64 structureID, qint64 characterID, Structure* structure, QString* error);

private:
    bool ask(qint64 structureID, qint64 characterID, qint64 now, Structure* found, QString* error);

    EsiClient& m_client;
    // By character and structure: docking access is the character's.
    QHash<QPair<qint64, qint64>, Structure> m_known;
};
