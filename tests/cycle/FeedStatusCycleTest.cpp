// The feed status table as the cycle keeps it: one row per character and per-kind step, with
// the failure of a faulted feed beside the others' successes, and "--Status" printing it; a
// database without the table runs the cycle as before and the command names the upgrade.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <numeric>

#include "accounts/cEVEChar.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/modApp.h"
#include "app/modGlobal.h"
#include "cycle/cDownloadCycle.h"
#include "feedstatus/FeedStatusTable.h"
#include "start/StatusCommand.h"
#include "tests/support/CycleFixture.h"
#include "tests/support/EsiSimLogin.h"

namespace {

const QStringList kFeeds{
    QStringLiteral("Assets - Personal"),
    QStringLiteral("Market orders - Personal"),
    QStringLiteral("Wallet journal - Personal"),
    QStringLiteral("Wallet transactions - Personal"),
};

QList<FeedStatusRow> rows() {
    QString error;
    const auto loaded = FeedStatusTable::Load(*Application->DBCon(), &error);
    EXPECT_TRUE(loaded.has_value()) << error.toStdString();
    return loaded.value_or(QList<FeedStatusRow>{});
}

class FeedStatusCycleTest : public CycleTest {};
class FeedStatusBackendTest : public CycleBackendTest {};

// Every character's personal journal fails (the service answers with an HTML page); the other
// three feeds of each character succeed, and the journal's row says why it failed.
TEST_P(FeedStatusBackendTest, FailingFeedRecordsItsErrorAndTheOthersTheirSuccess) {
    loadCharacters(1);
    sim.setFault(QStringLiteral("/char/WalletJournal.xml.aspx"), Fault::Html(503));
    const qint64 start = clock->secsSinceEpoch();
    task->Tick();

    QList<qint64> characters;
    for (int p = 1; p <= EVEChars->Count(); ++p) {
        if (!EVEChars->Item(p)->IsVirtualChar()) {
            characters << EVEChars->Item(p)->EVEcharID();
        }
    }
    std::sort(characters.begin(), characters.end());
    const QList<FeedStatusRow> stored = rows();
    ASSERT_EQ(stored.size(), characters.size() * kFeeds.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const FeedStatusRow& row = stored[i];
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(row.characterID).arg(row.feed).toStdString());
        EXPECT_EQ(row.characterID, characters[i / kFeeds.size()]);  // ordered by character
        EXPECT_EQ(row.feed, kFeeds[i % kFeeds.size()]);             // then by feed
        EXPECT_GE(row.lastAttempt, start);
        if (row.feed == u"Wallet journal - Personal") {
            EXPECT_FALSE(row.lastSuccess.has_value());
            EXPECT_EQ(row.lastError, QStringLiteral("HTTP Error: 503, Service Unavailable"));
            EXPECT_EQ(row.rowsStored, 0);
        } else {
            EXPECT_EQ(row.lastSuccess, std::optional<qint64>(row.lastAttempt));
            EXPECT_TRUE(row.lastError.isEmpty()) << row.lastError.toStdString();
        }
    }
    // The first cycle stores every transaction it sees.
    EXPECT_EQ(std::accumulate(stored.cbegin(), stored.cend(), qint64{0},
                              [](qint64 sum, const FeedStatusRow& row) {
                                  return sum + (row.feed == u"Wallet transactions - Personal"
                                                    ? row.rowsStored
                                                    : 0);
                              }),
              count(QStringLiteral("twnav_tWalletTransactions")));

