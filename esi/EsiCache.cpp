/*
 * Reads, replaces and renews rows of foxfetch_tEsiCache, keyed by character and route, each
 * through one prepared statement. Every method first notes how many errors the connection already
 * holds and ends in finish, which hands that mark and an "EsiCache:<operation>->" prefix to
 * EsiSettleDatabaseErrors; what that returns becomes the method's result. Load therefore gives an
 * empty optional on a database failure, the same as for a key with no row.
 */
#include "esi/EsiCache.h"

#include "app/db/cDBConnection.h"
#include "app/db/cDBPrepared.h"
#include "esi/EsiDatabaseErrors.h"

std::optional<EsiCacheRow> EsiCache::Load(qint64 characterID, const QString& route) {
    // The count of errors already on the connection, handed to finish as the mark after which this
    // call's own errors start.
    const qsizetype before = m_db.Errors().size();
    cDBPrepared select(m_db,
                       QStringLiteral("SELECT ETag, LastModified, Expires, Pages, Body, DateStored "
                                      "FROM foxfetch_tEsiCache "
                                      "WHERE CharacterID = ? AND Route = ?"));
    select.BindInt64(0, characterID);
    select.BindText(1, route);
    std::optional<EsiCacheRow> row;
    // A statement that fails or finds no row leaves row empty, which the caller sees as a miss.
    if (select.Execute() && !select.AtEnd()) {
        row.emplace();
        row->characterID = characterID;
        row->route = route;
        // NULL columns read back as empty or 0, so a row that Store wrote with a NULL ETag comes
        // back with an empty etag.
        row->etag = select.IsNull(0) ? QString() : select.GetText(0);
        row->lastModified = select.IsNull(1) ? 0 : select.GetInt64(1);
        row->expires = select.IsNull(2) ? 0 : select.GetInt64(2);
        row->pages = select.IsNull(3) ? 0 : static_cast<int>(select.GetInt64(3));
        // toByteArray copies the column's bytes, so resetting the statement below leaves the row's
        // body intact.
        row->body = select.IsNull(4) ? QByteArray() : select.GetUtf8(4).toByteArray();
        row->storedAt = select.IsNull(5) ? 0 : select.GetInt64(5);
    }
    select.Reset();
    // A row that was read but came with a database error is dropped: the caller gets a miss, never
    // a partial row.
    return finish("Load", before) ? row : std::nullopt;
}

bool EsiCache::Store(const EsiCacheRow& row, qint64 storedAt) {
    const qsizetype before = m_db.Errors().size();
    // One row a character and route, also when another program stores the same route at the
    // same time: the later write replaces the row.
    cDBPrepared upsert(
        m_db,
        QStringLiteral("INSERT INTO foxfetch_tEsiCache (CharacterID, Route, ETag, LastModified, "
                       "Expires, Pages, Body, DateStored) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON "
                       "CONFLICT (CharacterID, Route) DO UPDATE SET ETag = excluded.ETag, "
                       "LastModified = excluded.LastModified, Expires = excluded.Expires, "
                       "Pages = excluded.Pages, Body = excluded.Body, DateStored = "
                       "excluded.DateStored"));
    upsert.BindInt64(0, row.characterID);
    upsert.BindText(1, row.route);
    // An empty ETag is stored as NULL; Load turns it back into an empty string.
    if (row.etag.isEmpty()) {
        upsert.BindNull(2);
    } else {
        upsert.BindText(2, row.etag);
    }
    upsert.BindInt64(3, row.lastModified);
    upsert.BindInt64(4, row.expires);
    upsert.BindInt64(5, row.pages);
    // The body may be empty when the caller chose not to keep it (StoreCacheRow with keepBody
    // false); the row's ETag and Expires are still stored.
    upsert.BindUtf8(6, row.body);
    upsert.BindInt64(7, storedAt);
    // Execute's own result is not looked at: finish judges the call by the errors it left on the
    // connection.
    upsert.Execute();
    return finish("Store", before);
}

bool EsiCache::RenewExpires(qint64 characterID, const QString& route, qint64 expires) {
    const qsizetype before = m_db.Errors().size();
    cDBPrepared update(m_db, QStringLiteral("UPDATE foxfetch_tEsiCache SET Expires = ? "
                                            "WHERE CharacterID = ? AND Route = ?"));
    update.BindInt64(0, expires);
    update.BindInt64(1, characterID);
    update.BindText(2, route);
    // A key with no row updates nothing.
    update.Execute();
    return finish("RenewExpires", before);
}

// Builds the prefix from the operation, e.g. "EsiCache:Store->", and returns
// EsiSettleDatabaseErrors' verdict on the errors added since errorsBefore.
bool EsiCache::finish(const char* operation, qsizetype errorsBefore) {
    return EsiSettleDatabaseErrors(m_db, errorsBefore,
                                   QStringLiteral("EsiCache:%1->").arg(QLatin1String(operation)));
}
