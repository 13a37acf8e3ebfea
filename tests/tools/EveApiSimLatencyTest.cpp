// eveapi-sim's latency: answers leave a round trip after their requests, connections overlap,
// and the simulator counts the requests open at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "EveApiSim.h"
#include "SimHttp.h"

namespace {

// One request on a connection of its own; the server closes it after the answer.
struct Exchange {
    // Checks that the simulator's latency holds each answer back by a round trip while it still
    // reads each request on arrival. Separate connections wait out the latency side by side, and
    // the simulator tracks how many requests are open at once and the peak. Each Exchange sends
    // one request on its own socket and collects the answer until the server closes the
    // connection; Spin pumps the shared event loop until a condition holds. Tests set a latency,
    // send requests, then poll requestCount, inFlight and maxInFlight between the arrival of the
    // requests and their answers.
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    QByteArray answer;
    bool done = false;

    void send(quint16 port, const QByteArray& method, const QByteArray& target,
              const QByteArray& body = {}) {
        QObject::connect(socket.get(), &QTcpSocket::readyRead,
                         [this] { answer += socket->readAll(); });
        // On close, the remaining bytes are read before done is set, so a waiting loop never sees
        // done while the end of the answer is still unread.
        QObject::connect(socket.get(), &QTcpSocket::disconnected, [this] {
            if (socket->isOpen()) {
                answer += socket->readAll();
            }
            done = true;
        });
        socket->connectToHost(QHostAddress::LocalHost, port);
        // Connection: close makes the server end the connection after its answer, and that
        // disconnect is what sets done.
        socket->write(method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    }
    // The status code sits at bytes 9 to 11 of the status line. In "HTTP/1.1 200 OK", mid(9, 3)
    // gives "200"; an empty answer gives 0.
    int status() const { return answer.mid(9, 3).toInt(); }
};

// Runs the event loop (the server's and the clients') until `until` holds or 5 s have passed.
bool Spin(const std::function<bool()>& until) {
    QElapsedTimer clock;
    clock.start();
    while (!until() && clock.elapsed() < 5000) {
        // Waits at most 10 ms per round, so the elapsed time is checked often. The final call to
        // until reports whether the condition held or the 5 s ran out.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return until();
}

class SimLatencyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.listen()); }

    EveApiSim sim;
};

}  // namespace

TEST_F(SimLatencyTest, SixConnectionsAreAnsweredTogetherAfterTheLatency) {
    struct Case {
        const char* what;
        QByteArray method;
        QByteArray target;
        QByteArray body;
        int status;
    };
    // One path is faulted, which shows that a fault answer also waits out the latency and keeps
    // its own status.
    sim.setFault(QStringLiteral("/eve/RefTypes.xml.aspx"), Fault::Status(503));
    const std::vector<Case> cases = {
        {"XML API", "POST", "/char/WalletJournal.xml.aspx", KeyBody(sim.world(), 1, false), 200},
        {"ESI", "GET", "/status", {}, 200},
        {"SSO", "GET", "/.well-known/oauth-authorization-server", {}, 200},
        {"prices", "POST", "/api/marketstat", "typeid=34", 200},
        {"unknown path", "GET", "/no/such/page.aspx", {}, 404},
        {"fault", "POST", "/eve/RefTypes.xml.aspx", {}, 503},
    };
    constexpr int kLatencyMs = 200;
    sim.setLatencyMs(kLatencyMs);
    EXPECT_EQ(sim.latencyMs(), kLatencyMs);

    // Sized once and never grown after send, because send's handlers capture each Exchange's
    // address.
    std::vector<Exchange> exchanges(cases.size());
    QElapsedTimer clock;
    clock.start();
    for (size_t i = 0; i < cases.size(); ++i) {
        exchanges[i].send(sim.port(), cases[i].method, cases[i].target, cases[i].body);
    }
    const auto anyAnswer = [&] {
        return std::any_of(exchanges.begin(), exchanges.end(),
                           [](const Exchange& e) { return !e.answer.isEmpty(); });
    };
    // Stops as soon as any answer arrives or all six requests are counted. The checks below tell
    // which of the two came first.
    ASSERT_TRUE(Spin([&] { return anyAnswer() || sim.requestCount() == int(cases.size()); }));
    // every request is read and answered on arrival while none has gone out yet
    EXPECT_FALSE(anyAnswer());
    EXPECT_EQ(sim.requestCount(), int(cases.size()));
    // All six requests are open at once, because none has been answered yet.
    EXPECT_EQ(sim.inFlight(), int(cases.size()));

    ASSERT_TRUE(Spin([&] {
        return std::all_of(exchanges.begin(), exchanges.end(),
                           [](const Exchange& e) { return e.done; });
    }));
    // the round trip itself, as a lower bound only
    EXPECT_GE(clock.elapsed(), kLatencyMs);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(exchanges[i].status(), cases[i].status);
    }
    EXPECT_EQ(sim.inFlight(), 0);
    // The peak stays at six after the answers have gone out, until clearRequests resets it.
    EXPECT_EQ(sim.maxInFlight(), int(cases.size()));

    // the statistics answer at once and are not recorded themselves
    QNetworkAccessManager nam;
    const SimReply stats = SimGet(nam, sim.baseUrl() + QLatin1String(EveApiSim::kStatsPath));
    ASSERT_EQ(stats.status, 200);
    const QJsonObject json = QJsonDocument::fromJson(stats.body).object();
    EXPECT_EQ(json.value(QStringLiteral("maxInFlight")).toInt(), int(cases.size()));
    // The count is six, not seven: the statistics request itself is left out.
    EXPECT_EQ(json.value(QStringLiteral("requests")).toInt(), int(cases.size()));
    EXPECT_EQ(sim.requestCount(), int(cases.size()));
    EXPECT_EQ(sim.maxInFlight(), int(cases.size()));

    sim.clearRequests();
    EXPECT_EQ(sim.maxInFlight(), 0);
}

