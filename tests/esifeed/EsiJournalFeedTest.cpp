// The wallet journal through ESI against the simulator, whose one world is served both as the
// XML API's documents and as ESI's JSON: the rows ESI gives must be the rows the XML walk stores.
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrlQuery>
#include <functional>
#include <memory>

#include "EveApiSim.h"
#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "app/Clock.h"
#include "app/RunState.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"
#include "esi/EsiClient.h"
#include "esi/EsiTokens.h"
#include "esifeed/EsiFeedContext.h"
#include "esifeed/EsiJournalFeed.h"
#include "esifeed/EsiRefTypes.h"
#include "tests/support/DatabaseApplication.h"
#include "tests/support/EsiSimLogin.h"
#include "tests/support/TestDatabase.h"
#include "wallet/cEVEWalletJournals.h"
#include "wallet/cEVEWalletTransactions.h"

namespace {

constexpr int kCharacter = 90000001;  // holds the corporation's roles
constexpr int kUnknownParty = 91999999;
// Far from the daily downtime, on a snapshot's first minutes.
const QDateTime kStart(QDate(2026, 12, 13), QTime(9, 10), QTimeZone::utc());

using Events = QList<QPair<int, int>>;

class EsiJournalFeedTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        QString error;
        ASSERT_TRUE(database().AddOwnTables(&error)) << error.toStdString();
        Clock::install(&clock);
        setWorld(40);
        ASSERT_TRUE(sim.listen()) << sim.errorString().toStdString();
        app = std::make_unique<DatabaseApplication>(
            database().connectionString(),
            QMap<QString, QString>{{QStringLiteral("EVEApi/EVEApiBaseURL"), sim.baseUrl()}});
        ASSERT_EQ(app->initResult(), 0) << app->logText().toStdString();
        RunState.Request = RunStateRecord::Run;

        const SimAccount& account = sim.world().accounts().first();
        key.setEVEUserID(account.number);
        key.setKeyIDChar(account.keyIDChar);
        key.setVCodeChar(account.vCodeChar);
        key.setKeyIDCorp(account.keyIDCorp);
        key.setVCodeCorp(account.vCodeCorp);
        const SimCharacter& simChar = *sim.world().character(kCharacter);
        character.setEVEUserID(7000000 + account.number);
        character.setEVEcharID(kCharacter);
        character.setEVECharName(simChar.name);
        character.setEVECorpID(simChar.corporationID);
        character.setEVECorpName(sim.world().corporation(simChar.corporationID)->name);

