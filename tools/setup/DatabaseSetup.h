#pragma once

// Creates a database from the schema script of its backend, in one transaction, and fills it
// with the static-data set and the accounts and characters of a plan. An existing database is
// left alone unless `force` is given; a failed setup leaves no half-made database behind.

#include <QString>
#include <QStringList>

#include "SetupPlan.h"

class DatabaseSetup {
public:
    struct Options {
        QString connection;  // ADO style, SQLite or PostgreSQL
        QString schemaDir;   // the folder of sqlite.sql and postgresql.sql
        bool force = false;
        bool showVCodes = false;
    };

    // 0 on success; 1 a failure; 3 an existing database that was not to be touched. What was
    // created, or why not, is in Report().
    int Run(const Options& options, const SetupPlan& plan);
    const QStringList& Report() const { return m_report; }

private:
    bool prepareSQLite(const QString& file, bool force);
    bool preparePostgreSQL(const QString& connection, bool force);
    void discard();
    bool fill(class cDBConnection& db, const SetupPlan& plan, bool showVCodes);

    QStringList m_report;
    QString m_createdFile;
    QString m_createdDatabase;
    QString m_serverConnection;
    bool m_existed = false;
};