    // The fault is gone: the journal succeeds and its error is cleared; a fault of the assets
    // keeps their last success and count beside the new error.
    sim.clearFault(QStringLiteral("/char/WalletJournal.xml.aspx"));
    sim.setFault(QStringLiteral("/char/AssetList.xml.aspx"), Fault::Html(503));
    clock->advanceSeconds(2 * 86400);  // past every document's cache time
    task->Cycle().MainGetAPI();
    for (const FeedStatusRow& row : rows()) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(row.characterID).arg(row.feed).toStdString());
        const auto before = std::find_if(stored.cbegin(), stored.cend(), [&](const auto& old) {
            return old.characterID == row.characterID && old.feed == row.feed;
        });
        ASSERT_NE(before, stored.cend());
        EXPECT_GT(row.lastAttempt, before->lastAttempt);
        if (row.feed == u"Wallet journal - Personal") {
            EXPECT_TRUE(row.lastError.isEmpty()) << row.lastError.toStdString();
            EXPECT_EQ(row.lastSuccess, std::optional<qint64>(row.lastAttempt));
        } else if (row.feed == u"Assets - Personal") {
            EXPECT_FALSE(row.lastError.isEmpty());
            EXPECT_EQ(row.lastSuccess, before->lastSuccess);
            EXPECT_EQ(row.rowsStored, before->rowsStored);
        }
    }
}

FOXFETCH_ON_BOTH_BACKENDS(FeedStatusBackendTest);

// The first character's transactions never arrive. No status line of the cycle says "error",
// yet the row names what the EVE API client met, as it names it for every kind.
TEST_F(FeedStatusCycleTest, XmlFeedRecordsTheFailureOfADocumentThatNeverArrived) {
    startApplication({{"EVEApi/XMLConnectTO", "1"}, {"EVEApi/XMLReceiveTO", "1"}});
    loadCharacters(1);
    Fault hang = Fault::NoAnswer();
    hang.remaining = 1;
    sim.setFault(QStringLiteral("/char/WalletTransactions.xml.aspx"), hang);
    task->Tick();

    const QStringList errorLines = sink.matching(QStringLiteral("status: "))
                                       .filter(QStringLiteral("error"), Qt::CaseInsensitive);
    EXPECT_TRUE(errorLines.isEmpty()) << errorLines.join(u'\n').toStdString();
    const qint64 first = EVEChars->Item(1)->EVEcharID();
    const QList<FeedStatusRow> stored = rows();
    const auto failed = std::find_if(stored.cbegin(), stored.cend(), [&](const FeedStatusRow& row) {
        return row.characterID == first && row.feed == u"Wallet transactions - Personal";
    });
    ASSERT_NE(failed, stored.cend());
    EXPECT_FALSE(failed->lastSuccess.has_value());
    EXPECT_TRUE(failed->lastError.startsWith(QStringLiteral("API error: ")) &&
                failed->lastError.contains(QStringLiteral("not yet available")))
        << failed->lastError.toStdString();
}