        settings = SimEsiSettings(sim, folder.path());
        EsiLoginResult login;
        EsiLoginStore::Outcome outcome;
        ASSERT_TRUE(LogInThroughSim(settings, db(), &login, &outcome, &error))
            << error.toStdString();
        tokens = std::make_unique<EsiTokens>(db(), settings);
        client = std::make_unique<EsiClient>(settings, &db());
        client->setTokenProvider(
            [this](qint64 id, QString* why) { return tokens->AccessToken(id, why); });
        shared = std::make_unique<EsiFeedShared>(*client);
    }
    void TearDown() override {
        shared.reset();
        client.reset();
        tokens.reset();
        app.reset();
        Clock::install(nullptr);
        RunState.Request = RunStateRecord::Run;
        DatabaseTest::TearDown();
    }

    void setWorld(int journalRows) {
        WorldConfig world;
        world.journalRowsPerWallet = journalRows;
        world.transactionRowsPerWallet = 10;
        world.now = kStart;
        sim.setWorld(world);
    }
    cDBConnection& db() { return *Application->DBCon(); }

    bool downloadEsi(int side, Events* events = nullptr, QString* error = nullptr) {
        EsiJournalFeed feed({*shared, character, side}, [events](int type, int value) {
            if (events && type != 2) {
                events->append({type, value});
            }
        });
        const bool ok = feed.Download();
        if (error) {
            *error = feed.Error();
        }
        return ok;
    }
    bool downloadXml(int side, Events* events) {
        cEVEWalletJournals journals;
        journals.setWJCountHandler([events](int type, int value) {
            if (type != 2) {
                events->append({type, value});
            }
        });
        return side == 1 ? journals.GetWalletJournalCharXML(key, character)
                         : journals.GetWalletJournalCorpXML(key, character);
    }

    // Every column of the stored entries but the row's ID and import time, in a fixed order.
    QStringList journal(const QString& where = QStringLiteral("1 = 1")) {
        static const QStringList kText = {"journalDateTimeStr",
                                          "refID",
                                          "refIDUnique",
                                          "refTypeID",
                                          "ownerName1",
                                          "ownerID1",
                                          "ownerName2",
                                          "ownerID2",
                                          "argName1",
                                          "argID1",
                                          "reason",
                                          "EVEUserID",
                                          "CharOrCorp",
                                          "characterID",
                                          "characterName",
                                          "WalletID",
                                          "corpID",
                                          "corpName",
                                          "HexID"};
        QStringList rows;
        cDBRecordset rs = db().OpenRecordset(
            QStringLiteral("SELECT * FROM twnav_tWalletJournal WHERE %1 ORDER BY CharOrCorp, "
                           "WalletID, refID;")
                .arg(where));
        for (; !rs.AtEnd(); rs.MoveNext()) {
            QStringList row;
            for (const QString& column : kText) {
                row << rs.Value(column).toString();
            }
            row << rs.GetDate(QStringLiteral("journalDateTime")).toString(Qt::ISODate)
                << rs.GetMoney(QStringLiteral("amount")).toString()
                << rs.GetMoney(QStringLiteral("balance")).toString();
            rows << row.join(u'|');
        }
        return rows;
    }
    qint64 count(const QString& table, const QString& where = QStringLiteral("1 = 1")) {
        cDBRecordset rs = db().OpenRecordset(
            QStringLiteral("SELECT COUNT(*) AS N FROM %1 WHERE %2;").arg(table, where));
        return rs.AtEnd() ? -1 : rs.GetInt64(QStringLiteral("N"));
    }
    int journalRequests() const {
        int n = 0;
        for (const RecordedRequest& request : sim.requests()) {
            n += request.path.contains(QStringLiteral("journal")) ? 1 : 0;
        }
        return n;
    }

    ManualClock clock{kStart};
    EveApiSim sim;
    QTemporaryDir folder;
    std::unique_ptr<DatabaseApplication> app;
    cEVEAPIKey key;
    cEVEChar character;
    EsiSettings settings;
    std::unique_ptr<EsiTokens> tokens;
    std::unique_ptr<EsiClient> client;
    std::unique_ptr<EsiFeedShared> shared;
};

// Pages of both sizes (the XML API's 2560, ESI's 2500) over a wallet of 2600 entries: the
// character's wallet and the corporation's seven divisions store the same rows either way, with
// the same progress of wallets.
TEST_P(EsiJournalFeedTest, StoresTheRowsTheXmlWalkStoresForTheSameWorld) {
    setWorld(2600);
    for (const int side : {1, 2}) {
        SCOPED_TRACE(side == 1 ? "personal" : "corporation");
        Events xmlEvents;
        ASSERT_TRUE(downloadXml(side, &xmlEvents));
        const QStringList xml = journal();
        ASSERT_EQ(xml.size(), side == 1 ? 2600 : 7 * 2600);
        ASSERT_TRUE(db().Execute(QStringLiteral("DELETE FROM twnav_tWalletJournal;")));

        Events esiEvents;
        QString error;
        ASSERT_TRUE(downloadEsi(side, &esiEvents, &error)) << error.toStdString();
        const QStringList esi = journal();
        ASSERT_EQ(esi.size(), xml.size());
        for (int i = 0; i < xml.size(); ++i) {
            ASSERT_EQ(esi[i], xml[i]) << "row " << i;
        }
        // wallet starts and page numbers alike; ESI's smaller pages make no third page here
        EXPECT_EQ(esiEvents, xmlEvents);
        ASSERT_TRUE(db().Execute(QStringLiteral("DELETE FROM twnav_tWalletJournal;")));
    }
}

