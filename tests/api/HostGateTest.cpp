// The limits every EVE API request passes, against the local simulator: the error budget of a
// host, the pause an answer of error 901 to 904 asks for, and the cap of requests a second.
#include <gtest/gtest.h>

#include <QDateTime>
#include <memory>

#include "ApiTestEnvironment.h"
#include "EveApiSim.h"
#include "api/HostGate.h"
#include "api/cEVEAPICore.h"
#include "app/Clock.h"
#include "app/modGlobal.h"

namespace {

const QString kBalancePath = QStringLiteral("/char/AccountBalance.xml.aspx");

class HostGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.listen()) << sim.errorString().toStdString();
        RunState = RunStateRecord{};
        HostGate::instance().reset();
        Clock::install(&clock);
        const SimAccount& account = sim.world().accounts().first();
        params = QStringLiteral("keyID=%1&vCode=%2&characterID=%3")
                     .arg(account.keyIDChar)
                     .arg(account.vCodeChar)
                     .arg(account.characterIDs.first());
    }
    void TearDown() override {
        Clock::install(nullptr);
        HostGate::instance().reset();
        RunState = RunStateRecord{};
        env.reset();
    }
    void configure(int requestsPerSecond, int errorBudget) {
        env = std::make_unique<ApiTestEnvironment>(QMap<QString, QString>{
            {QStringLiteral("EVEApi/EVEApiBaseURL"), sim.baseUrl()},
            {QStringLiteral("Foxfetch/RequestsPerSecond"), QString::number(requestsPerSecond)},
            {QStringLiteral("Foxfetch/ErrorBudget"), QString::number(errorBudget)},
        });
    }
    bool ask(cEVEAPICore* client = nullptr) {
        cEVEAPICore own;
        QByteArray xml;
        return (client ? client : &own)->GetXML(sim.baseUrl() + kBalancePath, params, xml);
    }
    bool statusSaid(const QString& text) {
        for (const QString& line : env->status().lines) {
            if (line.contains(text)) {
                return true;
            }
        }
        return false;
    }

    EveApiSim sim;
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    std::unique_ptr<ApiTestEnvironment> env;
    QString params;
};

TEST_F(HostGateTest, TheErrorBudgetHoldsRequestsBackUntilItsWindowHasPassed) {
    configure(0, 3);
    // An error status counts even where its body is the usual document.
    sim.setFault(kBalancePath, Fault::Status(500));
    for (int i = 0; i < 3; ++i) {
        ask();
    }
    ASSERT_EQ(sim.requestCount(), 3);

    // Spent: no request goes out, and the status line says until when.
    sim.clearFault(kBalancePath);
    cEVEAPICore client;
    EXPECT_FALSE(ask(&client));
    EXPECT_FALSE(ask());
    EXPECT_EQ(sim.requestCount(), 3);
    EXPECT_TRUE(statusSaid(QStringLiteral("The error budget for 127.0.0.1:")));
    EXPECT_TRUE(client.ErrorText().contains(QStringLiteral("error budget")));
    EXPECT_EQ(env->logText().count(QStringLiteral("The error budget for")), 1);

    clock.advanceSeconds(179);
    EXPECT_FALSE(ask());
    clock.advanceSeconds(2);
    EXPECT_TRUE(ask());
    EXPECT_EQ(sim.requestCount(), 4);
}

TEST_F(HostGateTest, AnErrorOf901To904PausesTheHostUntilTheAnswersCachedUntil) {
    configure(0, 0);
    struct Case {
        int code;
        qint64 pausedSeconds;  // the simulator's cached-until of that error; 0: no pause
    };
    const Case cases[] = {{901, 3600}, {904, 15 * 60}, {203, 0}};
    for (const Case& c : cases) {
        clock.set(QDateTime::currentDateTimeUtc());  // the simulator's clock
        HostGate::instance().reset();
        sim.clearRequests();
        sim.setFault(kBalancePath, Fault::ApiError(c.code).times(1));
        EXPECT_FALSE(ask()) << c.code;
        EXPECT_EQ(ask(), c.pausedSeconds == 0) << c.code;
        if (c.pausedSeconds == 0) {
            EXPECT_EQ(sim.requestCount(), 2) << c.code;
            continue;
        }
        EXPECT_EQ(sim.requestCount(), 1) << c.code;
        EXPECT_TRUE(statusSaid(QStringLiteral("answered error %1").arg(c.code))) << c.code;
        clock.advanceSeconds(c.pausedSeconds - 30);
        EXPECT_FALSE(ask()) << c.code;
        clock.advanceSeconds(60);
        EXPECT_TRUE(ask()) << c.code;
        EXPECT_EQ(sim.requestCount(), 2) << c.code;
    }
}

TEST_F(HostGateTest, NoSecondHoldsMoreRequestsThanTheCap) {
    configure(5, 0);
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(ask());
    }
    const QList<RecordedRequest> requests = sim.requests();
    ASSERT_EQ(requests.size(), 12);
    // The sixth request after any one goes out a second after it at the earliest (the arrival
    // times carry the loopback's jitter of a few milliseconds).
    for (qsizetype i = 0; i + 5 < requests.size(); ++i) {
        EXPECT_GE(requests.at(i).received.msecsTo(requests.at(i + 5).received), 990) << i;
    }
}

}  // namespace
