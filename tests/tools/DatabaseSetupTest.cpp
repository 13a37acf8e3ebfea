/*
 * Runs the database setup tool against a new SQLite file or a uniquely named PostgreSQL database,
 * then reopens the target to check what the tool left there. SetupTarget supplies the connection
 * string. On PostgreSQL its destructor drops the database and any owner role, so nothing outlives
 * the test. Each parameterized test builds a SetupPlan, runs DatabaseSetup with options() and
 * counts rows through count(). The PostgreSQL instances are skipped in SetUp when FOXFETCH_TEST_PG
 * is unset. The last test checks that a plan read from the simulator's world description carries
 * the simulator's own keys and ids.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "DatabaseSetup.h"
#include "SetupPlan.h"
#include "World.h"
#include "app/db/ConnectionString.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "esi/EsiTables.h"
#include "tests/support/TestDatabase.h"

namespace {

// A place for a database that the setup tool creates: a SQLite file in a temporary folder, or a
// PostgreSQL database of a unique name on the test server, dropped at the end.
class SetupTarget {
public:
    // For SQLite the file lies in a subfolder of the temporary directory that does not exist yet,
    // so the tool itself must create the path. m_database stays empty, which tells the destructor
    // and ownedByARoleWithoutCreateDB that there is nothing on a server to handle.
    explicit SetupTarget(TestDatabase::Backend backend) {
        if (backend == TestDatabase::Backend::SQLite) {
            m_connection = QStringLiteral("Provider=SQLite;Data Source=") +
                           m_dir.filePath(QStringLiteral("sub/foxfetch.db"));
            return;
        }
        // Without a configured server the connection stays empty; the fixture's SetUp has already
        // skipped these cases.
        m_server = qEnvironmentVariable("FOXFETCH_TEST_PG");
        if (m_server.isEmpty()) {
            return;
        }
        // A random suffix below 1000000, e.g. foxfetch_setup_483920, keeps repeated runs against
        // one server from sharing a database.
        m_database =
            QStringLiteral("foxfetch_setup_%1").arg(QRandomGenerator::global()->bounded(1000000));
        // The target reuses the server's connection entries and swaps only the Database=postgres
        // entry for the new name, so the server string is expected to name the postgres database.
        m_connection = m_server;
        m_connection.replace(QStringLiteral("Database=postgres"),
                             QStringLiteral("Database=") + m_database);
    }
    // Cleanup connects with the server's string rather than the target's, because a database
    // cannot be dropped over a session on itself. WITH (FORCE) ends any sessions still open on it.
    // The role goes after the database, because PostgreSQL refuses to drop a role that still owns
    // one.
    ~SetupTarget() {
        if (!m_database.isEmpty()) {
            cDBConnection admin;
            if (admin.Open(m_server)) {
                admin.ExecuteNative(
                    QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_database));
                if (!m_role.isEmpty()) {
                    admin.ExecuteNative(QStringLiteral("DROP ROLE IF EXISTS ") + m_role);
                }
            }
        }
    }
    QString connection() const { return m_connection; }

    // PostgreSQL: the database exists, empty, owned by a role that may not create databases (a
    // managed server's usual account), and connection() logs in as that role. SQLite: nothing.
    bool ownedByARoleWithoutCreateDB(QString* error) {
        // A SQLite target has no server, so nothing is prepared and the file connection stays as
        // it is.
        if (m_database.isEmpty()) {
            return true;
        }
        // The role name is stored before the role exists, so the destructor tries to drop it even
        // when a later step here fails.
        m_role = m_database + QStringLiteral("_owner");
        cDBConnection admin;
        // The role is made first so that CREATE DATABASE can name it as owner. Any failed
        // statement stops here and passes back the admin connection's error text.
        if (!admin.Open(m_server) ||
            !admin.ExecuteNative(QStringLiteral("CREATE ROLE %1 LOGIN NOCREATEDB").arg(m_role)) ||
            !admin.ExecuteNative(
                QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(m_database, m_role))) {
            *error = ErrorText(admin);
            return false;
        }
        // Any User ID entry, matched case-insensitively, is removed and the role appended, so the
        // connection logs in as that role while every other entry stays.
        QList<ConnectionString::Entry> entries;
        for (const ConnectionString::Entry& e : ConnectionString::Parse(m_connection)) {
            if (e.key.compare(u"User ID", Qt::CaseInsensitive) != 0) {
                entries << e;
            }
        }
        entries << ConnectionString::Entry{QStringLiteral("User ID"), m_role};
        m_connection = ConnectionString::Join(entries);
        return true;
    }

private:
    // The temporary folder lives as long as the target, so a SQLite file created under it is
    // removed with the object.
    QTemporaryDir m_dir;
    // Connection string of the test server, used for the admin statements; empty for SQLite.
    QString m_server;
    // Name of the database to drop at the end; empty means no server-side cleanup.
    QString m_database;
    // Set only by ownedByARoleWithoutCreateDB.
    QString m_role;
    QString m_connection;
};

// Callers pass a table name, optionally followed by a WHERE clause. The result is -1 when the
// recordset holds no row, which keeps that case apart from a real count of 0.
int count(cDBConnection& db, const QString& from) {
    cDBRecordset rs = db.OpenRecordset(QStringLiteral("SELECT COUNT(*) AS RecCount FROM ") + from);
    return rs.AtEnd() ? -1 : rs.GetInt32(QStringLiteral("RecCount"));
}

// Uses the schema folder of the source tree. force is off by default, so an existing database is
// left alone unless a test asks otherwise.
DatabaseSetup::Options options(const QString& connection, bool force = false) {
    DatabaseSetup::Options o;
    o.connection = connection;
    o.schemaDir = QStringLiteral(FOXFETCH_SOURCE_DIR "/schema");
    o.force = force;
    return o;
}

class DatabaseSetupTest : public ::testing::TestWithParam<TestDatabase::Backend> {
protected:
    void SetUp() override {
        if (GetParam() == TestDatabase::Backend::PostgreSQL &&
            qEnvironmentVariable("FOXFETCH_TEST_PG").isEmpty()) {
            GTEST_SKIP() << "PostgreSQL not configured: FOXFETCH_TEST_PG is not set";
        }
    }
};

}  // namespace

// The demo plan plus AddVirtualOfAll gives the counts checked below: 2 accounts, 3 real characters
// and 1 virtual character linked to each of the 3.
TEST_P(DatabaseSetupTest, CreatesTheDemoDatabaseAndLeavesAnExistingOneAlone) {
    SetupTarget target(GetParam());
    SetupPlan plan = SetupPlan::Demo();
    plan.AddVirtualOfAll();
    DatabaseSetup setup;
    ASSERT_EQ(setup.Run(options(target.connection()), plan), 0)
        << setup.Report().join(u'\n').toStdString();
    {
        cDBConnection db;
        ASSERT_TRUE(db.Open(target.connection())) << ErrorText(db).toStdString();
        EXPECT_EQ(count(db, QStringLiteral("twnav_tEVEAPIKeys")), 2);
        EXPECT_EQ(count(db, QStringLiteral("twnav_tEVEChar WHERE IsVirtual = 0")), 3);
        EXPECT_EQ(count(db, QStringLiteral("twnav_tEVEChar WHERE IsVirtual = 1")), 1);
        EXPECT_EQ(count(db, QStringLiteral("twnav_tRealToVirtChar")), 3);
        // The doubled quote is SQL escaping; the check shows that a name with an apostrophe was
        // written whole.
        EXPECT_EQ(count(db, QStringLiteral("twnav_tEVEChar WHERE EVECharName = 'Bram O''Hara'")),
                  1);
        EXPECT_EQ(count(db, QStringLiteral("twnav_tCorpMemberList WHERE corpID = 98000001")), 2);
        EXPECT_EQ(count(db, QStringLiteral("staStations WHERE stationID = 60003760")), 1);
        EXPECT_EQ(count(db, QStringLiteral("staStations WHERE stationID >= 61000000")), 0);
        EXPECT_EQ(count(db, QStringLiteral("invTypes WHERE marketGroupID IS NULL")), 1);
        // The account row of each character loads as the program loads it.
        cDBRecordset key = db.OpenRecordset(QStringLiteral(
            "SELECT keyIDChar, keyIDCorp FROM twnav_tEVEAPIKeys WHERE EVEuserID = 2;"));
        ASSERT_FALSE(key.AtEnd());
        EXPECT_EQ(key.GetInt32(QStringLiteral("keyIDChar")), 2);
        EXPECT_EQ(key.GetInt32(QStringLiteral("keyIDCorp")), 1002);
        key.Close();
        // A marker row in a table the setup leaves empty; later counts show whether a run rewrote
        // the tables.
        EXPECT_TRUE(db.Execute(QStringLiteral(
            "INSERT INTO twnav_tRefType (refTypeID, refTypeName) VALUES (999, 'marker')")));
    }
    DatabaseSetup again;
    // Without force, a second run on an existing database returns 3 and points to --force in its
    // report. The marker row shows that no table was touched.
    EXPECT_EQ(again.Run(options(target.connection()), plan), 3);
    EXPECT_TRUE(again.Report().join(u' ').contains(QStringLiteral("--force")));
    {
        cDBConnection db;
        ASSERT_TRUE(db.Open(target.connection()));
        EXPECT_EQ(count(db, QStringLiteral("twnav_tRefType")), 1);  // untouched
    }
    DatabaseSetup forced;
    // With force the tables are made anew: the marker is gone and the plan's 2 accounts are back.
    ASSERT_EQ(forced.Run(options(target.connection(), true), plan), 0)
        << forced.Report().join(u'\n').toStdString();
    cDBConnection db;
    ASSERT_TRUE(db.Open(target.connection()));
    EXPECT_EQ(count(db, QStringLiteral("twnav_tRefType")), 0);
    EXPECT_EQ(count(db, QStringLiteral("twnav_tEVEAPIKeys")), 2);
}

// A 300-character name overflows its column, so the run returns 1. Afterwards the target must not
// open: the file or database the run had created is gone, not left half filled.
TEST_P(DatabaseSetupTest, AFailedSetupKeepsNothing) {
    SetupTarget target(GetParam());
    SetupPlan plan = SetupPlan::Demo();
    plan.characters[1].name = QString(300, u'x');  // longer than the column
    DatabaseSetup setup;
    EXPECT_EQ(setup.Run(options(target.connection()), plan), 1);
    cDBConnection db;
    EXPECT_FALSE(db.Open(target.connection()));  // no file, no database left behind
}

// The owner role lacks CREATEDB, so force cannot recreate the database and must replace the tables
// inside it. A replacement that fails must leave the previous tables whole.
TEST_P(DatabaseSetupTest, ForceReplacesInPlaceAndAFailedReplacementKeepsTheOldTables) {
    SetupTarget target(GetParam());
    QString error;
    ASSERT_TRUE(target.ownedByARoleWithoutCreateDB(&error)) << error.toStdString();
    const SetupPlan plan = SetupPlan::Demo();
    // Runs one forced setup, copies its report out and returns the tool's status.
    auto forced = [&](const SetupPlan& p, QStringList* report) {
        DatabaseSetup setup;
        const int status = setup.Run(options(target.connection(), true), p);
        *report = setup.Report();
        return status;
    };
    QStringList report;
    ASSERT_EQ(forced(plan, &report), 0) << report.join(u'\n').toStdString();
    {
        cDBConnection db;
        ASSERT_TRUE(db.Open(target.connection())) << ErrorText(db).toStdString();
        // A marker row in one of the tool's tables and a table of the user's own. Afterwards they
        // tell which tables were rebuilt.
        ASSERT_TRUE(db.Execute(QStringLiteral(
            "INSERT INTO twnav_tRefType (refTypeID, refTypeName) VALUES (999, 'marker')")));
        ASSERT_TRUE(db.ExecuteNative(QStringLiteral("CREATE TABLE own_notes (note TEXT)")));
    }

    // The same overflowing name, now against an existing database. The run must return 1, report
    // the database as not changed, claim no replacement and keep the marker row.
    SetupPlan failing = plan;
    failing.characters[1].name = QString(300, u'x');  // longer than the column
    EXPECT_EQ(forced(failing, &report), 1);
    const QString failed = report.join(u'\n');
    EXPECT_TRUE(failed.contains(QStringLiteral("not changed"))) << failed.toStdString();
    EXPECT_FALSE(failed.contains(QStringLiteral("Replaced"))) << failed.toStdString();
    {
        cDBConnection db;
        ASSERT_TRUE(db.Open(target.connection())) << ErrorText(db).toStdString();
        EXPECT_EQ(count(db, QStringLiteral("twnav_tRefType")), 1);  // the old tables, whole
        EXPECT_EQ(count(db, QStringLiteral("twnav_tEVEAPIKeys")), 2);
    }

    // With a valid plan the report opens with the replacement and the tool's tables are new,
    // without the marker, while own_notes survives. An empty Errors() shows the connection logged
    // no failure.
    ASSERT_EQ(forced(plan, &report), 0) << report.join(u'\n').toStdString();
    EXPECT_TRUE(report.first().startsWith(QStringLiteral("Replaced the existing")))
        << report.first().toStdString();
    cDBConnection db;
    ASSERT_TRUE(db.Open(target.connection())) << ErrorText(db).toStdString();
    EXPECT_EQ(count(db, QStringLiteral("twnav_tRefType")), 0);  // made anew
    EXPECT_EQ(count(db, QStringLiteral("twnav_tEVEAPIKeys")), 2);
    EXPECT_EQ(count(db, QStringLiteral("twnav_tEVEChar")), 3);
    EXPECT_EQ(count(db, QStringLiteral("own_notes")), 0);  // a table of its own stays
    EXPECT_TRUE(db.Errors().isEmpty()) << ErrorText(db).toStdString();
}

// A new database holds Foxfetch's own tables from the start, and --force makes them anew with
// the desktop product's.
TEST_P(DatabaseSetupTest, NewAndReplacedDatabasesHoldOurTables) {
    // A fresh run's report names the three ESI tables. A row written into the route-state table is
    // gone after a forced run, so these tables are recreated as well, not kept.
    SetupTarget target(GetParam());
    const SetupPlan plan = SetupPlan::Demo();
    DatabaseSetup setup;
    ASSERT_EQ(setup.Run(options(target.connection()), plan), 0)
        << setup.Report().join(u'\n').toStdString();
    const QString report = setup.Report().join(u'\n');
    EXPECT_TRUE(report.contains(
        QStringLiteral("foxfetch_tEsiToken, foxfetch_tEsiCache, foxfetch_tEsiRouteState")))
        << report.toStdString();
    {
        cDBConnection db;
        ASSERT_TRUE(db.Open(target.connection())) << ErrorText(db).toStdString();
        EXPECT_TRUE(EsiTables::Present(db));
        ASSERT_TRUE(
            db.Execute(QStringLiteral("INSERT INTO foxfetch_tEsiRouteState (StateKey, Remaining) "
                                      "VALUES ('error-limit', 7)")));
    }
    DatabaseSetup forced;
    ASSERT_EQ(forced.Run(options(target.connection(), true), plan), 0)
        << forced.Report().join(u'\n').toStdString();
    cDBConnection db;
    ASSERT_TRUE(db.Open(target.connection())) << ErrorText(db).toStdString();
    EXPECT_TRUE(EsiTables::Present(db));
    EXPECT_EQ(count(db, QStringLiteral("foxfetch_tEsiRouteState")), 0);  // made anew
}

// Each test runs once per backend; DatabaseTestName gives each instance a readable name.
INSTANTIATE_TEST_SUITE_P(Backends, DatabaseSetupTest,
                         ::testing::Values(TestDatabase::Backend::SQLite,
                                           TestDatabase::Backend::PostgreSQL),
                         DatabaseTestName);

// Seed 42 fixes the generated world, so the expected figures hold: two accounts, three characters
// and, after AddVirtualOfAll, one virtual character.
TEST(SetupPlan, TakesTheSimulatorsWorldSoKeysAndIdsAgree) {
    WorldConfig config;
    config.seed = 42;
    const World world(config);
    SetupPlan plan;
    QString error;
    ASSERT_TRUE(SetupPlan::FromWorldDescription(world.describe(), &plan, &error))
        << error.toStdString();
    plan.AddVirtualOfAll();
    EXPECT_TRUE(plan.validate().isEmpty()) << plan.validate().toStdString();
    ASSERT_EQ(plan.accounts.size(), 2);
    // The keys and verification codes of account 1 must equal the simulator's, so the program can
    // log in to the simulator with a database built from this plan.
    const SimAccount* first = world.account(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(plan.accounts[0].number, 1);
    EXPECT_EQ(plan.accounts[0].keyIDChar, first->keyIDChar);
    EXPECT_EQ(plan.accounts[0].vCodeChar, first->vCodeChar);
    EXPECT_EQ(plan.accounts[0].keyIDCorp, first->keyIDCorp);
    EXPECT_EQ(plan.accounts[0].vCodeCorp, first->vCodeCorp);
    ASSERT_EQ(plan.characters.size(), 3);
    EXPECT_EQ(plan.characters[0].characterID, 90000001);
    EXPECT_EQ(plan.characters[0].corporationID, 98000001);
    EXPECT_FALSE(plan.characters[0].corporationName.isEmpty());
    EXPECT_EQ(plan.virtuals.size(), 1);

    // A bare account line and a line of an unknown kind each make parsing fail.
    EXPECT_FALSE(SetupPlan::FromWorldDescription(QStringLiteral("account\t1\n"), &plan, &error));
    EXPECT_FALSE(SetupPlan::FromWorldDescription(QStringLiteral("planet\t1\n"), &plan, &error));
}
