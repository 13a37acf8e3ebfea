#include "esi/EsiCache.h"

#include "app/db/cDBConnection.h"
#include "app/db/cDBPrepared.h"
#include "esi/EsiDatabaseErrors.h"

std::optional<EsiCacheRow> EsiCache::Load(qint64 characterID, const QString& route) {
    const qsizetype before = m_db.Errors().size();
    cDBPrepared select(m_db,
                       QStringLiteral("SELECT ETag, LastModified, Expires, Pages, Body, DateStored "
                                      "FROM foxfetch_tEsiCache "
                                      "WHERE CharacterID = ? AND Route = ?"));
    select.BindInt64(0, characterID);
    select.BindText(1, route);
    std::optional<EsiCacheRow> row;
    if (select.Execute() && !select.AtEnd()) {
        row.emplace();
        row->characterID = characterID;
        row->route = route;
        row->etag = select.IsNull(0) ? QString() : select.GetText(0);
        row->lastModified = select.IsNull(1) ? 0 : select.GetInt64(1);
        row->expires = select.IsNull(2) ? 0 : select.GetInt64(2);
        row->pages = select.IsNull(3) ? 0 : static_cast<int>(select.GetInt64(3));
        row->body = select.IsNull(4) ? QByteArray() : select.GetUtf8(4).toByteArray();
        row->storedAt = select.IsNull(5) ? 0 : select.GetInt64(5);
    }
    select.Reset();
    return finish("Load", before) ? row : std::nullopt;
}

bool EsiCache::Store(const EsiCacheRow& row, qint64 storedAt) {
    const qsizetype before = m_db.Errors().size();
    cDBPrepared remove(
        m_db, QStringLiteral("DELETE FROM foxfetch_tEsiCache WHERE CharacterID = ? AND Route = ?"));
    remove.BindInt64(0, row.characterID);
    remove.BindText(1, row.route);
    if (remove.Execute()) {
        cDBPrepared insert(m_db, QStringLiteral("INSERT INTO foxfetch_tEsiCache (CharacterID, "
                                                "Route, ETag, LastModified, Expires, Pages, Body, "
                                                "DateStored) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        insert.BindInt64(0, row.characterID);
        insert.BindText(1, row.route);
        if (row.etag.isEmpty()) {
            insert.BindNull(2);
        } else {
            insert.BindText(2, row.etag);
        }
        insert.BindInt64(3, row.lastModified);
        insert.BindInt64(4, row.expires);
        insert.BindInt64(5, row.pages);
        insert.BindUtf8(6, row.body);
        insert.BindInt64(7, storedAt);
        insert.Execute();
    }
    return finish("Store", before);
}

bool EsiCache::RenewExpires(qint64 characterID, const QString& route, qint64 expires) {
    const qsizetype before = m_db.Errors().size();
    cDBPrepared update(m_db, QStringLiteral("UPDATE foxfetch_tEsiCache SET Expires = ? "
                                            "WHERE CharacterID = ? AND Route = ?"));
    update.BindInt64(0, expires);
    update.BindInt64(1, characterID);
    update.BindText(2, route);
    update.Execute();
    return finish("RenewExpires", before);
}

bool EsiCache::finish(const char* operation, qsizetype errorsBefore) {
    return EsiSettleDatabaseErrors(m_db, errorsBefore,
                                   QStringLiteral("EsiCache:%1->").arg(QLatin1String(operation)));
}
