#pragma once

#include <QString>
#include <cstdint>
#include <optional>

class cDBConnection;

// The rows of foxfetch_tEsiStructure: what /universe/structures/{id} answered a character, kept
// until the row's Expires (the answer's own, or a day after a refusal). The table is an aid: a
// failed statement goes to the log and the structure is asked of ESI instead.
class EsiStructuresTable {
public:
    struct Row {
        bool refused = false;  // no docking access, or no such structure
        QString name;
        std::int32_t solarSystemID = -1;
        std::int32_t regionID = -1;
        qint64 expires = 0;  // seconds since 1970 UTC
    };

    explicit EsiStructuresTable(cDBConnection& db) : m_db(db) {}

    std::optional<Row> Load(qint64 characterID, qint64 structureID);
    // Replaces the row of the character and structure, checked at `now`.
    bool Store(qint64 characterID, qint64 structureID, const Row& row, qint64 now);

private:
    cDBConnection& m_db;
};
