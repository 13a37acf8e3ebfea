#pragma once

#include <QHash>
#include <QList>
#include <QSet>

#include "esi/EsiNames.h"

class cDBConnection;

// The names /universe/names gave, kept in foxfetch_tEsiName so that a later cycle or run asks
// only for ids it has not met: a name is kept 30 days, an id ESI could not name a day (each such
// refusal splits a batch and spends ESI's error limit). Ids go in and out a statement per few
// hundred, never one by one: a journal of many characters names thousands of parties. The table
// is an aid: a failed statement goes to the log and the ids are asked of ESI instead.
class EsiNamesTable {
public:
    static constexpr qint64 kKeepNameSeconds = 30LL * 86400;
    static constexpr qint64 kKeepUnknownSeconds = 86400;
    // Ids a statement reads, and rows a statement writes (four values each).
    static constexpr int kReadBatch = 500;
    static constexpr int kWriteBatch = 200;

    explicit EsiNamesTable(cDBConnection& db) : m_db(db) {}

    // The rows of `ids` still kept at `now`: names into `names`, ids ESI could not name into
    // `unknown`.
    void Load(const QList<qint64>& ids, qint64 now, QHash<qint64, EsiNames::Name>* names,
              QSet<qint64>* unknown);
    // Keeps `ids` as of `now`: the name `names` holds for one, or, for an id it lacks, that
    // ESI could not name it. Every id once.
    bool Store(const QList<qint64>& ids, const QHash<qint64, EsiNames::Name>& names, qint64 now);

private:
    cDBConnection& m_db;
};
