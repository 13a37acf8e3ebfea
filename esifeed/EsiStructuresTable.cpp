/*
 * Reads and writes the per-character structure rows of foxfetch_tEsiStructure. Each method first
 * notes the connection's error count, and EsiSettleDatabaseErrors then judges only the errors
 * raised after that, so errors that came earlier do not fail the call.
 */
#include "esifeed/EsiStructuresTable.h"

#include "app/db/cDBConnection.h"
#include "app/db/cDBPrepared.h"
#include "esi/EsiDatabaseErrors.h"

std::optional<EsiStructuresTable::Row> EsiStructuresTable::Load(qint64 characterID,
                                                                qint64 structureID) {
    const qsizetype before = m_db.Errors().size();
    cDBPrepared select(m_db, QStringLiteral("SELECT Refused, Name, SolarSystemID, RegionID, "
                                            "Expires FROM foxfetch_tEsiStructure WHERE "
                                            "CharacterID = ? AND StructureID = ?"));
    select.BindInt64(0, characterID);
    select.BindInt64(1, structureID);
    std::optional<Row> row;
    // When no row matches, the result stays empty, and Find treats that like an expired row.
    if (select.Execute() && !select.AtEnd()) {
        row.emplace();
        row->refused = select.GetInt64(0) != 0;
        // A NULL name or id reads as an empty string or -1, the same values a refused row and an
        // unknown place carry.
        row->name = select.IsNull(1) ? QString() : select.GetText(1);
        row->solarSystemID = select.IsNull(2) ? -1 : static_cast<std::int32_t>(select.GetInt64(2));
        row->regionID = select.IsNull(3) ? -1 : static_cast<std::int32_t>(select.GetInt64(3));
        row->expires = select.GetInt64(4);
    }
    select.Reset();
    // A new database error turns even a row that was found into nothing, so the caller asks ESI
    // instead of relying on a read that failed.
    return EsiSettleDatabaseErrors(m_db, before, QStringLiteral("EsiStructuresTable:Load->"))
               ? row
               : std::nullopt;
}

bool EsiStructuresTable::Store(qint64 characterID, qint64 structureID, const Row& row, qint64 now) {
    const qsizetype before = m_db.Errors().size();
    // Insert-or-update on the (CharacterID, StructureID) key: a later answer for the same pair
    // overwrites every field, DateChecked included.
    cDBPrepared upsert(
        m_db,
        QStringLiteral("INSERT INTO foxfetch_tEsiStructure (CharacterID, StructureID, Refused, "
                       "Name, SolarSystemID, RegionID, Expires, DateChecked) VALUES (?, ?, ?, ?, "
                       "?, ?, ?, ?) ON CONFLICT (CharacterID, StructureID) DO UPDATE SET Refused "
                       "= excluded.Refused, Name = excluded.Name, SolarSystemID = "
                       "excluded.SolarSystemID, RegionID = excluded.RegionID, Expires = "
                       "excluded.Expires, DateChecked = excluded.DateChecked"));
    upsert.BindInt64(0, characterID);
    upsert.BindInt64(1, structureID);
    upsert.BindInt64(2, row.refused ? 1 : 0);
    // A refusal stores no name; Load reads it back as an empty string.
    if (row.refused) {
        upsert.BindNull(3);
    } else {
        upsert.BindText(3, row.name);
    }
    upsert.BindInt64(4, row.solarSystemID);
    upsert.BindInt64(5, row.regionID);
    upsert.BindInt64(6, row.expires);
    upsert.BindInt64(7, now);
    upsert.Execute();
    // Success is judged by the errors logged since `before`, not by the result of Execute.
    return EsiSettleDatabaseErrors(m_db, before, QStringLiteral("EsiStructuresTable:Store->"));
}
