// The ESI characters' requests in flight: a cycle asks ESI for the same answers and stores the
// same rows whether it asks one at a time or sends its coming requests ahead, and a stop with
// requests on their way ends it at once with nothing half stored. The access tokens it needs
// are refreshed together before it plans.

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <iterator>
#include <string>

#include "accounts/cEVEChar.h"
#include "api/RequestPrefetcher.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"
#include "cycle/cDownloadCycle.h"
#include "tests/support/CycleFixture.h"
#include "tests/support/EsiSimLogin.h"
#include "tests/support/TableLines.h"

namespace {

const char* const kFeedTables[] = {"twnav_tWalletJournal", "twnav_tWalletTransactions",
                                   "twnav_tMarketOrders", "twnav_tMarketAlert", "twnav_tAssets"};

class EsiInFlightCycleTest : public CycleBackendTest {
protected:
    // Journals of two pages, so that a walk sends its second page ahead.
    WorldConfig worldConfig() const override {
        WorldConfig config = CycleTest::worldConfig();
        config.journalRowsPerWallet = 3000;
        return config;
    }

    void SetUp() override {
        CycleBackendTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        settings = SimEsiSettings(sim, folder.path());
        // Tokens that outlive the test: a cycle refreshes them once and holds them.
        sim.setSsoTokenLifetime(24 * 3600);
        configure(1, 0);
        logInEveryone();
    }

    // A fresh application object with `maxInFlight`, every character on both sides, the four
    // kinds only, and the simulator answering after `latencyMs`.
    void configure(int maxInFlight, int latencyMs) {
        QMap<QString, QString> extra = EsiIniSettings(settings);
        extra.insert(QStringLiteral("Foxfetch/MaxInFlight"), QString::number(maxInFlight));
        startApplication(extra);
        loadCharacters(3);
        for (int flag = 4; flag <= 7; ++flag) {
            Application->setUpdateFlag(flag, 0);
        }
        sim.setLatencyMs(latencyMs);
    }

    void logInEveryone() {
        QString error;
        ASSERT_TRUE(LogInEveryCharacter(sim, settings, *Application->DBCon(), &error))
            << error.toStdString();
    }

    void runCycle() {
        sim.clearRequests();
        sink.clear();
        task->Cycle().MainGetAPI();
    }

    // The requests the simulator received, as "METHOD path?query", in the order they came.
    QStringList requests() const {
        QStringList lines;
        for (const RecordedRequest& request : sim.requests()) {
            lines << request.method + u' ' + request.path + u'?' + request.query;
        }
        return lines;
    }

    QStringList snapshot() { return TableLines(*Application->DBCon(), kFeedTables); }

    // The feeds' rows and the stored answers gone (but `keep`, a LIKE pattern of routes), the
    // simulator's buckets full: the next cycle starts from nothing.
    void forgetEverything(const QString& keep = QStringLiteral("-")) {
        for (const char* table : kFeedTables) {
            ASSERT_TRUE(Application->DBCon()->Execute(QStringLiteral("DELETE FROM ") +
                                                      QLatin1String(table) + QStringLiteral(";")));
        }
        ASSERT_TRUE(Application->DBCon()->Execute(
            QStringLiteral("DELETE FROM foxfetch_tEsiCache WHERE Route NOT LIKE '") + keep +
            QStringLiteral("';")));
        for (const char* kept :
             {"foxfetch_tEsiRouteState", "foxfetch_tEsiName", "foxfetch_tEsiStructure"}) {
            ASSERT_TRUE(Application->DBCon()->Execute(QStringLiteral("DELETE FROM ") +
                                                      QLatin1String(kept) + QStringLiteral(";")));
        }
        sim.resetEsiLimits();
    }

    static std::string text(const QStringList& lines) { return lines.join(u'\n').toStdString(); }
    static QStringList sorted(QStringList lines) {
        lines.sort();
        return lines;
    }