// The pages change under the walk (a newer snapshot with five entries on top, which push the
// others down a page): the walk begins again on the newer pages, which hold the entries already
// stored as they were, and every entry is stored once.
TEST_P(EsiJournalFeedTest, AWalkBegunAgainOnANewerSnapshotStoresEachEntryOnce) {
    setWorld(2600);
    const int corporation = sim.world().character(kCharacter)->corporationID;
    struct Case {
        const char* name;
        int side;
        QString path;
        qint64 rows;
    };
    const Case cases[] = {
        {"personal", 1, QStringLiteral("/characters/%1/wallet/journal").arg(kCharacter), 2605},
        {"corporation", 2, QStringLiteral("/corporations/%1/wallets/1/journal").arg(corporation),
         2605 + 6 * 2600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db().Execute(QStringLiteral("DELETE FROM twnav_tWalletJournal;")));
        sim.setFault(c.path, Fault::PageChange());
        QString error;
        ASSERT_TRUE(downloadEsi(c.side, nullptr, &error)) << error.toStdString();
        EXPECT_EQ(sim.requestCount(c.path), 4);  // pages 1, 2, then 1 and 2 of the newer ones
        EXPECT_EQ(count(QStringLiteral("twnav_tWalletJournal")), c.rows);
        EXPECT_EQ(count(QStringLiteral("(SELECT DISTINCT refID FROM twnav_tWalletJournal) d")),
                  c.rows);
    }
}

// A kind ESI names that has no number: -1, its string kept by refID with the page (once, when
// the page comes again), one log line for a string the table does not know and none for one it
// lists without a number.
TEST_P(EsiJournalFeedTest, AKindWithoutANumberIsStoredWithItsString) {
    struct Case {
        int refTypeID;
        QString refType;
        bool logged;
    };
    // the log line comes once a process: each backend meets a kind of its own
    const Case cases[] = {
        {46, QStringLiteral("brokers_fee_rebate_") + DatabaseTestName({GetParam(), 0}).c_str(),
         true},
        {42, QStringLiteral("market_security_tax"), false}};
    for (const Case& c : cases) {
        sim.setEsiJournalMembers(c.refTypeID, QJsonObject{{QStringLiteral("ref_type"), c.refType}});
    }
    for (int download = 1; download <= 2; ++download) {
        SCOPED_TRACE(download);
        ASSERT_TRUE(downloadEsi(1));
        // the next download fetches the page again
        ASSERT_TRUE(db().Execute(QStringLiteral("DELETE FROM foxfetch_tEsiCache;")));
    }
    EXPECT_EQ(count(QStringLiteral("twnav_tWalletJournal")), 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refType.toStdString());
        const qint64 kept = count(QStringLiteral("foxfetch_tEsiJournalRefType"),
                                  QStringLiteral("RefType = '%1'").arg(c.refType));
        EXPECT_EQ(kept, 5);  // one entry in eight
        EXPECT_EQ(count(QStringLiteral("twnav_tWalletJournal j"),
                        QStringLiteral("j.refTypeID = -1 AND EXISTS (SELECT 1 FROM "
                                       "foxfetch_tEsiJournalRefType k WHERE k.refID = j.refID "
                                       "AND k.RefType = '%1')")
                            .arg(c.refType)),
                  kept);
        EXPECT_EQ(count(QStringLiteral("twnav_tWalletJournal"),
                        QStringLiteral("refTypeID = %1").arg(c.refTypeID)),
                  0);
        EXPECT_EQ(app->logText().count(QStringLiteral("ref_type \"%1\"").arg(c.refType)),
                  c.logged ? 1 : 0);
    }
}

// An id /universe/names refuses fails its whole batch: the batch is split, the others are
// named, and its entries are stored without the name.
TEST_P(EsiJournalFeedTest, APartyEsiCannotNameIsStoredWithoutAName) {
    sim.setEsiJournalMembers(42, QJsonObject{{QStringLiteral("first_party_id"), kUnknownParty}});
    QString error;
    ASSERT_TRUE(downloadEsi(1, nullptr, &error)) << error.toStdString();
    EXPECT_EQ(count(QStringLiteral("twnav_tWalletJournal")), 40);
    EXPECT_EQ(count(QStringLiteral("twnav_tWalletJournal"),
                    QStringLiteral("ownerID1 = %1 AND ownerName1 = ''").arg(kUnknownParty)),
              count(QStringLiteral("twnav_tWalletJournal"), QStringLiteral("refTypeID = 42")));
    EXPECT_EQ(count(QStringLiteral("twnav_tWalletJournal"),
                    QStringLiteral("ownerID1 <> %1 AND ownerName1 = ''").arg(kUnknownParty)),
              0);
}

