#pragma once

// One compiled statement of a connection, shared by the connection's cache and the recordset
// that reads its rows. Internal to the database layer.

#include <QHash>
#include <QSqlQuery>
#include <QString>
#include <memory>

struct DBStatement {
    std::unique_ptr<QSqlQuery> query;  // empty once the connection is closed
    QString nativeSql;
    bool busy = false;  // a recordset is reading its rows
    // Field positions by name (as named and in lower case), learnt from the first result.
    QHash<QString, int> fields;
    QStringList fieldNames;
    bool fieldsKnown = false;

    void learnFields();
    // Ends the current result so the statement can run again.
    void release();
};
