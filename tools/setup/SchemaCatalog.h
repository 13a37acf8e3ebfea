#pragma once

// The tables and indexes a schema script creates, and what a database holds under their names:
// the setup tool adds only what is missing and refuses a name taken by an object of another
// kind (a view where a table belongs would silently take the place of the table, since
// "CREATE TABLE IF NOT EXISTS" skips any relation of that name).

#include <QHash>
#include <QList>
#include <QString>

class cDBConnection;

class SchemaCatalog {
public:
    enum class Kind { Missing, Table, Index, Other };
    struct Object {
        Kind kind = Kind::Table;
        QString name;   // as the script writes it
        QString table;  // an index: the table it is on
    };

    // The CREATE TABLE and CREATE INDEX statements of a script, in its order.
    static QList<Object> ObjectsOf(const QString& script);
    static QString KindName(Kind kind);

    // Reads the names of the database's objects (PostgreSQL: of the schema that unqualified
    // names resolve to). False on failure, with the cause in the connection's error list.
    bool Read(cDBConnection& db);
    // What the database holds under a name, regardless of its case.
    Kind kindOf(const QString& name) const;

private:
    bool readNames(cDBConnection& db, const QString& sql, Kind kind);

    QHash<QString, Kind> m_kinds;  // by lower-case name
};