// The login is revoked while page 1 is being answered: page 2 cannot be asked, the download
// fails with one line and page 1's rows stay, cached with them. EVE SSO's answer to a revoked
// refresh token is not known; both are met.
TEST_P(EsiJournalFeedTest, ARevokedLoginInTheMiddleOfAWalkKeepsThePagesBefore) {
    setWorld(2600);
    QObject::connect(&sim, &EveApiSim::requestReceived, [this](const RecordedRequest& request) {
        if (request.path.endsWith(QStringLiteral("/wallet/journal")) &&
            QUrlQuery(request.query).queryItemValue(QStringLiteral("page")) == u"1") {
            sim.revokeRefreshTokens();
        }
    });
    // an access token this short-lived is refreshed before each request
    sim.setSsoTokenLifetime(30);
    using Answer = eveapisim::SsoService::RevokedAnswer;
    for (const Answer answer : {Answer::InvalidGrant, Answer::InvalidToken}) {
        SCOPED_TRACE(answer == Answer::InvalidGrant ? "invalid_grant" : "invalid_token");
        sim.setSsoRevokedAnswer(answer);
        QString error;
        EsiLoginResult login;
        EsiLoginStore::Outcome outcome;
        ASSERT_TRUE(LogInThroughSim(settings, db(), &login, &outcome, &error))
            << error.toStdString();
        tokens = std::make_unique<EsiTokens>(db(), settings);
        ASSERT_TRUE(db().Execute(QStringLiteral("DELETE FROM twnav_tWalletJournal;")));
        ASSERT_TRUE(db().Execute(QStringLiteral("DELETE FROM foxfetch_tEsiCache;")));

        EXPECT_FALSE(downloadEsi(1, nullptr, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(error.contains(u'\n'));
        EXPECT_TRUE(error.contains(QStringLiteral("no longer accepts the login")))
            << error.toStdString();
        EXPECT_EQ(count(QStringLiteral("twnav_tWalletJournal")), 2500);
        EXPECT_EQ(count(QStringLiteral("foxfetch_tEsiCache"),
                        QStringLiteral("Route LIKE '%journal?page=1'")),
                  1);
    }
}

// A walk cut short after its first page keeps that page's rows: a stop ends it as the XML walk
// ends (true, the page it cut short rolled back and left uncached so that it is fetched again),
// a spent error limit or the daily downtime (ESI's answer within its window) fails it with one
// line.
TEST_P(EsiJournalFeedTest, AWalkCutShortKeepsThePagesBefore) {
    setWorld(2600);
    struct Case {
        const char* name;
        std::function<void()> cut;
        bool completes;
        int pageOneCached;
        int stored;
    };
    const QString path = QStringLiteral("/characters/%1/wallet/journal").arg(kCharacter);
    const Case cases[] = {
        {"stop", [] { RunState.Request = RunStateRecord::Pause; }, true, 0, 0},
        {"error limit", [&] { sim.setFault(path, Fault::EsiErrorLimit()); }, false, 1, 2500},
        {"downtime",
         [&] {
             clock.set(QDateTime(kStart.date(), QTime(11, 10), QTimeZone::utc()));
             sim.setFault(path, Fault::Downtime());
         },
         false, 1, 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db().Execute(QStringLiteral("DELETE FROM twnav_tWalletJournal;")));
        ASSERT_TRUE(db().Execute(QStringLiteral("DELETE FROM foxfetch_tEsiCache;")));
        ASSERT_TRUE(db().Execute(QStringLiteral("DELETE FROM foxfetch_tEsiRouteState;")));
        clock.set(kStart);
        sim.clearFaults();
        sim.clearRequests();
        sim.resetEsiLimits();
        client = std::make_unique<EsiClient>(settings, &db());
        client->setTokenProvider(
            [this](qint64 id, QString* why) { return tokens->AccessToken(id, why); });
        client->setWaiter([](qint64) { return true; });
        shared = std::make_unique<EsiFeedShared>(*client);
        RunState.Request = RunStateRecord::Run;

        EsiJournalFeed feed({*shared, character, 1}, [&c](int type, int value) {
            if (type == 2 && value == 2500) {
                c.cut();
            }
        });
        EXPECT_EQ(feed.Download(), c.completes);
        EXPECT_EQ(feed.Error().isEmpty(), c.completes) << feed.Error().toStdString();
        EXPECT_EQ(count(QStringLiteral("twnav_tWalletJournal")), c.stored);
        EXPECT_EQ(count(QStringLiteral("foxfetch_tEsiCache"),
                        QStringLiteral("Route LIKE '%journal?page=1'")),
                  c.pageOneCached);
        EXPECT_EQ(sim.requestCount(path), 2 - (c.completes ? 1 : 0));
    }
    RunState.Request = RunStateRecord::Run;
}

// A page that cannot be imported fails the download with its reason, stores none of its rows
// and leaves its cache row unwritten; only a stop request ends a walk as a success.
TEST_P(EsiJournalFeedTest, APageThatCannotBeImportedFailsTheDownload) {
    const QString path = QStringLiteral("/characters/%1/wallet/journal").arg(kCharacter);
    const auto members = [this](const char* name, const QJsonValue& value) {
        return [this, name, value] {
            sim.setEsiJournalMembers(42, QJsonObject{{QString::fromLatin1(name), value}});
        };
    };
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"an HTML page", [&] { sim.setFault(path, Fault::Html()); }},
        {"text cut short", [&] { sim.setFault(path, Fault::Malformed()); }},
        {"an empty body", [&] { sim.setFault(path, Fault::Empty()); }},
        {"an id of the wrong type", members("id", QStringLiteral("abc"))},
        {"a null id", members("id", QJsonValue::Null)},
        {"an id beyond 64 bits", members("id", 1e30)},
        {"a date of the wrong type", members("date", 20261213)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db().Execute(QStringLiteral("DELETE FROM twnav_tWalletJournal;")));
        ASSERT_TRUE(db().Execute(QStringLiteral("DELETE FROM foxfetch_tEsiCache;")));
        sim.clearFaults();
        c.spoil();

        QString error;
        EXPECT_FALSE(downloadEsi(1, nullptr, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(error.contains(u'\n')) << error.toStdString();
        EXPECT_EQ(count(QStringLiteral("twnav_tWalletJournal")), 0);
        EXPECT_EQ(
            count(QStringLiteral("foxfetch_tEsiCache"), QStringLiteral("Route LIKE '%journal%'")),
            0);
        sim.setEsiJournalMembers(42, QJsonObject());
    }
    sim.clearFaults();
    QString error;
    EXPECT_TRUE(downloadEsi(1, nullptr, &error)) << error.toStdString();
    EXPECT_EQ(count(QStringLiteral("twnav_tWalletJournal")), 40);
}

// ESI's numbers are stored as sent: four decimals of ISK, and an id of any size in argName1,
// read from the number's text rather than through a double (which kept two decimals of
// 9521557812.1564, and bends digits beyond its 53 bits).
TEST_P(EsiJournalFeedTest, NumbersAreStoredAsEsiSentThem) {
    struct Case {
        const char* name;
        QJsonObject members;
        const char* column;
        QString stored;
    };
    const Case cases[] = {
        {"an amount of four decimals", {{"amount", 9521557812.1564}}, "amount", "9521557812.1564"},
        {"a balance of four decimals",
         {{"balance", 123456789012.3456}},
         "balance",
         "123456789012.3456"},
        {"the smallest amount", {{"amount", -0.0001}}, "amount", "-0.0001"},
        {"a market transaction beyond 2^53",
         {{"context_id", qint64(9007199254740993)}, {"context_id_type", "market_transaction_id"}},
         "argName1",
         "9007199254740993"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db().Execute(QStringLiteral("DELETE FROM twnav_tWalletJournal;")));
        ASSERT_TRUE(db().Execute(QStringLiteral("DELETE FROM foxfetch_tEsiCache;")));
        sim.setEsiJournalMembers(42, c.members);
        QString error;
        ASSERT_TRUE(downloadEsi(1, nullptr, &error)) << error.toStdString();
        QStringList values;
        cDBRecordset rs = db().OpenRecordset(
            QStringLiteral("SELECT %1 FROM twnav_tWalletJournal WHERE refTypeID = 42;")
                .arg(QLatin1String(c.column)));
        for (; !rs.AtEnd(); rs.MoveNext()) {
            values << (QLatin1String(c.column) == QLatin1String("argName1")
                           ? rs.GetText(QLatin1String(c.column))
                           : rs.GetMoney(QLatin1String(c.column)).toString());
        }
        EXPECT_EQ(values, QStringList(5, c.stored));
    }
    sim.setEsiJournalMembers(42, QJsonObject());
}

// An entry no row can hold fails the download and takes its whole page back (the XML walk's
// unreadable row keeps the rows before it): a refID beyond the desktop's currency column, a date
// that is no time; and so does a page the database refuses to commit.
TEST_P(EsiJournalFeedTest, AnEntryNoRowCanHoldFailsTheDownloadAndStoresNoneOfItsPage) {
    struct Case {
        const char* name;
        QJsonObject members;
        bool refuseCommit;
    };
    const Case cases[] = {
        {"a refID beyond the currency column", {{"id", qint64(922337203685478)}}, false},
        {"a date that does not exist", {{"date", "2026-02-30T10:00:00Z"}}, false},
        {"a commit the database refuses", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db().Execute(QStringLiteral("DELETE FROM twnav_tWalletJournal;")));
        ASSERT_TRUE(db().Execute(QStringLiteral("DELETE FROM foxfetch_tEsiCache;")));
        sim.setEsiJournalMembers(42, c.members);
        if (c.refuseCommit) {
            ASSERT_EQ(RefuseCommitsAfterInsert(db(), QStringLiteral("twnav_tWalletJournal")),
                      QString());
        }
        QString error;
        EXPECT_FALSE(downloadEsi(1, nullptr, &error));
        EXPECT_FALSE(error.isEmpty());
        if (c.refuseCommit) {
            ASSERT_EQ(AllowCommits(db(), QStringLiteral("twnav_tWalletJournal")), QString());
        }
        EXPECT_EQ(count(QStringLiteral("twnav_tWalletJournal")), 0);
        EXPECT_EQ(
            count(QStringLiteral("foxfetch_tEsiCache"), QStringLiteral("Route LIKE '%journal%'")),
            0);
        EXPECT_FALSE(db().InTransaction());
    }
    sim.setEsiJournalMembers(42, QJsonObject());
    QString error;
    EXPECT_TRUE(downloadEsi(1, nullptr, &error)) << error.toStdString();
    EXPECT_EQ(count(QStringLiteral("twnav_tWalletJournal")), 40);
}

// Each new sale already stored gets the tax of its journal entry, as with the XML walk, whether
// ESI lists a page's entries newest first or oldest first (the tax entry comes one refID after
// its sale).
TEST_P(EsiJournalFeedTest, SalesGetTheirTaxWhicheverOrderAPageKeeps) {
    cEVEWalletTransactions transactions;
    ASSERT_TRUE(transactions.GetWalletTransactionCharXML(key, character));
    const auto salesTax = [this]() {
        QStringList taxes;
        cDBRecordset rs = db().OpenRecordset(
            QStringLiteral("SELECT TransactionID, SalesTax FROM twnav_tWalletTransactions ORDER BY "
                           "TransactionID;"));
        for (; !rs.AtEnd(); rs.MoveNext()) {
            taxes << rs.Value(QStringLiteral("TransactionID")).toString() + u'=' +
                         rs.GetMoney(QStringLiteral("SalesTax"), Money()).toString();
        }
        return taxes;
    };
    const auto forget = [this]() {
        ASSERT_TRUE(
            db().Execute(QStringLiteral("UPDATE twnav_tWalletTransactions SET SalesTax = 0;")));
        ASSERT_TRUE(db().Execute(QStringLiteral("DELETE FROM twnav_tWalletJournal;")));
        ASSERT_TRUE(db().Execute(QStringLiteral("DELETE FROM foxfetch_tEsiCache;")));
    };
    const QStringList none = salesTax();
    Events events;
    ASSERT_TRUE(downloadXml(1, &events));
    const QStringList xml = salesTax();
    ASSERT_NE(xml, none);
    for (const bool oldestFirst : {false, true}) {
        SCOPED_TRACE(oldestFirst ? "oldest first" : "newest first");
        forget();
        sim.setEsiJournalOldestFirst(oldestFirst);
        ASSERT_TRUE(downloadEsi(1));
        EXPECT_EQ(salesTax(), xml);
    }
}

// Within the pages' Expires a second download asks nothing and changes nothing.
TEST_P(EsiJournalFeedTest, ASecondDownloadWithinExpiresMakesNoRequest) {
    ASSERT_TRUE(downloadEsi(1));
    const QStringList first = journal();
    const int asked = journalRequests();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(downloadEsi(1));
    EXPECT_EQ(journalRequests(), asked);
    EXPECT_EQ(journal(), first);
}

FOXFETCH_ON_BOTH_BACKENDS(EsiJournalFeedTest);

}  // namespace
