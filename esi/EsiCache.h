#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class cDBConnection;

// One stored ESI answer: what the next request of the same route sends back (ETag) and when it
// may be sent at all (Expires). Public routes are kept under character 0.
struct EsiCacheRow {
    qint64 characterID = 0;
    QString route;  // path and query, page included
    QString etag;
    qint64 lastModified = 0;  // seconds since 1970 UTC; 0 when the answer gave none
    qint64 expires = 0;
    int pages = 0;
    QByteArray body;      // the JSON text as it came
    qint64 storedAt = 0;  // when the row was stored (read back by Load)
};

// The rows of foxfetch_tEsiCache. Failures of the database go to the log and answer as a miss
// (Load) or false; nothing here begins a transaction, so a store joins the caller's.
class EsiCache {
public:
    explicit EsiCache(cDBConnection& db) : m_db(db) {}

    std::optional<EsiCacheRow> Load(qint64 characterID, const QString& route);
    // Replaces the row of the key.
    bool Store(const EsiCacheRow& row, qint64 storedAt);
    // A 304 that carries a new Expires moves the row's.
    bool RenewExpires(qint64 characterID, const QString& route, qint64 expires);

private:
    bool finish(const char* operation, qsizetype errorsBefore);

    cDBConnection& m_db;
};
