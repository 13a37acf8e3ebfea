#pragma once

// Creates a database from the schema script of its backend and the script of Foxfetch's own
// tables, in one transaction, and fills it with the static-data set and the accounts and
// characters of a plan. An existing database is
// left alone unless `force` is given; it is then replaced in place: the tables of the schema are
// dropped and made anew in the setup's transaction (other tables stay), so the role needs no
// right to create databases and a failure leaves the old tables as they were. A failed setup
// leaves no half-made database behind.

#include <QString>
#include <QStringList>

#include "SetupPlan.h"

class DatabaseSetup {
public:
    // Foxfetch's own tables, one text for both backends, run after the desktop schema.
    static constexpr const char* kOwnSchema = "foxfetch.sql";

    struct Options {
        QString connection;  // ADO style, SQLite or PostgreSQL
        QString schemaDir;   // the folder of sqlite.sql, postgresql.sql and foxfetch.sql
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
    QString m_createdFile;      // SQLite: the file set up (created, or replaced in place)
    QString m_createdDatabase;  // PostgreSQL: the database set up
    bool m_replacing = false;   // an existing database replaced in place (--force)
    QString m_serverConnection;
    bool m_existed = false;
};
