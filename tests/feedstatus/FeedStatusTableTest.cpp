#include <gtest/gtest.h>

#include "app/db/cDBConnection.h"
#include "feedstatus/FeedStatusTable.h"
#include "tests/support/TestDatabase.h"

namespace {

class FeedStatusTableTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        QString error;
        ASSERT_TRUE(database().AddOwnTables(&error)) << error.toStdString();
    }

    void record(const FeedStatusRow& row) {
        QString error;
        ASSERT_TRUE(FeedStatusTable::Record(db(), row, &error)) << error.toStdString();
    }

    QList<FeedStatusRow> load() {
        QString error;
        const auto rows = FeedStatusTable::Load(db(), &error);
        EXPECT_TRUE(rows.has_value()) << error.toStdString();
        return rows.value_or(QList<FeedStatusRow>{});
    }
};

FeedStatusRow success(qint64 character, const QString& feed, qint64 at, qint64 rows,
                      std::optional<qint64> due) {
    return FeedStatusRow{character, feed, at, at, rows, QString(), due};
}

FeedStatusRow failure(qint64 character, const QString& feed, qint64 at, const QString& error) {
    return FeedStatusRow{character, feed, at, std::nullopt, 0, error, std::nullopt};
}

}  // namespace

// An attempt inserts a row the first time and updates it after: a failure keeps the last
// success, its count and its due time, with the error's first line masked; a success replaces
// everything and clears the error. Rows come back by character, then feed.
TEST_P(FeedStatusTableTest, RecordUpsertsAndFailureKeepsTheLastSuccess) {
    const QString journal = QStringLiteral("Wallet journal - Personal");
    const QString assets = QStringLiteral("Assets - Corporation");
    record(success(90000002, journal, 1000, 12, 4600));
    record(success(90000001, journal, 1000, 7, std::nullopt));
    record(success(90000001, assets, 1001, 30, 1900));
    EXPECT_EQ(load(), (QList<FeedStatusRow>{success(90000001, assets, 1001, 30, 1900),
                                            success(90000001, journal, 1000, 7, std::nullopt),
                                            success(90000002, journal, 1000, 12, 4600)}));

    record(failure(90000002, journal, 5000,
                   QStringLiteral("HTTP Error: 503 at Password=hunter2\nsecond line")));
    FeedStatusRow failed = success(90000002, journal, 1000, 12, 4600);
    failed.lastAttempt = 5000;
    failed.lastError = QStringLiteral("HTTP Error: 503 at Password=***");
    ASSERT_EQ(load().size(), 3);
    EXPECT_EQ(load().last(), failed);

    // A feed whose first attempt fails has no success to keep.
    record(failure(90000003, journal, 5000, QStringLiteral("roles could not be read")));
    EXPECT_EQ(load().last(), failure(90000003, journal, 5000,
                                     QStringLiteral("roles could not "
                                                    "be read")));

    record(success(90000002, journal, 9000, 0, 12600));
    EXPECT_EQ(load()[2], success(90000002, journal, 9000, 0, 12600));
    EXPECT_EQ(load().size(), 4);
    EXPECT_TRUE(db().Errors().isEmpty()) << ErrorText(db()).toStdString();
}

// Only the table itself counts: a database of the desktop product alone, or a view in the
// table's place, lacks it, and a record there fails with the reason.
TEST_P(FeedStatusTableTest, PresentOnlyAsATable) {
    EXPECT_TRUE(FeedStatusTable::Present(db()));
    ASSERT_TRUE(db().ExecuteNative(QStringLiteral("DROP TABLE foxfetch_tFeedStatus")));
    EXPECT_FALSE(FeedStatusTable::Present(db()));
    ASSERT_TRUE(db().ExecuteNative(QStringLiteral(
        "CREATE VIEW foxfetch_tFeedStatus AS SELECT CharacterID FROM foxfetch_tEsiToken")));
    EXPECT_FALSE(FeedStatusTable::Present(db()));
    EXPECT_TRUE(db().Errors().isEmpty()) << ErrorText(db()).toStdString();
    QString error;
    EXPECT_FALSE(FeedStatusTable::Record(
        db(), success(1, QStringLiteral("Assets - Personal"), 1, 1, std::nullopt), &error));
    EXPECT_FALSE(error.isEmpty());
}

FOXFETCH_ON_BOTH_BACKENDS(FeedStatusTableTest);

// One line that the user can run as it stands, without the connection's password.
TEST(FeedStatusTable, MissingTableMessageNamesTheUpgradeAndHidesThePassword) {
    const QString prefix = QStringLiteral(
        "This database has no feed status table yet; add it with: foxfetch-setup --upgrade ");
    const std::pair<const char*, const char*> cases[] = {
        {"Provider=SQLite;Data Source=/var/lib/Ledgerfox/Ledgerfox.db",
         "--database '/var/lib/Ledgerfox/Ledgerfox.db'"},
        {"provider=sqlite;data source=C:\\Data\\O'Hara.db", "--database 'C:\\Data\\O'\\''Hara.db'"},
        {"Provider=PostgreSQL;Host=db;Port=5432;Database=lf;User ID=u;Password=s3cr3t",
         "--connection 'Provider=PostgreSQL;Host=db;Port=5432;Database=lf;User ID=u;"
         "Password=***'"},
    };
    for (const auto& [connection, target] : cases) {
        const QString message = FeedStatusTable::MissingTableMessage(QString::fromUtf8(connection));
        EXPECT_EQ(message, prefix + QString::fromUtf8(target)) << connection;
        EXPECT_FALSE(message.contains(u'\n'));
    }
}
