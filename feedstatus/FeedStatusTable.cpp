/*
 * Stores and reads foxfetch_tFeedStatus. Present checks for a real table, asking the PostgreSQL
 * catalog or sqlite_master depending on the provider. Record upserts one row for each character
 * and feed, and a failed step keeps what the last success stored. Load returns every row, ordered
 * by character and feed. Every function measures the connection's error list against its size at
 * entry. settle then turns any new errors into one masked line and clears the list only when it
 * started empty.
 */
#include "feedstatus/FeedStatusTable.h"

#include "app/Secrets.h"
#include "app/db/ConnectionString.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBPrepared.h"
#include "app/db/cDBRecordset.h"

namespace {

// The errors the connection gained since it held `before`, in one line; the list is left as it
// was before, so the caller's next statement starts clean.
bool settle(cDBConnection& db, qsizetype before, QString* error) {
    // For example, with an empty list at entry and two errors gained, the reason is the first line
    // of the second error and the list is emptied. With two errors at entry, the list is left
    // holding all four.
    const QList<DBError>& errors = db.Errors();
    if (errors.size() <= before) {
        return true;
    }
    if (error) {
        *error = MaskSecrets(errors.constLast().Description.trimmed().section(u'\n', 0, 0));
    }
    if (before == 0) {
        db.ClearErrors();
    }
    return false;
}

// For example, "  timeout\n  at step 3" is stored as "timeout".
QString oneLine(const QString& text) {
    return MaskSecrets(text.trimmed().section(u'\n', 0, 0).trimmed());
}

void bindOptional(cDBPrepared& statement, int index, const std::optional<qint64>& value) {
    if (value) {
        statement.BindInt64(index, *value);
    } else {
        statement.BindNull(index);
    }
}

// An empty text is stored as NULL, which Load reads back as an empty string.
void bindTextOrNull(cDBPrepared& statement, int index, const QString& value) {
    if (value.isEmpty()) {
        statement.BindNull(index);
    } else {
        statement.BindText(index, value);
    }
}

}  // namespace

