// Requests sent ahead of their steps, against the local simulator: how many are open at once,
// what a step that skips planned requests does to them, the host's limits, and a stop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <memory>
#include <vector>

#include "ApiTestEnvironment.h"
#include "EveApiSim.h"
#include "api/HostGate.h"
#include "api/RequestPrefetcher.h"
#include "api/cEVEAPICore.h"
#include "app/modGlobal.h"

namespace {

// Every request in these tests asks for this one document; requests() makes the planned entries
// differ only by their "&n=" parameter.
const QString kBalancePath = QStringLiteral("/char/AccountBalance.xml.aspx");

class RequestPrefetcherTest : public ::testing::Test {
protected:
    // RunState and HostGate are process-wide, so each test starts with a fresh run state and a
    // host record holding no pause, errors or request times. The params are built from the
    // simulator's first account and its first character.
    void SetUp() override {
        ASSERT_TRUE(sim.listen()) << sim.errorString().toStdString();
        RunState = RunStateRecord{};
        HostGate::instance().reset();
        const SimAccount& account = sim.world().accounts().first();
        params = QStringLiteral("keyID=%1&vCode=%2&characterID=%3")
                     .arg(account.keyIDChar)
                     .arg(account.vCodeChar)
                     .arg(account.characterIDs.first());
    }
    // The prefetcher is a single shared instance, so without Clear and setMaxInFlight(1) one
    // test's plan and cap would carry into the next.
    void TearDown() override {
        prefetcher().Clear();
        prefetcher().setMaxInFlight(1);
        HostGate::instance().reset();
        RunState = RunStateRecord{};
        env.reset();
    }
    // configureFromSettings runs after the new environment exists, so the gate reads this test's
    // RequestsPerSecond. Tests that are not about the rate pass the default of 0.
    void configure(int maxInFlight, int requestsPerSecond = 0) {
        env = std::make_unique<ApiTestEnvironment>(QMap<QString, QString>{
            {QStringLiteral("EVEApi/EVEApiBaseURL"), sim.baseUrl()},
            {QStringLiteral("Foxfetch/RequestsPerSecond"), QString::number(requestsPerSecond)},
        });
        HostGate::instance().configureFromSettings();
        prefetcher().setMaxInFlight(maxInFlight);
    }
    static RequestPrefetcher& prefetcher() { return RequestPrefetcher::instance(); }

    // `count` requests of one document, told apart by a parameter the server ignores.
    std::vector<RequestPrefetcher::Request> requests(int count) const {
        std::vector<RequestPrefetcher::Request> list;
        for (int i = 0; i < count; ++i) {
            list.push_back({sim.baseUrl() + kBalancePath, params + QStringLiteral("&n=%1").arg(i)});
        }
        return list;
    }
    bool ask(const RequestPrefetcher::Request& request) {
        cEVEAPICore client;
        QByteArray xml;
        return client.GetXML(request.url, request.params, xml);
    }
    // Runs the event loop for `ms` while the test itself asks nothing, so planned requests can go
    // out. The 10 ms bound on each turn means the deadline is checked often.
    static void turnEvents(int ms) {
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    EveApiSim sim;
    std::unique_ptr<ApiTestEnvironment> env;
    QString params;
};

// Cap 3 with 100 ms of latency: eight planned requests cannot all be open at once.
// sim.maxInFlight() == 3 shows the cap was reached and never passed. The simulator counts 8
// requests, not 16, so each ask took the answer already fetched for it.
TEST_F(RequestPrefetcherTest, KeepsAtMostMaxInFlightOpenAndHandsEachAnswerToItsStep) {
    configure(3);
    sim.setLatencyMs(100);
    const std::vector<RequestPrefetcher::Request> planned = requests(8);
    prefetcher().Plan(planned);
    for (const RequestPrefetcher::Request& request : planned) {
        EXPECT_TRUE(ask(request));
    }
    EXPECT_EQ(sim.requestCount(), 8);
    EXPECT_EQ(sim.maxInFlight(), 3);
    EXPECT_EQ(prefetcher().Pending(), 0);
}

// A step that asks for a later request: those planned before it are dropped (answered or not),
// it takes its own, and the rest stay planned.
TEST_F(RequestPrefetcherTest, AStepBeyondPlannedRequestsDropsThem) {
    // Cap 2 and 200 ms of latency: after 50 ms, planned[0] and planned[1] are open and none has
    // been answered.
    configure(2);
    sim.setLatencyMs(200);
    const std::vector<RequestPrefetcher::Request> planned = requests(4);
    prefetcher().Plan(planned);
    turnEvents(50);
    EXPECT_EQ(sim.inFlight(), 2);
    // The dropped figure keeps counting across tests, so only its growth during this test is
    // checked.
    const std::int64_t droppedBefore = prefetcher().figures().dropped;
    // Asking for planned[2] drops [0] and [1] (dropped grows by 2), takes [2], and leaves [3] as
    // the one pending. That makes 4 requests reaching the simulator: two sent ahead and dropped,
    // plus [2] and [3].
    EXPECT_TRUE(ask(planned[2]));
    EXPECT_EQ(prefetcher().figures().dropped - droppedBefore, 2);
    EXPECT_EQ(prefetcher().Pending(), 1);
    EXPECT_TRUE(ask(planned[3]));
    EXPECT_EQ(prefetcher().Pending(), 0);
    EXPECT_EQ(sim.requestCount(), 4);
}

TEST_F(RequestPrefetcherTest, RequestsSentAheadKeepTheHostsLimits) {
    // No second holds more requests than the cap.
    configure(8, 5);
    const std::vector<RequestPrefetcher::Request> planned = requests(12);
    prefetcher().Plan(planned);
    for (const RequestPrefetcher::Request& request : planned) {
        ASSERT_TRUE(ask(request));
    }
    const QList<RecordedRequest> received = sim.requests();
    ASSERT_EQ(received.size(), 12);
    // Any six consecutive arrivals must span at least a second. The 10 ms below 1000 leaves room
    // for loopback jitter.
    for (qsizetype i = 0; i + 5 < received.size(); ++i) {
        EXPECT_GE(received.at(i).received.msecsTo(received.at(i + 5).received), 990) << i;
    }

    // A paused host is asked nothing ahead.
    sim.clearRequests();
    // A 600 s pause with code 901. The 200 ms of events that follow are time enough for a request
    // to go out if planning ignored the pause.
    HostGate::instance().PauseUntil(HostGate::HostOf(sim.baseUrl()),
                                    QDateTime::currentDateTimeUtc().addSecs(600), 901);
    prefetcher().Plan(requests(3));
    turnEvents(200);
    EXPECT_EQ(sim.requestCount(), 0);
}

TEST_F(RequestPrefetcherTest, AStopDropsWhatIsOpen) {
    configure(4);
    // A 2000 ms latency keeps all four requests open while the stop is raised.
    sim.setLatencyMs(2000);
    prefetcher().Plan(requests(4));
    turnEvents(100);
    EXPECT_EQ(sim.inFlight(), 4);
    const std::int64_t droppedBefore = prefetcher().figures().dropped;
    RunState.Request = RunStateRecord::Exit;
    // requests(4) rebuilds the same list, so [0] is the first planned request. With Exit set, the
    // ask fails.
    EXPECT_FALSE(ask(requests(4)[0]));
    prefetcher().Clear();
    // Four were open, but Clear is expected to count three as dropped, so the request the failed
    // ask named is not among them.
    EXPECT_EQ(prefetcher().figures().dropped - droppedBefore, 3);
    EXPECT_EQ(prefetcher().Pending(), 0);
}

}  // namespace