// "--Status" after a cycle with a failing feed: aligned columns with the characters' names, and
// the same rows as JSON.
TEST_F(FeedStatusCycleTest, StatusPrintsTheTableAsTextAndJson) {
    loadCharacters(1);
    sim.setFault(QStringLiteral("/char/WalletJournal.xml.aspx"), Fault::Html(503));
    task->Tick();
    const QList<FeedStatusRow> stored = rows();
    ASSERT_FALSE(stored.isEmpty());
    cDBConnection& db = *Application->DBCon();

    const StatusCommand::Output text = StatusCommand::Render(db, Application->Connection(), false);
    EXPECT_EQ(text.status, modApp::ExitSuccess);
    EXPECT_TRUE(text.err.isEmpty()) << text.err.toStdString();
    const QStringList lines = text.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), stored.size() + 1) << text.out.toStdString();
    const QString header = lines.first();
    EXPECT_TRUE(header.startsWith(u"Character")) << header.toStdString();
    // Every column starts where its heading does.
    for (const char* heading : {"Feed", "Last attempt", "Last success", "Next due", "Last error"}) {
        SCOPED_TRACE(heading);
        const qsizetype column = header.indexOf(QLatin1String(heading));
        ASSERT_GT(column, 0);
        for (const QString& line : lines.mid(1)) {
            EXPECT_TRUE(line.size() <= column || line[column - 1] == u' ') << line.toStdString();
            EXPECT_TRUE(line.size() <= column || line[column - 2] == u' ') << line.toStdString();
        }
    }
    const QString first = EVEChars->Item(1)->EVECharName();
    EXPECT_EQ(lines.filter(first).size(), kFeeds.size()) << text.out.toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("Wallet journal - Personal")).size(),
              lines.filter(QStringLiteral("Wallet transactions - Personal")).size());

    const StatusCommand::Output json = StatusCommand::Render(db, Application->Connection(), true);
    EXPECT_EQ(json.status, modApp::ExitSuccess);
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(json.out.toUtf8(), &parse);
    ASSERT_TRUE(document.isArray()) << parse.errorString().toStdString();
    const QJsonArray array = document.array();
    ASSERT_EQ(array.size(), stored.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject object = array[i].toObject();
        const FeedStatusRow& row = stored[i];
        EXPECT_EQ(object.value(u"characterID").toInteger(), row.characterID);
        EXPECT_FALSE(object.value(u"character").toString().isEmpty());
        EXPECT_EQ(object.value(u"feed").toString(), row.feed);
        EXPECT_EQ(QDateTime::fromString(object.value(u"lastAttempt").toString(), Qt::ISODate)
                      .toSecsSinceEpoch(),
                  row.lastAttempt);
        EXPECT_EQ(object.value(u"lastSuccess").isNull(), !row.lastSuccess.has_value());
        EXPECT_EQ(object.value(u"rowsStored").toInteger(), row.rowsStored);
        EXPECT_EQ(object.value(u"lastError").isNull(), row.lastError.isEmpty());
        EXPECT_EQ(object.value(u"lastError").toString(), row.lastError);
    }
}

// A database without the table: the cycle runs as before and records nothing, and the command
// says in one line how to add the table.
TEST_F(FeedStatusCycleTest, WithoutTheTableTheCycleRunsAndStatusNamesTheUpgrade) {
    cDBConnection& db = *Application->DBCon();
    ASSERT_TRUE(db.ExecuteNative(QStringLiteral("DROP TABLE foxfetch_tFeedStatus")));
    loadCharacters(1);
    task->Tick();
    EXPECT_FALSE(task->Cycle().Outcome().Failed()) << sink.lines.join(u'\n').toStdString();
    EXPECT_GT(count(QStringLiteral("twnav_tWalletJournal")), 0);
    EXPECT_FALSE(FeedStatusTable::Present(db));

    for (const bool json : {false, true}) {
        const StatusCommand::Output output =
            StatusCommand::Render(db, Application->Connection(), json);
        EXPECT_EQ(output.status, modApp::ExitCommandFailed);
        EXPECT_TRUE(output.out.isEmpty());
        EXPECT_EQ(output.err, FeedStatusTable::MissingTableMessage(Application->Connection()));
        EXPECT_TRUE(output.err.contains(QStringLiteral("foxfetch-setup --upgrade --database '")))
            << output.err.toStdString();
    }
    EXPECT_TRUE(db.Errors().isEmpty());
}