TEST_F(SimLatencyTest, OneConnectionHoldsOneOpenRequestAndKeepsItsOrder) {
    // without latency the answers go out as the requests are read, as they always did
    for (const int latencyMs : {0, 100}) {
        SCOPED_TRACE(latencyMs);
        sim.setLatencyMs(latencyMs);
        sim.clearRequests();
        const QByteArray bytes =
            "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
            "GET /no/such/page.aspx HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
            "GET /api/item_orders2.xml?buysell=s&type_ids=34 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // All three requests go out together on one connection. A peak of one open request shows
        // that the next is taken up only after the previous answer, and the answers come back in
        // request order.
        const QList<QByteArray> answers = RawExchange(sim.port(), bytes, 3);
        ASSERT_EQ(answers.size(), 3);
        EXPECT_TRUE(answers.at(0).startsWith("HTTP/1.1 200"));
        EXPECT_TRUE(answers.at(1).startsWith("HTTP/1.1 404"));
        EXPECT_TRUE(answers.at(2).contains("<emd version=\"2\">"));
        EXPECT_EQ(sim.requestCount(), 3);
        EXPECT_EQ(sim.maxInFlight(), 1);
        EXPECT_EQ(sim.inFlight(), 0);
    }
}

TEST_F(SimLatencyTest, AClientGoneBeforeItsAnswerLeavesTheOthersServed) {
    struct Case {
        const char* what;
        Fault fault;
    };
    const Case cases[] = {
        {"answer waiting on the latency", Fault()},
        {"answer never coming", Fault::NoAnswer()},
    };
    sim.setLatencyMs(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.clearRequests();
        sim.setFault(QStringLiteral("/status"), c.fault);
        // Held by pointer so the socket can be aborted and destroyed while its request is still
        // open on the server.
        auto gone = std::make_unique<Exchange>();
        gone->send(sim.port(), "GET", "/status");
        // Waits until the server holds the request, so the abort below happens while its answer is
        // pending.
        ASSERT_TRUE(Spin([&] { return sim.inFlight() == 1; }));
        gone->socket->abort();
        gone.reset();
        // inFlight falls back to zero once the server notices the aborted client. This holds
        // whether the answer was waiting on the latency or was never coming.
        ASSERT_TRUE(Spin([&] { return sim.inFlight() == 0; }));
        sim.clearFaults();

        Exchange other;
        other.send(sim.port(), "GET", "/status");
        ASSERT_TRUE(Spin([&] { return other.done; }));
        EXPECT_EQ(other.status(), 200);
        // The count is two: the aborted request and this one, since clearRequests ran at the start
        // of the case.
        EXPECT_EQ(sim.requestCount(), 2);
        EXPECT_EQ(sim.inFlight(), 0);
    }

    // closing the server drops the answers still waiting
    Exchange waiting;
    waiting.send(sim.port(), "GET", "/status");
    ASSERT_TRUE(Spin([&] { return sim.inFlight() == 1; }));
    // close drops the pending answer at once. inFlight is therefore zero without spinning, and the
    // client sees the connection end with no bytes.
    sim.close();
    EXPECT_EQ(sim.inFlight(), 0);
    ASSERT_TRUE(Spin([&] { return waiting.done; }));
    EXPECT_TRUE(waiting.answer.isEmpty());
}
