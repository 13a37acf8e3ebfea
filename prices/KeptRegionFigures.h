#pragma once

#include <QList>
#include <QSet>
#include <cstdint>

class cDBConnection;

// What the item values of source 1 were last computed from when they came from ESI's region
// orders: the region and the types. It is kept in a row of the ESI cache beside the region's
// pages and stored in the transaction of the last part of the values, so that a walk whose
// pages all answered unchanged lets the values stand when they cover the types asked for. Any
// other writer of source 1 forgets it first.
class KeptRegionFigures {
public:
    // `db` (not owned): without it, or without the ESI tables, nothing is kept and nothing is
    // covered.
    explicit KeptRegionFigures(cDBConnection* db);

    // Whether the values stored now are those of `regionID`'s orders for every one of `types`.
    bool Covers(std::int32_t regionID, const QSet<int>& types);
    // Joins the caller's transaction; true when there was nothing to store.
    bool Store(std::int32_t regionID, const QList<std::int32_t>& types, qint64 snapshot);
    bool Forget();

private:
    cDBConnection* m_db;
};