namespace FeedStatusTable {

bool Present(cDBConnection& db) {
    // Only a real table counts: a view of the name would take no writes. PostgreSQL folds
    // unquoted names to lower case and looks in the schema unqualified names resolve to.
    const QString name = kName.toLower();
    // The name is lower-cased on both sides. On PostgreSQL, relkind 'r' and 'p' accept ordinary
    // and partitioned tables only.
    const QString sql =
        db.provider() == cDBConnection::Provider::PostgreSQL
            ? QStringLiteral(
                  "SELECT COUNT(*) AS RecCount FROM pg_class c INNER JOIN pg_namespace ns ON "
                  "ns.oid = c.relnamespace WHERE ns.nspname = current_schema() AND c.relkind IN "
                  "('r', 'p') AND c.relname = '%1'")
                  .arg(name)
            : QStringLiteral(
                  "SELECT COUNT(*) AS RecCount FROM sqlite_master WHERE type = 'table' AND "
                  "lower(name) = '%1'")
                  .arg(name);
    cDBRecordset rs = db.OpenRecordset(sql);
    // Only exactly one matching table counts as present; no row read gives false.
    return !rs.AtEnd() && rs.GetInt32(QStringLiteral("RecCount"), 0) == 1;
}

bool Record(cDBConnection& db, const FeedStatusRow& row, QString* error) {
    const qsizetype before = db.Errors().size();
    // One transaction unless the caller holds one: the row is either the old or the new.
    const bool own = !db.InTransaction() && db.BeginTrans();
    FeedStatusRow stored = row;
    stored.lastError = oneLine(row.lastError);
    {
        cDBPrepared select(db, QStringLiteral("SELECT LastSuccess, RowsStored, NextDue FROM "
                                              "foxfetch_tFeedStatus WHERE CharacterID = ? AND "
                                              "Feed = ?"));
        select.BindInt64(0, row.characterID);
        select.BindText(1, row.feed);
        // The old values are carried over only when a row exists and the new row has no
        // lastSuccess, which means the step failed. For example, after a success that stored 15
        // rows, a failure keeps 15 and the old NextDue, while LastAttempt and LastError become
        // new.
        if (select.Execute() && !select.AtEnd() && !row.lastSuccess) {
            // A failure leaves what the last success found.
            stored.lastSuccess =
                select.IsNull(0) ? std::nullopt : std::optional<qint64>(select.GetInt64(0));
            stored.rowsStored = select.IsNull(1) ? 0 : select.GetInt64(1);
            stored.nextDue =
                select.IsNull(2) ? std::nullopt : std::optional<qint64>(select.GetInt64(2));
        }
        select.Reset();
    }
    // The upsert is skipped when the select raised an error, so the row is never written from
    // half-read values. ON CONFLICT needs a unique key on (CharacterID, Feed).
    if (db.Errors().size() == before) {
        // One row a character and feed, also when another program records the same feed at
        // the same time: the later write replaces the row.
        cDBPrepared upsert(
            db, QStringLiteral("INSERT INTO foxfetch_tFeedStatus (CharacterID, Feed, LastAttempt, "
                               "LastSuccess, RowsStored, LastError, NextDue) VALUES (?, ?, ?, ?, "
                               "?, ?, ?) ON CONFLICT (CharacterID, Feed) DO UPDATE SET "
                               "LastAttempt = excluded.LastAttempt, LastSuccess = "
                               "excluded.LastSuccess, RowsStored = excluded.RowsStored, "
                               "LastError = excluded.LastError, NextDue = excluded.NextDue"));
        upsert.BindInt64(0, stored.characterID);
        upsert.BindText(1, stored.feed);
        upsert.BindInt64(2, stored.lastAttempt);
        bindOptional(upsert, 3, stored.lastSuccess);
        upsert.BindInt64(4, stored.rowsStored);
        bindTextOrNull(upsert, 5, stored.lastError);
        bindOptional(upsert, 6, stored.nextDue);
        upsert.Execute();
    }
    // The commit happens only when neither statement added an error; otherwise the transaction is
    // rolled back.
    if (own) {
        if (db.Errors().size() == before) {
            db.CommitTrans();
        } else {
            db.RollbackTrans();
        }
    }
    // settle reports the first line of the last error even after a rollback.
    return settle(db, before, error);
}

std::optional<QList<FeedStatusRow>> Load(cDBConnection& db, QString* error) {
    const qsizetype before = db.Errors().size();
    QList<FeedStatusRow> rows;
    cDBPrepared select(db, QStringLiteral("SELECT CharacterID, Feed, LastAttempt, LastSuccess, "
                                          "RowsStored, LastError, NextDue FROM "
                                          "foxfetch_tFeedStatus ORDER BY CharacterID, Feed"));
    if (select.Execute()) {
        // MoveNext returns whether a further row exists, and this drives the loop.
        for (bool more = !select.AtEnd(); more; more = select.MoveNext()) {
            FeedStatusRow row;
            row.characterID = select.GetInt64(0);
            row.feed = select.GetText(1);
            row.lastAttempt = select.IsNull(2) ? 0 : select.GetInt64(2);
            if (!select.IsNull(3)) {
                row.lastSuccess = select.GetInt64(3);
            }
            row.rowsStored = select.IsNull(4) ? 0 : select.GetInt64(4);
            row.lastError = select.IsNull(5) ? QString() : select.GetText(5);
            if (!select.IsNull(6)) {
                row.nextDue = select.GetInt64(6);
            }
            rows.append(row);
        }
    }
    select.Reset();
    // Any error discards the rows read so far, so the caller never receives a partial list.
    if (!settle(db, before, error)) {
        return std::nullopt;
    }
    return rows;
}

// The message ends with the command that adds the table to the named connection.
QString MissingTableMessage(const QString& connection) {
    return QStringLiteral("This database has no feed status table yet; add it with: ") +
           ConnectionString::UpgradeCommand(connection);
}

}  // namespace FeedStatusTable
