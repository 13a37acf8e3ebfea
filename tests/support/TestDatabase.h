#pragma once

// Fresh databases with the schema for the tests: a SQLite file in a temporary folder, or, when
// FOXFETCH_TEST_PG holds a connection string to a PostgreSQL server, a database of a unique name
// created on that server and dropped at the end. DatabaseTest runs a suite on both backends;
// the PostgreSQL cases skip visibly, with the reason, when no server is configured.

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "app/db/cDBConnection.h"

class TestDatabase {
public:
    enum class Backend { SQLite, PostgreSQL };
    static QString BackendName(Backend backend);

    explicit TestDatabase(Backend backend);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    Backend backend() const { return m_backend; }
    // Non-empty when the backend is not available in this run (the database was not created).
    QString skipReason() const { return m_skipReason; }
    // Non-empty when creating the database failed.
    QString error() const { return m_error; }
    bool ok() const { return m_skipReason.isEmpty() && m_error.isEmpty(); }

    // The connection string of the database, for a second connection or the application.
    QString connectionString() const { return m_connectionString; }
    // An open connection to the database.
    cDBConnection& connection() { return *m_connection; }

    // The text of a schema script of the repository.
    static QString SchemaScript(Backend backend);
    // Loads a schema script into an open connection, in one transaction.
    static bool LoadSchema(cDBConnection& db, const QString& script, QString* error);
    // The script of Foxfetch's own tables (one text for both backends).
    static QString OwnSchemaScript();
    // Adds Foxfetch's own tables to the database, as the setup tool's upgrade does. A fresh
    // test database has only the desktop product's tables.
    bool AddOwnTables(QString* error);

private:
    bool createSQLite();
    bool createPostgreSQL(const QString& serverConnection);

    Backend m_backend;
    QString m_skipReason;
    QString m_error;
    QString m_connectionString;
    QString m_serverConnection;  // PostgreSQL: the server's "postgres" database
    QString m_pgDatabase;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<cDBConnection> m_connection;
};

// The errors of a connection as one text, for assertion messages.
QString ErrorText(const cDBConnection& db);

// Makes every commit on `db` that follows an insert into `table` fail, as a database refusing the
// commit would (a check deferred to the commit), until AllowCommits. The statements before the
// commit succeed. Empty text on success, else the reason.
QString RefuseCommitsAfterInsert(cDBConnection& db, const QString& table);
QString AllowCommits(cDBConnection& db, const QString& table);
// Makes the database refuse (raise on) every insert into `table` of a row whose typeID is
// `typeID`, as a check of its own would. Empty text on success, else the reason.
QString RefuseRowsOfType(cDBConnection& db, const QString& table, int typeID);

class DatabaseTest : public ::testing::TestWithParam<TestDatabase::Backend> {
protected:
    void SetUp() override;
    void TearDown() override;
    cDBConnection& db() { return m_database->connection(); }
    TestDatabase& database() { return *m_database; }
    bool isPostgreSQL() const { return GetParam() == TestDatabase::Backend::PostgreSQL; }

private:
    std::unique_ptr<TestDatabase> m_database;
};

std::string DatabaseTestName(const ::testing::TestParamInfo<TestDatabase::Backend>& info);

// Runs the TEST_P cases of a DatabaseTest suite on SQLite and on PostgreSQL.
#define FOXFETCH_ON_BOTH_BACKENDS(Suite)                                                     \
    INSTANTIATE_TEST_SUITE_P(                                                                \
        Backends, Suite,                                                                     \
        ::testing::Values(TestDatabase::Backend::SQLite, TestDatabase::Backend::PostgreSQL), \
        DatabaseTestName)
