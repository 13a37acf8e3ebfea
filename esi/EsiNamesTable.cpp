/*
 * Keeps name lookups in foxfetch_tEsiName between runs. Load reads rows through IN lists of up to
 * kReadBatch ids. It keeps a row with a name while it is younger than kKeepNameSeconds, and a row
 * with a null name (an id ESI could not name) while it is younger than kKeepUnknownSeconds. Store
 * upserts up to kWriteBatch rows a statement, writing null name and category for ids the map
 * lacks. Both count the connection's errors first and hand that count to EsiSettleDatabaseErrors.
 */
#include "esi/EsiNamesTable.h"

#include <QStringList>

#include "app/db/cDBConnection.h"
#include "app/db/cDBPrepared.h"
#include "esi/EsiDatabaseErrors.h"

namespace {

// "?, ?, ?" for `count` values, or "(?, ?, ?, ?), (...)" for rows of `width` values.
QString placeholders(qsizetype count, int width = 1) {
    // Width 4 gives "(?, ?, ?, ?)" per row, so count 2 yields "(?, ?, ?, ?), (?, ?, ?, ?)".
    const QString one = width == 1
                            ? QStringLiteral("?")
                            : u'(' + QStringList(width, QStringLiteral("?")).join(u", ") + u')';
    return QStringList(count, one).join(QStringLiteral(", "));
}

}  // namespace

void EsiNamesTable::Load(const QList<qint64>& ids, qint64 now, QHash<qint64, EsiNames::Name>* names,
                         QSet<qint64>* unknown) {
    const qsizetype before = m_db.Errors().size();
    for (qsizetype first = 0; first < ids.size(); first += kReadBatch) {
        const QList<qint64> batch = ids.mid(first, kReadBatch);
        cDBPrepared select(m_db, QStringLiteral("SELECT ID, Name, Category, DateStored FROM "
                                                "foxfetch_tEsiName WHERE ID IN (") +
                                     placeholders(batch.size()) + u')');
        for (qsizetype i = 0; i < batch.size(); ++i) {
            select.BindInt64(static_cast<int>(i), batch[i]);
        }
        if (!select.Execute()) {
            // A failed SELECT skips the remaining batches, and their ids land in neither output.
            break;
        }
        for (; !select.AtEnd(); select.MoveNext()) {
            const qint64 id = select.GetInt64(0);
            // A null DateStored counts as 0, which is older than either keep time for any
            // present-day `now`.
            const qint64 stored = select.IsNull(3) ? 0 : select.GetInt64(3);
            if (select.IsNull(1)) {
                // Example: a null-name row stored 1000 s ago stays unknown (1000 < 86400). A name
                // stored 31 days ago (2678400 s) is past 2592000 s and is left out.
                if (now - stored < kKeepUnknownSeconds) {
                    unknown->insert(id);
                }
            } else if (now - stored < kKeepNameSeconds) {
                names->insert(
                    id, {select.GetText(1), select.IsNull(2) ? QString() : select.GetText(2)});
            }
        }
        select.Reset();
    }
    EsiSettleDatabaseErrors(m_db, before, QStringLiteral("EsiNamesTable:Load->"));
}

bool EsiNamesTable::Store(const QList<qint64>& ids, const QHash<qint64, EsiNames::Name>& names,
                          qint64 now) {
    const qsizetype before = m_db.Errors().size();
    for (qsizetype first = 0; first < ids.size(); first += kWriteBatch) {
        const QList<qint64> batch = ids.mid(first, kWriteBatch);
        // Another program naming the same ids at the same time: the later write stands.
        cDBPrepared upsert(
            m_db, QStringLiteral("INSERT INTO foxfetch_tEsiName (ID, Name, Category, DateStored) "
                                 "VALUES ") +
                      placeholders(batch.size(), 4) +
                      QStringLiteral(" ON CONFLICT (ID) DO UPDATE SET Name = excluded.Name, "
                                     "Category = excluded.Category, DateStored = "
                                     "excluded.DateStored"));
        // `at` runs across all rows: row r binds positions 4r to 4r+3, in the order ID, Name,
        // Category, DateStored.
        int at = 0;
        for (const qint64 id : batch) {
            upsert.BindInt64(at++, id);
            const auto named = names.constFind(id);
            // An id missing from `names` gets null Name and Category, which Load reads back as an
            // id ESI could not name.
            if (named == names.constEnd()) {
                upsert.BindNull(at++);
                upsert.BindNull(at++);
            } else {
                upsert.BindText(at++, named->name);
                upsert.BindText(at++, named->category);
            }
            upsert.BindInt64(at++, now);
        }
        if (!upsert.Execute()) {
            break;
        }
    }
    return EsiSettleDatabaseErrors(m_db, before, QStringLiteral("EsiNamesTable:Store->"));
}