    QTemporaryDir folder;
    EsiSettings settings;
};

TEST_P(EsiInFlightCycleTest, EightInFlightAskWhatOneAtATimeAsksAndStoreTheSameRows) {
    runCycle();
    ASSERT_FALSE(task->Cycle().Outcome().Failed()) << sink.lines.join(u'\n').toStdString();
    const QStringList oneByOne = requests();
    const QStringList rows = snapshot();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(sim.maxInFlight(), 1);
    // Second pages of the journals were walked.
    EXPECT_FALSE(oneByOne.filter(QStringLiteral("/journal?page=2")).isEmpty());

    forgetEverything();
    ASSERT_FALSE(HasFatalFailure());
    configure(8, 20);
    const RequestPrefetcher::Figures before = RequestPrefetcher::instance().figures();
    runCycle();
    ASSERT_FALSE(task->Cycle().Outcome().Failed()) << sink.lines.join(u'\n').toStdString();
    EXPECT_EQ(text(sorted(requests())), text(sorted(oneByOne)));
    EXPECT_GT(sim.maxInFlight(), 1);
    EXPECT_LE(sim.maxInFlight(), 8);
    EXPECT_EQ(text(snapshot()), text(rows));
    // The plan is what the steps ask: every ESI request sent ahead was taken by its step.
    const RequestPrefetcher::Figures& after = RequestPrefetcher::instance().figures();
    EXPECT_GT(after.sentOther, before.sentOther);
    EXPECT_EQ(after.taken - before.taken, after.sent - before.sent);
    EXPECT_EQ(after.dropped, before.dropped);
    EXPECT_EQ(RequestPrefetcher::instance().Pending(), 0);
    EXPECT_FALSE(RequestPrefetcher::instance().Active());
}

// A program just started holds no access token: before the plan, the three characters' refreshes
// go to EVE SSO together, all open at once, before any other request.
TEST_P(EsiInFlightCycleTest, TheTokensAreRefreshedTogetherBeforeThePlan) {
    configure(8, 1000);
    int refreshesOpen = -1;  // the most requests open before the first that is not a refresh
    const QMetaObject::Connection watch = QObject::connect(
        &sim, &EveApiSim::requestReceived, [this, &refreshesOpen](const RecordedRequest& request) {
            if (refreshesOpen < 0 && request.path != QStringLiteral("/v2/oauth/token")) {
                refreshesOpen = sim.maxInFlight();
                sim.setLatencyMs(0);  // the rest of the cycle at once
            }
        });
    runCycle();
    QObject::disconnect(watch);
    ASSERT_FALSE(task->Cycle().Outcome().Failed()) << sink.lines.join(u'\n').toStdString();
    EXPECT_EQ(requests().filter(QStringLiteral("POST /v2/oauth/token")).size(), 3);
    EXPECT_EQ(refreshesOpen, 3);
}

// A program started again while every stored answer is within its Expires asks nothing: no
// ESI request and no token refresh, and the rows stay as they were.
TEST_P(EsiInFlightCycleTest, AWarmStartWithinExpiresAsksNothing) {
    configure(8, 0);
    runCycle();
    ASSERT_FALSE(task->Cycle().Outcome().Failed()) << sink.lines.join(u'\n').toStdString();
    const QStringList rows = snapshot();

    configure(8, 0);  // a new program: no token held
    runCycle();
    ASSERT_FALSE(task->Cycle().Outcome().Failed()) << sink.lines.join(u'\n').toStdString();
    EXPECT_EQ(text(requests()), "");
    EXPECT_EQ(text(snapshot()), text(rows));
}

// The stop comes at the first balance, while the cycle's first requests wait for answers that
// take twenty seconds: the cycle ends long before one of them could arrive, drops what is open,
// stores no answer, and the next cycle stores exactly what an uninterrupted one does.
TEST_P(EsiInFlightCycleTest, AStopWithRequestsInFlightEndsTheCycleAtOnceAndStoresNothingHalf) {
    configure(8, 0);
    runCycle();
    ASSERT_FALSE(task->Cycle().Outcome().Failed()) << sink.lines.join(u'\n').toStdString();
    const QStringList whole = snapshot();
    // The roles stay known (they are asked once a day): the tokens are held as well, so the
    // cycle's first requests are the characters' own.
    forgetEverything(QStringLiteral("%/roles"));
    ASSERT_FALSE(HasFatalFailure());

    sim.setLatencyMs(20000);
    const RequestPrefetcher::Figures before = RequestPrefetcher::instance().figures();
    QElapsedTimer sinceStop;
    sink.onLine = [&](const QString& line) {
        if (!sinceStop.isValid() && line.startsWith(QStringLiteral("step: Wallet balance"))) {
            RunState.Request = RunStateRecord::Pause;
            sinceStop.start();
        }
    };
    runCycle();
    sink.onLine = nullptr;
    ASSERT_TRUE(sinceStop.isValid());
    EXPECT_LT(sinceStop.elapsed(), 10000);
    const RequestPrefetcher::Figures& after = RequestPrefetcher::instance().figures();
    EXPECT_GT(after.sentOther - before.sentOther, 1);
    EXPECT_GT(after.dropped, before.dropped);
    EXPECT_EQ(RequestPrefetcher::instance().Pending(), 0);
    EXPECT_TRUE(snapshot().isEmpty());
    EXPECT_EQ(
        count(QStringLiteral("foxfetch_tEsiCache"), QStringLiteral("Route NOT LIKE '%/roles'")), 0);

    RunState.Request = RunStateRecord::Run;
    sim.setLatencyMs(0);
    runCycle();
    ASSERT_FALSE(task->Cycle().Outcome().Failed()) << sink.lines.join(u'\n').toStdString();
    EXPECT_EQ(text(snapshot()), text(whole));
}

FOXFETCH_ON_BOTH_BACKENDS(EsiInFlightCycleTest);

}  // namespace
