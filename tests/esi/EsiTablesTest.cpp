#include <gtest/gtest.h>

#include "esi/EsiTables.h"
#include "tests/support/TestDatabase.h"

namespace {

class EsiTablesTest : public DatabaseTest {};

}  // namespace

// Only every table, as a table, counts: a database of the desktop product alone, one that lost
// any of our tables (one made before the structures and names were kept, say), and one with a
// view in a table's place all lack them.
TEST_P(EsiTablesTest, PresentOnlyWithEveryTable) {
    EXPECT_FALSE(EsiTables::Present(db()));
    QString error;
    ASSERT_TRUE(database().AddOwnTables(&error)) << error.toStdString();
    EXPECT_TRUE(EsiTables::Present(db()));

    for (const QString& table :
         {EsiTables::kTokens, EsiTables::kCache, EsiTables::kRouteState,
          EsiTables::kJournalRefTypes, EsiTables::kStructures, EsiTables::kNames}) {
        SCOPED_TRACE(table.toStdString());
        ASSERT_TRUE(
            db().ExecuteNative(QStringLiteral("ALTER TABLE %1 RENAME TO kept_aside").arg(table)));
        EXPECT_FALSE(EsiTables::Present(db()));
        ASSERT_TRUE(
            db().ExecuteNative(QStringLiteral("ALTER TABLE kept_aside RENAME TO %1").arg(table)));
        EXPECT_TRUE(EsiTables::Present(db()));
    }

    ASSERT_TRUE(db().ExecuteNative(QStringLiteral("DROP TABLE foxfetch_tEsiRouteState")));
    EXPECT_FALSE(EsiTables::Present(db()));
    ASSERT_TRUE(db().ExecuteNative(QStringLiteral(
        "CREATE VIEW foxfetch_tEsiRouteState AS SELECT CharacterID FROM foxfetch_tEsiToken")));
    EXPECT_FALSE(EsiTables::Present(db()));
    EXPECT_TRUE(db().Errors().isEmpty()) << ErrorText(db()).toStdString();
}

FOXFETCH_ON_BOTH_BACKENDS(EsiTablesTest);

// One line that the user can run as it stands, without the connection's password.
TEST(EsiTables, MissingTablesMessageNamesTheUpgradeAndHidesThePassword) {
    const QString prefix = QStringLiteral(
        "This database has no ESI tables yet; add them with: foxfetch-setup --upgrade ");
    const std::pair<const char*, const char*> cases[] = {
        {"Provider=SQLite;Data Source=/var/lib/Ledgerfox/Ledgerfox.db",
         "--database '/var/lib/Ledgerfox/Ledgerfox.db'"},
        {"provider=sqlite;data source=C:\\Data\\O'Hara.db", "--database 'C:\\Data\\O'\\''Hara.db'"},
        {"Provider=PostgreSQL;Host=db;Port=5432;Database=lf;User ID=u;Password=s3cr3t",
         "--connection 'Provider=PostgreSQL;Host=db;Port=5432;Database=lf;User ID=u;"
         "Password=***'"},
        {"Provider=PostgreSQL;Host=db;Database=lf;Password=\"a;b c\";User ID=u",
         "--connection 'Provider=PostgreSQL;Host=db;Database=lf;Password=***;User ID=u'"},
    };
    for (const auto& [connection, target] : cases) {
        const QString message = EsiTables::MissingTablesMessage(QString::fromUtf8(connection));
        EXPECT_EQ(message, prefix + QString::fromUtf8(target)) << connection;
        EXPECT_FALSE(message.contains(u'\n'));
    }
}
