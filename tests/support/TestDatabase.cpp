/*
 * Creates and tears down a database for each test: SQLite in a temporary file, or a database with
 * a generated name on a PostgreSQL server. The PostgreSQL database is created through an admin
 * connection and dropped by the destructor. Both paths open the connection the test uses and load
 * the repository's schema script in one transaction. Failures are recorded as error text rather
 * than thrown, and a missing server becomes a skip reason. Free helpers install triggers that make
 * inserts or commits fail, through raw Qt Sql statements, and DatabaseTest holds one TestDatabase
 * per case and skips or asserts in SetUp.
 */
#include "tests/support/TestDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>

namespace {

// Shared by the whole process, so databases created in one process get distinct names; atomic so
// concurrent creation still takes distinct values.
std::atomic<int> gDatabaseCounter{0};

// The connection string with its Database key replaced.
QString withDatabase(const QString& connection, const QString& database) {
    QString result = connection;
    // Matches a Database key at the start or after a semicolon, in any case, up to the next
    // semicolon; \1 keeps that boundary. E.g. "Host=h;database=postgres;User=u" with "t1" becomes
    // "Host=h;Database=t1;User=u", while a string without the key gets ";Database=t1" appended.
    static const QRegularExpression key(QStringLiteral("(^|;)\\s*database\\s*=[^;]*"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (result.contains(key)) {
        result.replace(key, QStringLiteral("\\1Database=") + database);
    } else {
        result += QStringLiteral(";Database=") + database;
    }
    return result;
}

}  // namespace

QString TestDatabase::BackendName(Backend backend) {
    return backend == Backend::SQLite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
}

QString ErrorText(const cDBConnection& db) {
    QStringList lines;
    for (const DBError& e : db.Errors()) {
        // Each error becomes "number, source, description", and the errors are joined with "; ".
        lines << QStringLiteral("%1, %2, %3").arg(e.Number).arg(e.Source, e.Description);
    }
    return lines.join(QStringLiteral("; "));
}

namespace {

// Runs raw statements on the connection's Qt Sql handle (trigger bodies hold semicolons, which
// the connection's script splitter would cut).
QString runRaw(cDBConnection& db, const QStringList& statements) {
    // Passing false fetches the connection already opened under that name without opening it
    // again, so the statements run on the cDBConnection's own handle.
    QSqlDatabase handle = QSqlDatabase::database(db.ConnectionName(), false);
    for (const QString& statement : statements) {
        QSqlQuery query(handle);
        // Stops at the first failing statement and returns it with the driver's message.
        if (!query.exec(statement)) {
            return statement + QStringLiteral(": ") + query.lastError().text();
        }
    }
    return QString();
}

}  // namespace

QString RefuseCommitsAfterInsert(cDBConnection& db, const QString& table) {
    if (db.provider() == cDBConnection::Provider::SQLite) {
        // A foreign key deferred to the commit, broken by every insert into the table.
        return runRaw(
            db, {QStringLiteral("PRAGMA foreign_keys = ON"),
                 QStringLiteral("CREATE TABLE test_refusal_key (id INTEGER PRIMARY KEY)"),
                 QStringLiteral("CREATE TABLE test_refusal (keyID INTEGER REFERENCES "
                                "test_refusal_key (id) DEFERRABLE INITIALLY DEFERRED)"),
                 QStringLiteral("CREATE TRIGGER test_refuse_commit AFTER INSERT ON ") + table +
                     QStringLiteral(" BEGIN INSERT INTO test_refusal (keyID) VALUES "
                                    "(1); END")});
    }
    // On PostgreSQL a constraint trigger deferred to the commit raises from its function, so the
    // insert itself succeeds and the commit fails.
    return runRaw(db, {QStringLiteral("CREATE FUNCTION test_refuse_commit() RETURNS trigger "
                                      "LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'commit "
                                      "refused by the test'; END $$"),
                       QStringLiteral("CREATE CONSTRAINT TRIGGER test_refuse_commit AFTER INSERT "
                                      "ON ") +
                           table +
                           QStringLiteral(" DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE "
                                          "FUNCTION test_refuse_commit()")});
}

QString RefuseRowsOfType(cDBConnection& db, const QString& table, int typeID) {
    if (db.provider() == cDBConnection::Provider::SQLite) {
        // The BEFORE INSERT trigger aborts only rows whose typeID equals the given one: with 34, a
        // row of 34 is refused and a row of 35 goes in.
        return runRaw(db, {QStringLiteral("CREATE TRIGGER test_refuse_type BEFORE INSERT ON %1 "
                                          "WHEN NEW.typeID = %2 BEGIN SELECT RAISE(ABORT, "
                                          "'row refused by the test'); END")
                               .arg(table)
                               .arg(typeID)});
    }
    // The function returns NEW so that rows of other types are still inserted; a BEFORE row
    // trigger returning NULL would skip them without an error.
    return runRaw(db, {QStringLiteral("CREATE FUNCTION test_refuse_type() RETURNS trigger "
                                      "LANGUAGE plpgsql AS $$ BEGIN IF NEW.typeID = %1 THEN "
                                      "RAISE EXCEPTION 'row refused by the test'; END IF; "
                                      "RETURN NEW; END $$")
                           .arg(typeID),
                       QStringLiteral("CREATE TRIGGER test_refuse_type BEFORE INSERT ON %1 FOR "
                                      "EACH ROW EXECUTE FUNCTION test_refuse_type()")
                           .arg(table)});
}

// Drops what RefuseCommitsAfterInsert created, each trigger before what it depends on, and on
// SQLite turns foreign key checks back off.
QString AllowCommits(cDBConnection& db, const QString& table) {
    if (db.provider() == cDBConnection::Provider::SQLite) {
        return runRaw(db, {QStringLiteral("DROP TRIGGER test_refuse_commit"),
                           QStringLiteral("DROP TABLE test_refusal"),
                           QStringLiteral("DROP TABLE test_refusal_key"),
                           QStringLiteral("PRAGMA foreign_keys = OFF")});
    }
    return runRaw(db, {QStringLiteral("DROP TRIGGER test_refuse_commit ON ") + table,
                       QStringLiteral("DROP FUNCTION test_refuse_commit()")});
}

TestDatabase::TestDatabase(Backend backend) : m_backend(backend) {
    // The connection object exists even when creation is skipped or fails, so the destructor and
    // connection() can use it.
    m_connection = std::make_unique<cDBConnection>();
    if (backend == Backend::SQLite) {
        createSQLite();
        return;
    }
    const QString server = qEnvironmentVariable("FOXFETCH_TEST_PG");
    // Without the variable no database is created and only the skip reason is set, so ok() is
    // false.
    if (server.isEmpty()) {
        m_skipReason = QStringLiteral(
            "PostgreSQL not configured: FOXFETCH_TEST_PG is not set (scripts/test.sh starts a "
            "throw-away cluster and sets it)");
        return;
    }
    createPostgreSQL(server);
}

TestDatabase::~TestDatabase() {
    // The test's own connection is closed before the drop. The drop runs on a fresh admin
    // connection, where WITH (FORCE) ends any other sessions still using the database, and a
    // failed drop is ignored.
    m_connection->Close();
    // m_pgDatabase is set only after CREATE DATABASE succeeded, so only a database this object
    // created is dropped.
    if (!m_pgDatabase.isEmpty()) {
        cDBConnection admin;
        if (admin.Open(m_serverConnection)) {
            admin.ExecuteNative(
                QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgDatabase));
        }
    }
}

QString TestDatabase::SchemaScript(Backend backend) {
    // FOXFETCH_SOURCE_DIR is a string literal joined to the path. An unreadable file gives an
    // empty text, which LoadSchema reports as a missing script.
    QFile file(QStringLiteral(FOXFETCH_SOURCE_DIR "/schema/") +
               (backend == Backend::SQLite ? QStringLiteral("sqlite.sql")
                                           : QStringLiteral("postgresql.sql")));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

QString TestDatabase::OwnSchemaScript() {
    QFile file(QStringLiteral(FOXFETCH_SOURCE_DIR "/schema/foxfetch.sql"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

bool TestDatabase::AddOwnTables(QString* error) {
    return LoadSchema(connection(), OwnSchemaScript(), error);
}

bool TestDatabase::LoadSchema(cDBConnection& db, const QString& script, QString* error) {
    if (script.isEmpty()) {
        *error = QStringLiteral("the schema script is missing");
        return false;
    }
    // The whole script runs as one native execution between BeginTrans and CommitTrans, stopping
    // at the first step that fails. An open transaction is rolled back so the connection can be
    // used again, and the connection's errors go into the reason.
    if (!db.BeginTrans() || !db.ExecuteNative(script) || !db.CommitTrans()) {
        *error = QStringLiteral("loading the schema failed: ") + ErrorText(db);
        if (db.InTransaction()) {
            db.RollbackTrans();
        }
        return false;
    }
    return true;
}

bool TestDatabase::createSQLite() {
    // The object owns the temporary folder, so the database file lives until the object is
    // destroyed.
    m_dir = std::make_unique<QTemporaryDir>();
    const QString path = m_dir->filePath(QStringLiteral("foxfetch.db"));
    QFile file(path);
    if (!m_dir->isValid() || !file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot create %1").arg(path);
        return false;
    }
    file.close();  // an empty file is an empty SQLite database
    m_connectionString = QStringLiteral("Provider=SQLite;Data Source=") + path;
    if (!m_connection->Open(m_connectionString)) {
        m_error = QStringLiteral("cannot open %1: %2").arg(path, ErrorText(*m_connection));
        return false;
    }
    // The constructor ignores this result; a failure shows through m_error and ok().
    return LoadSchema(*m_connection, SchemaScript(Backend::SQLite), &m_error);
}

bool TestDatabase::createPostgreSQL(const QString& serverConnection) {
    m_serverConnection = serverConnection;
    // The name joins the process id, the counter and a random number below a million, e.g.
    // foxfetch_test_4211_0_53817, which CREATE DATABASE takes without quoting.
    const QString name = QStringLiteral("foxfetch_test_%1_%2_%3")
                             .arg(QCoreApplication::applicationPid())
                             .arg(gDatabaseCounter.fetch_add(1))
                             .arg(QRandomGenerator::global()->bounded(1000000));
    {
        // The admin connection is scoped so it closes before the new database is opened.
        cDBConnection admin;
        if (!admin.Open(serverConnection)) {
            m_error = QStringLiteral("cannot reach the PostgreSQL server: ") + ErrorText(admin);
            return false;
        }
        if (!admin.ExecuteNative(QStringLiteral("CREATE DATABASE ") + name)) {
            m_error = QStringLiteral("cannot create a database: ") + ErrorText(admin);
            return false;
        }
    }
    // Recorded right after creation, so the destructor drops the database even when opening it or
    // loading the schema below fails.
    m_pgDatabase = name;
    m_connectionString = withDatabase(serverConnection, name);
    if (!m_connection->Open(m_connectionString)) {
        m_error = QStringLiteral("cannot open %1: %2").arg(name, ErrorText(*m_connection));
        return false;
    }
    return LoadSchema(*m_connection, SchemaScript(Backend::PostgreSQL), &m_error);
}

void DatabaseTest::SetUp() {
    m_database = std::make_unique<TestDatabase>(GetParam());
    if (!m_database->skipReason().isEmpty()) {
        // GTEST_SKIP and ASSERT_TRUE return from SetUp, and googletest does not run the test body
        // after a skip or fatal failure in SetUp.
        GTEST_SKIP() << m_database->skipReason().toStdString();
    }
    ASSERT_TRUE(m_database->ok()) << m_database->error().toStdString();
}

void DatabaseTest::TearDown() {
    // Resetting here drops the database in TearDown, before the next case creates its own.
    m_database.reset();
}

std::string DatabaseTestName(const ::testing::TestParamInfo<TestDatabase::Backend>& info) {
    // Names the instantiated cases "SQLite" and "PostgreSQL" after their parameter.
    return TestDatabase::BackendName(info.param).toStdString();
}
