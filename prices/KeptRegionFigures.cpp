/*
 * Keeps a small JSON record of the region and the sorted type ids in a cache row of public
 * character 0, under a route of its own, and reads it back to judge coverage. Covers compares the
 * record's region with the one asked and checks that every asked type is listed. Store writes the
 * record with the walk's snapshot as its Last-Modified. Forget overwrites it with a row that has
 * no body. Without a database holding the ESI tables, Covers answers false, and Store and Forget
 * report success without writing.
 */
#include "prices/KeptRegionFigures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "app/Clock.h"
#include "esi/EsiCache.h"
#include "esi/EsiTables.h"

namespace {

// Under the public character 0, beside the pages of the regions; no ESI route looks like it.
const QString kRoute = QStringLiteral("item-values:/markets/{region_id}/orders");

}  // namespace

KeptRegionFigures::KeptRegionFigures(cDBConnection* db)
    : m_db(db && EsiTables::Present(*db) ? db : nullptr) {}

bool KeptRegionFigures::Covers(std::int32_t regionID, const QSet<int>& types) {
    if (!m_db) {
        return false;
    }
    const std::optional<EsiCacheRow> row = EsiCache(*m_db).Load(0, kRoute);
    if (!row || row->body.isEmpty()) {
        return false;
    }
    const QJsonObject kept = QJsonDocument::fromJson(row->body).object();
    // A missing or non-numeric region reads as -1, so such a record matches no real region.
    if (kept.value(QLatin1String("region")).toInteger(-1) != regionID) {
        return false;
    }
    QSet<int> covered;
    for (const QJsonValue& typeID : kept.value(QLatin1String("types")).toArray()) {
        covered.insert(typeID.toInt());
    }
    // True when every asked type is in the record; an empty `types` is covered by any record of
    // the region.
    return covered.contains(types);
}

bool KeptRegionFigures::Store(std::int32_t regionID, const QList<std::int32_t>& types,
                              qint64 snapshot) {
    if (!m_db) {
        return true;
    }
    QList<std::int32_t> sorted = types;
    std::sort(sorted.begin(), sorted.end());
    QJsonArray list;
    for (const std::int32_t typeID : sorted) {
        list.append(typeID);
    }
    EsiCacheRow row;
    row.route = kRoute;
    row.lastModified = snapshot;
    row.body = QJsonDocument(QJsonObject{{QStringLiteral("region"), regionID},
                                         {QStringLiteral("types"), list}})
                   .toJson(QJsonDocument::Compact);
    return EsiCache(*m_db).Store(row, Clock::current().secsSinceEpoch());
}

bool KeptRegionFigures::Forget() {
    if (!m_db) {
        return true;
    }
    EsiCache cache(*m_db);
    const std::optional<EsiCacheRow> kept = cache.Load(0, kRoute);
    // With no record, or one already emptied, there is nothing to forget.
    if (!kept || kept->body.isEmpty()) {
        return true;
    }
    EsiCacheRow row;
    // A row with only the route: its empty body makes Covers answer false from now on.
    row.route = kRoute;
    return cache.Store(row, Clock::current().secsSinceEpoch());
}
