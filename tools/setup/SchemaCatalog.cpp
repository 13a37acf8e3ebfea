/*
 * Works out which tables and indexes a schema script creates, and what kind of object a database
 * already holds under each name. ObjectsOf scans the script text with one regular expression. Read
 * fills a name-to-kind map from the database's own catalog with three queries, and kindOf looks
 * names up in that map. Each Read starts from an empty map, and until Read has run, kindOf gives
 * Missing for every name.
 */
#include "SchemaCatalog.h"

#include <QRegularExpression>

#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"

QList<SchemaCatalog::Object> SchemaCatalog::ObjectsOf(const QString& script) {
    // Example: "CREATE UNIQUE INDEX IF NOT EXISTS ix_a ON t" yields an index named ix_a on t.
    // Group 1 is set only for TABLE, and group 3 only when an ON clause follows the name.
    static const QRegularExpression create(
        QStringLiteral(
            "\\bCREATE\\s+(?:(TABLE)|(?:UNIQUE\\s+)?INDEX)\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?"
            "([A-Za-z_][A-Za-z0-9_]*)(?:\\s+ON\\s+([A-Za-z_][A-Za-z0-9_]*))?"),
        QRegularExpression::CaseInsensitiveOption);
    QList<Object> objects;
    for (auto it = create.globalMatch(script); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The table field is filled only for indexes.
        const bool table = !m.captured(1).isEmpty();
        objects << Object{table ? Kind::Table : Kind::Index, m.captured(2),
                          table ? QString() : m.captured(3)};
    }
    return objects;
}

// Missing falls through to the text after the switch.
QString SchemaCatalog::KindName(Kind kind) {
    switch (kind) {
        case Kind::Table:
            return QStringLiteral("table");
        case Kind::Index:
            return QStringLiteral("index");
        case Kind::Other:
            return QStringLiteral("view or other object");
        case Kind::Missing:
            break;
    }
    return QStringLiteral("nothing");
}

bool SchemaCatalog::Read(cDBConnection& db) {
    m_kinds.clear();
    // PostgreSQL is read from pg_class, limited to current_schema(): relkind 'r' and 'p' are
    // ordinary and partitioned tables, 'i' and 'I' indexes. Any other provider is read from
    // sqlite_master.
    if (db.provider() == cDBConnection::Provider::PostgreSQL) {
        const QString relations = QStringLiteral(
            "SELECT c.relname AS name FROM pg_class c INNER JOIN pg_namespace ns ON ns.oid = "
            "c.relnamespace WHERE ns.nspname = current_schema() AND c.relkind ");
        // Other kinds first: a table or index read later takes its own name's place.
        return readNames(db, relations + QStringLiteral("NOT IN ('r', 'p', 'i', 'I')"),
                         Kind::Other) &&
               readNames(db, relations + QStringLiteral("IN ('r', 'p')"), Kind::Table) &&
               readNames(db, relations + QStringLiteral("IN ('i', 'I')"), Kind::Index);
    }
    // The same order applies here: views, then tables, then indexes. The && chain stops at the
    // first failing query and leaves the map partly filled.
    return readNames(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'view'"),
                     Kind::Other) &&
           readNames(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"),
                     Kind::Table) &&
           readNames(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"),
                     Kind::Index);
}

SchemaCatalog::Kind SchemaCatalog::kindOf(const QString& name) const {
    // Names are stored in lower case, so "MyTable" and "mytable" are one entry. An unknown name
    // gives Missing.
    return m_kinds.value(name.toLower(), Kind::Missing);
}

bool SchemaCatalog::readNames(cDBConnection& db, const QString& sql, Kind kind) {
    // Success means the query added nothing to the connection's error list. An empty result
    // therefore still counts as success.
    const qsizetype errorsBefore = db.Errors().size();
    cDBRecordset rs = db.OpenRecordset(sql);
    for (; !rs.AtEnd(); rs.MoveNext()) {
        // insert overwrites an earlier kind stored under the same lower-case name. That is how a
        // table or index read later replaces an earlier kind.
        m_kinds.insert(rs.GetText(QStringLiteral("name")).toLower(), kind);
    }
    return db.Errors().size() == errorsBefore;
}
