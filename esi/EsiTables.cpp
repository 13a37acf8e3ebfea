#include "esi/EsiTables.h"

#include <QStringList>

#include "app/db/ConnectionString.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"

namespace {

const QStringList& ourTables() {
    static const QStringList tables{EsiTables::kTokens,     EsiTables::kCache,
                                    EsiTables::kRouteState, EsiTables::kJournalRefTypes,
                                    EsiTables::kStructures, EsiTables::kNames};
    return tables;
}

// The names as each catalog holds them: SQLite keeps the case of the CREATE statement and
// compares without it; PostgreSQL folds unquoted names to lower case.
QString ourTablesInLowerCase() {
    QStringList quoted;
    for (const QString& table : ourTables()) {
        quoted << u'\'' + table.toLower() + u'\'';
    }
    return u'(' + quoted.join(QStringLiteral(", ")) + u')';
}

}  // namespace

namespace EsiTables {

bool Present(cDBConnection& db) {
    // Only real tables count: a view of one of the names would take no writes. PostgreSQL
    // looks in the schema that unqualified names resolve to, where the setup tool creates them.
    const QString sql =
        db.provider() == cDBConnection::Provider::PostgreSQL
            ? QStringLiteral(
                  "SELECT COUNT(*) AS RecCount FROM pg_class c INNER JOIN pg_namespace ns ON "
                  "ns.oid = c.relnamespace WHERE ns.nspname = current_schema() AND c.relkind IN "
                  "('r', 'p') AND c.relname IN ") +
                  ourTablesInLowerCase()
            : QStringLiteral(
                  "SELECT COUNT(*) AS RecCount FROM sqlite_master WHERE type = 'table' AND "
                  "lower(name) IN ") +
                  ourTablesInLowerCase();
    cDBRecordset rs = db.OpenRecordset(sql);
    return !rs.AtEnd() && rs.GetInt32(QStringLiteral("RecCount"), 0) == ourTables().size();
}

QString MissingTablesMessage(const QString& connection) {
    return QStringLiteral("This database has no ESI tables yet; add them with: ") +
           ConnectionString::UpgradeCommand(connection);
}

}  // namespace EsiTables