// A character downloaded from ESI: the failing journal's row carries ESI's own text, and the
// transactions' row when their answer leaves the cache; a journal page that cannot be read
// fails the step the same way.
TEST_F(FeedStatusCycleTest, EsiFeedRecordsTheServiceErrorAndTheNextDueTime) {
    constexpr int kCharacter = 90000003;
    QTemporaryDir folder;
    const EsiSettings settings = SimEsiSettings(sim, folder.path());
    startApplication(EsiIniSettings(settings));
    sim.setSsoCharacter(kCharacter);
    EsiLoginResult login;
    EsiLoginStore::Outcome outcome;
    QString error;
    ASSERT_TRUE(LogInThroughSim(settings, *Application->DBCon(), &login, &outcome, &error))
        << error.toStdString();
    loadCharacters(1);
    for (const int flag : {0, 3, 4, 5, 6}) {
        Application->setUpdateFlag(flag, 0);  // balances, transactions and the journal
    }
    sim.setFault(QStringLiteral("/characters/%1/wallet/journal").arg(kCharacter),
                 Fault::Downtime());
    task->Tick();

    const QList<FeedStatusRow> stored = rows();
    const auto rowOf = [&](const QString& feed) {
        for (const FeedStatusRow& row : stored) {
            if (row.characterID == kCharacter && row.feed == feed) {
                return std::optional<FeedStatusRow>(row);
            }
        }
        return std::optional<FeedStatusRow>();
    };
    const std::optional<FeedStatusRow> journal = rowOf(QStringLiteral("Wallet journal - Personal"));
    ASSERT_TRUE(journal.has_value());
    // ESI's downtime answer outside the downtime window: a server that kept failing.
    EXPECT_TRUE(journal->lastError.contains(QStringLiteral("answered 503")))
        << journal->lastError.toStdString();
    EXPECT_FALSE(journal->lastSuccess.has_value());
    const std::optional<FeedStatusRow> transactions =
        rowOf(QStringLiteral("Wallet transactions - Personal"));
    ASSERT_TRUE(transactions.has_value());
    EXPECT_TRUE(transactions->lastError.isEmpty()) << transactions->lastError.toStdString();
    ASSERT_TRUE(transactions->nextDue.has_value());
    EXPECT_GT(*transactions->nextDue, transactions->lastAttempt);
    EXPECT_GT(transactions->rowsStored, 0);

    sim.setFault(QStringLiteral("/characters/%1/wallet/journal").arg(kCharacter), Fault::Html());
    clock->advanceSeconds(2 * 86400);
    task->Cycle().MainGetAPI();
    const QList<FeedStatusRow> after = rows();
    const auto failed = std::find_if(after.cbegin(), after.cend(), [&](const FeedStatusRow& row) {
        return row.characterID == kCharacter && row.feed == u"Wallet journal - Personal";
    });
    ASSERT_NE(failed, after.cend());
    EXPECT_GT(failed->lastAttempt, journal->lastAttempt);
    EXPECT_TRUE(failed->lastError.contains(QStringLiteral("journal page cannot be read")))
        << failed->lastError.toStdString();
    EXPECT_FALSE(failed->lastSuccess.has_value());
    EXPECT_EQ(count(QStringLiteral("twnav_tWalletJournal"),
                    QStringLiteral("characterID = %1").arg(kCharacter)),
              0);
}

// ESI assets in a place the locationID column cannot hold are stored with an unknown place: the
// step succeeds, and its row says what was stored otherwise than sent.
TEST_F(FeedStatusCycleTest, EsiAssetsBeyondTheLocationColumnSucceedWithAWarning) {
    constexpr int kCharacter = 90000003;
    QTemporaryDir folder;
    const EsiSettings settings = SimEsiSettings(sim, folder.path());
    startApplication(EsiIniSettings(settings));
    sim.setSsoCharacter(kCharacter);
    EsiLoginResult login;
    EsiLoginStore::Outcome outcome;
    QString error;
    ASSERT_TRUE(LogInThroughSim(settings, *Application->DBCon(), &login, &outcome, &error))
        << error.toStdString();
    loadCharacters(1);
    for (const int flag : {1, 2, 3, 4, 5, 6}) {
        Application->setUpdateFlag(flag, 0);  // all but the assets
    }
    AssetNode other;
    other.itemID = 1000900000001LL;
    other.locationID = 9000000000000000001LL;
    other.typeID = 34;
    other.quantity = 1;
    other.flag = 4;
    sim.addAsset(kCharacter, false, other);
    task->Tick();

    bool found = false;
    for (const FeedStatusRow& row : rows()) {
        if (row.characterID == kCharacter && row.feed == u"Assets - Personal") {
            found = true;
            EXPECT_TRUE(row.lastSuccess.has_value());
            EXPECT_TRUE(row.lastError.contains(QStringLiteral("9000000000000000001")))
                << row.lastError.toStdString();
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(count(QStringLiteral("twnav_tAssets"),
                    QStringLiteral("itemID = 1000900000001 AND locationID = -1")),
              1);
}

}  // namespace
