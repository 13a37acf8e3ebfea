/*
 * Checks the upgrade tool, which adds this program's tables and indexes to an existing database of
 * the desktop product, on both backends. listing() reads the catalog directly, so tests compare a
 * database before and after a run independently of the tool's report. Each test takes db() and
 * database() from the DatabaseTest fixture and changes or breaks the database. It then runs
 * DatabaseUpgrade against a schema folder and compares Listings. PrintTo lets gtest show a Listing
 * readably when an equality check fails.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <ostream>

#include "DatabaseUpgrade.h"
#include "app/db/ConnectionString.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "tests/support/TestDatabase.h"

namespace {

// The schema folder of the source tree. The failure test copies foxfetch.sql from it and appends
// to the copy.
const QString kSchemaDir = QStringLiteral(FOXFETCH_SOURCE_DIR "/schema");
// Lower case because listing() lowers every name; these are the only tables an upgrade may add.
const QSet<QString> kOurTables{
    QStringLiteral("foxfetch_tesitoken"),      QStringLiteral("foxfetch_tesicache"),
    QStringLiteral("foxfetch_tesiroutestate"), QStringLiteral("foxfetch_tesijournalreftype"),
    QStringLiteral("foxfetch_tfeedstatus"),    QStringLiteral("foxfetch_tesistructure"),
    QStringLiteral("foxfetch_tesiname")};

// What a database holds, read from its catalog independently of the tool: every table with
// its row count, every view, and every index as "table.index" (names in lower case).
struct Listing {
    QMap<QString, int> tables;
    QSet<QString> views;
    QSet<QString> indexes;
    // Compares member by member, so two listings are equal only when names, row counts, views and
    // indexes all agree.
    bool operator==(const Listing&) const = default;
};

// gtest uses this overload to print a Listing in a failed assertion. Tables follow QMap key order
// and the sets are sorted, so the output reads the same each run.
void PrintTo(const Listing& l, std::ostream* os) {
    QStringList lines;
    for (auto it = l.tables.cbegin(); it != l.tables.cend(); ++it) {
        lines << QStringLiteral("table %1 (%2 rows)").arg(it.key()).arg(it.value());
    }
    QStringList views(l.views.begin(), l.views.end());
    QStringList indexes(l.indexes.begin(), l.indexes.end());
    views.sort();
    indexes.sort();
    lines << QStringLiteral("views ") + views.join(u' ')
          << QStringLiteral("indexes ") + indexes.join(u' ');
    *os << lines.join(u'\n').toStdString();
}

// Every query passed here must name its result column entry. Values are lowered because PostgreSQL
// folds unquoted names to lower case while SQLite keeps them as written.
QStringList column(cDBConnection& db, const QString& sql) {
    QStringList values;
    for (cDBRecordset rs = db.OpenRecordset(sql); !rs.AtEnd(); rs.MoveNext()) {
        values << rs.GetText(QStringLiteral("entry")).toLower();
    }
    return values;
}

Listing listing(cDBConnection& db) {
    Listing l;
    // PostgreSQL is read through information_schema and pg_indexes, limited to the current schema.
    // SQLite is read through sqlite_master, skipping its internal sqlite_ tables.
    const bool pg = db.provider() == cDBConnection::Provider::PostgreSQL;
    const QStringList tables =
        pg ? column(db, QStringLiteral("SELECT table_name AS entry FROM information_schema.tables "
                                       "WHERE table_schema = current_schema() AND table_type = "
                                       "'BASE TABLE'"))
           : column(db, QStringLiteral("SELECT name AS entry FROM sqlite_master WHERE type = "
                                       "'table' AND name NOT LIKE 'sqlite_%'"));
    for (const QString& table : tables) {
        cDBRecordset rs =
            db.OpenRecordset(QStringLiteral("SELECT COUNT(*) AS RecCount FROM ") + table);
        // -1 marks a table whose count came back with no row, keeping it apart from an empty
        // table.
        l.tables.insert(table, rs.AtEnd() ? -1 : rs.GetInt32(QStringLiteral("RecCount")));
    }
    const QStringList views =
        pg ? column(db, QStringLiteral("SELECT table_name AS entry FROM information_schema.tables "
                                       "WHERE table_schema = current_schema() AND table_type = "
                                       "'VIEW'"))
           : column(db, QStringLiteral("SELECT name AS entry FROM sqlite_master WHERE type = "
                                       "'view'"));
    l.views = QSet<QString>(views.begin(), views.end());
    // Each index is keyed as table.index, e.g. foxfetch_tesicache.ix_esicache_expires, so one
    // index name on two tables stays two entries.
    const QStringList indexes =
        pg ? column(db, QStringLiteral("SELECT tablename || '.' || indexname AS entry FROM "
                                       "pg_indexes WHERE schemaname = current_schema()"))
           : column(db, QStringLiteral("SELECT tbl_name || '.' || name AS entry FROM "
                                       "sqlite_master WHERE type = 'index'"));
    l.indexes = QSet<QString>(indexes.begin(), indexes.end());
    return l;
}

QString reportOf(const DatabaseUpgrade& upgrade) {
    return upgrade.Report().join(u'\n');
}

class DatabaseUpgradeTest : public DatabaseTest {};

}  // namespace

// A database of the desktop product gains exactly our tables and the indexes of the
// script; no row, table or index of its own changes; a second run changes nothing.
TEST_P(DatabaseUpgradeTest, AddsOnlyOurTablesAndIsIdempotent) {
    // A database made before the sales-tax link lacks the script's index on the journal.
    ASSERT_TRUE(db().ExecuteNative(QStringLiteral("DROP INDEX ix_WalletJournal_argName1")))
        << ErrorText(db()).toStdString();
    // A row in a desktop table; its count must survive the upgrade unchanged.
    ASSERT_TRUE(db().Execute(QStringLiteral(
        "INSERT INTO twnav_tRefType (refTypeID, refTypeName) VALUES (1, 'Player Trading')")));
    const Listing before = listing(db());
    ASSERT_TRUE(before.tables.contains(QStringLiteral("twnav_twalletjournal")));

    DatabaseUpgrade upgrade;
    ASSERT_EQ(upgrade.Run(database().connectionString(), kSchemaDir), 0)
        << reportOf(upgrade).toStdString();
    const Listing after = listing(db());

    // Expected: every earlier table with its earlier count, plus each of ours with 0 rows.
    QMap<QString, int> expectedTables = before.tables;
    for (const QString& table : kOurTables) {
        expectedTables.insert(table, 0);
    }
    EXPECT_EQ(after.tables, expectedTables);  // the desktop's row counts included
    EXPECT_EQ(after.views, before.views);
    // QSet::contains with a set checks that every earlier index is still present.
    EXPECT_TRUE(after.indexes.contains(before.indexes));
    EXPECT_TRUE(after.indexes.contains(QStringLiteral("foxfetch_tesicache.ix_esicache_expires")));
    EXPECT_TRUE(
        after.indexes.contains(QStringLiteral("twnav_twalletjournal.ix_walletjournal_argname1")));
    // Every index the upgrade added belongs to one of our tables, except the journal index dropped
    // at the start of the test.
    for (const QString& index : after.indexes - before.indexes) {
        const QString table = index.section(u'.', 0, 0);
        EXPECT_TRUE(kOurTables.contains(table) ||
                    index == u"twnav_twalletjournal.ix_walletjournal_argname1")
            << index.toStdString();
    }
    const QString report = reportOf(upgrade);
    // The report must name each added table and both indexes as the script spells them.
    for (const char* added :
         {"table foxfetch_tEsiToken", "table foxfetch_tEsiCache", "table foxfetch_tEsiRouteState",
          "table foxfetch_tEsiJournalRefType", "table foxfetch_tFeedStatus",
          "table foxfetch_tEsiStructure", "table foxfetch_tEsiName", "index ix_EsiCache_Expires",
          "index ix_WalletJournal_argName1"}) {
        EXPECT_TRUE(report.contains(QLatin1StringView(added))) << report.toStdString();
    }

    // A second run reports being up to date and leaves the listing equal to the one after the
    // first run.
    DatabaseUpgrade again;
    ASSERT_EQ(again.Run(database().connectionString(), kSchemaDir), 0)
        << reportOf(again).toStdString();
    EXPECT_TRUE(reportOf(again).contains(QStringLiteral("already up to date")))
        << reportOf(again).toStdString();
    EXPECT_EQ(listing(db()), after);
}

// Whatever stops the upgrade halfway, the database is left exactly as it was: the script runs
// in one transaction.
TEST_P(DatabaseUpgradeTest, AFailedUpgradeAddsNothing) {
    // Each case stops the upgrade at a different point: a view holding our last table's name, a
    // table holding our index's name, or a statement appended to the script that fails after our
    // tables were made.
    struct Case {
        const char* name;
        const char* blocker;    // run on the database first
        const char* appended;   // added to the end of the script
        const char* mentioned;  // in the report
    };
    const Case cases[] = {
        {"a view where our last table belongs",
         "CREATE VIEW foxfetch_tEsiRouteState AS SELECT refTypeID FROM twnav_tRefType", "",
         "foxfetch_tEsiRouteState"},
        {"a table where our index belongs", "CREATE TABLE ix_EsiCache_Expires (x INTEGER)", "",
         "ix_EsiCache_Expires"},
        {"a statement of the script failing after our tables were made", "",
         "CREATE INDEX IF NOT EXISTS ix_Broken ON no_such_table (x);", "no_such_table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own copy of the script in a temporary folder, so the appended
        // statement never reaches the source tree's file.
        QTemporaryDir schemaDir;
        ASSERT_TRUE(QFile::copy(kSchemaDir + QStringLiteral("/foxfetch.sql"),
                                schemaDir.filePath(QStringLiteral("foxfetch.sql"))));
        QFile script(schemaDir.filePath(QStringLiteral("foxfetch.sql")));
        ASSERT_TRUE(script.open(QIODevice::Append));
        // A case with nothing to append adds only blank lines.
        script.write(QByteArray("\n") + c.appended + "\n");
        script.close();
        if (*c.blocker) {
            ASSERT_TRUE(db().ExecuteNative(QString::fromUtf8(c.blocker)))
                << ErrorText(db()).toStdString();
        }
        // Taken after the blocker is in place, so the comparison below shows that the upgrade
        // itself changed nothing.
        const Listing before = listing(db());

        DatabaseUpgrade upgrade;
        EXPECT_EQ(upgrade.Run(database().connectionString(), schemaDir.path()), 1);
        const QString report = reportOf(upgrade);
        // Matched case-insensitively because the backend may quote the blocking name in lower
        // case.
        EXPECT_TRUE(report.contains(QLatin1StringView(c.mentioned), Qt::CaseInsensitive))
            << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("nothing was changed"))) << report.toStdString();
        EXPECT_EQ(listing(db()), before);

        // The blocker is dropped so the next case meets an unblocked database. Its name is the
        // third word of the CREATE statement, e.g. foxfetch_tEsiRouteState in "CREATE VIEW
        // foxfetch_tEsiRouteState AS ...".
        if (*c.blocker) {
            const QString blocker = QString::fromUtf8(c.blocker);
            ASSERT_TRUE(db().ExecuteNative((blocker.contains(QStringLiteral("VIEW"))
                                                ? QStringLiteral("DROP VIEW ")
                                                : QStringLiteral("DROP TABLE ")) +
                                           blocker.section(u' ', 2, 2)))
                << ErrorText(db()).toStdString();
        }
    }
}

// An upgrade never creates a database, and refuses one the desktop product did not make.
TEST_P(DatabaseUpgradeTest, RefusesAMissingOrForeignDatabase) {
    // The missing target. On PostgreSQL it is the fixture's connection with only its Database
    // entry replaced. On SQLite it is a file name in an empty temporary folder.
    QTemporaryDir dir;
    QString missing;
    if (isPostgreSQL()) {
        QList<ConnectionString::Entry> entries;
        for (const ConnectionString::Entry& e :
             ConnectionString::Parse(database().connectionString())) {
            if (e.key.compare(u"Database", Qt::CaseInsensitive) != 0) {
                entries << e;
            }
        }
        entries << ConnectionString::Entry{QStringLiteral("Database"),
                                           QStringLiteral("foxfetch_upgrade_nowhere")};
        missing = ConnectionString::Join(entries);
    } else {
        missing = QStringLiteral("Provider=SQLite;Data Source=") +
                  dir.filePath(QStringLiteral("none.db"));
    }
    DatabaseUpgrade upgrade;
    // The tool must fail with a message and create neither the file nor a server database;
    // probe.Open confirms the latter.
    EXPECT_EQ(upgrade.Run(missing, kSchemaDir), 1);
    EXPECT_FALSE(reportOf(upgrade).isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.db"))));
    cDBConnection probe;
    EXPECT_FALSE(probe.Open(missing));  // nothing was created on the server either

    // Without the wallet journal table the tool refuses the database with status 1, and the
    // listing stays as before.
    ASSERT_TRUE(db().ExecuteNative(QStringLiteral("DROP TABLE twnav_tWalletJournal")));
    const Listing before = listing(db());
    DatabaseUpgrade foreign;
    EXPECT_EQ(foreign.Run(database().connectionString(), kSchemaDir), 1);
    EXPECT_TRUE(reportOf(foreign).contains(QStringLiteral("not a Ledgerfox database")))
        << reportOf(foreign).toStdString();
    EXPECT_EQ(listing(db()), before);
}

// Instantiates the suite for SQLite and PostgreSQL.
FOXFETCH_ON_BOTH_BACKENDS(DatabaseUpgradeTest);
