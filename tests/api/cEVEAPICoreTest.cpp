// The EVE API client against the local simulator, on the same event loop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "ApiTestEnvironment.h"
#include "EveApiSim.h"
#include "api/HostGate.h"
#include "api/cEVEAPICore.h"
#include "app/UiPump.h"
#include "app/modGlobal.h"

namespace {

// The one document most tests here ask for.
const QString kBalancePath = QStringLiteral("/char/AccountBalance.xml.aspx");

class cEVEAPICoreTest : public ::testing::Test {
protected:
    // The environment starts with 1 s connect and receive time-outs, so tests that wait stay
    // short. vCode is kept separately so tests can check that it never reaches the log.
    void SetUp() override {
        ASSERT_TRUE(sim.listen()) << sim.errorString().toStdString();
        makeEnvironment(1, 1);
        RunState = RunStateRecord{};
        const SimAccount& account = sim.world().accounts().first();
        vCode = account.vCodeChar;
        params = QStringLiteral("keyID=%1&vCode=%2&characterID=%3")
                     .arg(account.keyIDChar)
                     .arg(vCode)
                     .arg(account.characterIDs.first());
    }
    // RunState is global; a Pause or Exit set by one test would otherwise stop the requests of the
    // next.
    void TearDown() override {
        RunState = RunStateRecord{};
        env.reset();
    }

    // Time-outs in whole seconds, as the configuration holds them.
    void makeEnvironment(int connectSeconds, int receiveSeconds) {
        env.reset();
        env = std::make_unique<ApiTestEnvironment>(QMap<QString, QString>{
            {QStringLiteral("EVEApi/EVEApiBaseURL"), sim.baseUrl()},
            {QStringLiteral("EVEApi/XMLConnectTO"), QString::number(connectSeconds)},
            {QStringLiteral("EVEApi/XMLReceiveTO"), QString::number(receiveSeconds)},
            {QStringLiteral("EVEApi/DeveloperContact"), QStringLiteral("dev@example.net")},
        });
    }
    QString url(const QString& path) const { return sim.baseUrl() + path; }
    // Counts over the whole log, which lasts as long as the environment, so callers compare counts
    // taken before and after a request.
    int logCount(const QString& text) { return static_cast<int>(env->logText().count(text)); }

    EveApiSim sim;
    std::unique_ptr<ApiTestEnvironment> env;
    QString vCode;
    QString params;
};

TEST_F(cEVEAPICoreTest, PostsTheBodyUnchangedWithTheFiveHeadersInOrder) {
    cEVEAPICore api;
    QString xml;
    // The client neither encodes nor reorders: the body goes out as given.
    const QString body = params + QStringLiteral("&zeta=1&alpha=a b");
    // The body holds only ASCII, so its UTF-8 byte count equals body.size(), which is what the
    // Content-Length check relies on.
    ASSERT_TRUE(api.GetXML(url(kBalancePath), body, xml));
    const RecordedRequest posted = sim.lastRequest();
    EXPECT_EQ(posted.method, u"POST"_qs);
    EXPECT_EQ(posted.body, body.toUtf8());
    EXPECT_EQ(posted.header("CONTENT-LENGTH"), QByteArray::number(body.size()));

    // The server status request posts no body, so its Content-Length must be the literal "0".
    ASSERT_TRUE(api.GetServerStatusAsXML());
    const RecordedRequest empty = sim.lastRequest();
    EXPECT_EQ(empty.path, u"/Server/ServerStatus.xml.aspx"_qs);
    EXPECT_TRUE(empty.body.isEmpty());
    EXPECT_EQ(empty.header("CONTENT-LENGTH"), QByteArray("0"));
    EXPECT_TRUE(api.ServerStatusXML().contains(u"<eveapi"_qs));

    const QByteArray agent = env->application().AppUserAgent().toUtf8();
    EXPECT_EQ(empty.header("USER-AGENT"), agent);
    EXPECT_EQ(empty.header("CONTENT-TYPE"), QByteArray("application/x-www-form-urlencoded"));
    EXPECT_EQ(empty.header("X-Developer-Contact"), QByteArray("dev@example.net"));
    EXPECT_EQ(empty.header("X-Application-Info"), agent);
    // Names are lower-cased because header names ignore case. Only the five the client sets are
    // kept, in arrival order; others such as Host are left out.
    QList<QByteArray> ours;
    for (const QByteArray& name : empty.headerNames()) {
        const QByteArray lower = name.toLower();
        if (lower == "user-agent" || lower == "content-type" || lower == "content-length" ||
            lower.startsWith("x-")) {
            ours << lower;
        }
    }
    // No header twice: Qt adds none of its own for those the client sets.
    EXPECT_EQ(ours, (QList<QByteArray>{"user-agent", "content-type", "content-length",
                                       "x-developer-contact", "x-application-info"}));
}

// One served answer, and what GetXML's result, ErrorCode(), HTTPStatus(), the last status line and
// the count of "HTTP Error: " log lines must show for it.
struct AnswerCase {
    const char* name;
    Fault fault;  // Kind::None: the document below is served instead
    QByteArray document;
    bool result;
    int errorCode;
    int httpStatus;
    const char* lastStatusLine;  // nullptr: none shown
    bool httpErrorLogged;
};

// Three documents whose error element has no usable code (missing, zero, a word); the table
// expects each one to succeed with error code 0.
const QByteArray kNoCode = "<eveapi version=\"2\"><error>odd</error></eveapi>";
const QByteArray kZeroCode = "<eveapi version=\"2\"><error code=\"0\">fine</error></eveapi>";
const QByteArray kWordCode = "<eveapi version=\"2\"><error code=\"none\">fine</error></eveapi>";

// For example, a 403 carrying an error document fails with code 203, but a 403 carrying a plain
// document succeeds. Both log one HTTP Error line. The HTML, empty and malformed answers share the
// "empty page" status line, and only the one with status 500 also logs an HTTP Error.
const AnswerCase kAnswers[] = {
    {"error 203 with status 200",
     Fault::ApiError(203),
     {},
     false,
     203,
     200,
     "EVE API Error: 203, Authentication failure.",
     false},
    {"403 with an error document",
     Fault::Status(403, 203),
     {},
     false,
     203,
     403,
     "EVE API Error: 203, Authentication failure.",
     true},
    {"403 with a document without error",
     Fault::Status(403),
     {},
     true,
     0,
     403,
     "HTTP Error: 403, Forbidden",
     true},
    {"HTML page",
     Fault::Html(),
     {},
     false,
     0,
     200,
     "EVE API Error: Server returned empty page",
     false},
    {"HTML error page with 500",
     Fault::Html(500),
     {},
     false,
     0,
     500,
     "EVE API Error: Server returned empty page",
     true},
    {"empty body",
     Fault::Empty(),
     {},
     false,
     0,
     200,
     "EVE API Error: Server returned empty page",
     false},
    {"malformed XML",
     Fault::Malformed(),
     {},
     false,
     0,
     200,
     "EVE API Error: Server returned empty page",
     false},
    {"error code 0", Fault(), kZeroCode, true, 0, 200, nullptr, false},
    {"error without code", Fault(), kNoCode, true, 0, 200, nullptr, false},
    {"non-numeric code", Fault(), kWordCode, true, 0, 200, nullptr, false},
};

// Faults and documents stay on the simulator between requests, so each case clears both before
// setting its own.
TEST_F(cEVEAPICoreTest, AnswersEndAsTheirStatusAndDocumentSay) {
    for (const AnswerCase& c : kAnswers) {
        SCOPED_TRACE(c.name);
        sim.clearFaults();
        sim.clearDocuments();
        if (c.fault.kind != Fault::Kind::None) {
            sim.setFault(kBalancePath, c.fault);
        } else {
            sim.setDocument(kBalancePath, c.document);
        }
        env->status().lines.clear();
        // The log keeps growing, so only the HTTP Error lines this case adds are compared.
        const int httpErrorsBefore = logCount(u"HTTP Error: "_qs);

        cEVEAPICore api;
        QString xml;
        EXPECT_EQ(api.GetXML(url(kBalancePath), params, xml), c.result);
        EXPECT_EQ(api.ErrorCode(), c.errorCode);
        EXPECT_EQ(api.HTTPStatus(), c.httpStatus);
        // Rule the table relies on: a description exists exactly when the error code is nonzero.
        EXPECT_EQ(api.ErrorDescription().isEmpty(), c.errorCode == 0);
        if (c.lastStatusLine) {
            ASSERT_FALSE(env->status().lines.isEmpty());
            EXPECT_EQ(env->status().lines.last(), QString::fromUtf8(c.lastStatusLine));
        } else {
            EXPECT_TRUE(env->status().lines.isEmpty())
                << env->status().lines.join(u'|').toStdString();
        }
        EXPECT_EQ(logCount(u"HTTP Error: "_qs) - httpErrorsBefore, c.httpErrorLogged ? 1 : 0);
        if (c.result) {
            EXPECT_TRUE(xml.startsWith(u"<eveapi"_qs)) << xml.left(80).toStdString();
        }
    }
}

// The three-line text of a non-200 answer, with the verification code masked in every line
// that reaches the log (the client's own trace included, at the most verbose level).
TEST_F(cEVEAPICoreTest, HttpErrorLinesNameStatusURLAndParamsWithTheCodeMasked) {
    sim.setFault(kBalancePath, Fault::Status(403, 203));
    // Trace level 2 and setLog send the client's own trace lines to this log as well, so the
    // masking check covers them too.
    env->log().setTraceLevel(2);
    cEVEAPICore api;
    api.setLog(&env->log());
    QString xml;
    EXPECT_FALSE(api.GetXML(url(kBalancePath), params, xml));

    const QString log = env->logText();
    // Replacing the vCode with *** in the params gives the text the log must show.
    QString masked = params;
    masked.replace(vCode, u"***"_qs);
    EXPECT_TRUE(log.contains(u"HTTP Error: 403, Forbidden\r\nURL: "_qs + url(kBalancePath) +
                             u"\r\nParams: "_qs + masked));
    EXPECT_TRUE(log.contains(u"cEVEAPICore:GetXML->"_qs));
    EXPECT_TRUE(log.contains(u"Error: -2147221301, EVE API Error: 203, "_qs));  // 0x80040000+203
    EXPECT_FALSE(log.contains(vCode));
}

// Without a log of its own the client writes to the application log: every failed request
// leaves one line with its number, the code and text, and the request it concerns, with the
// verification code masked; ErrorText() gives the code and text for the status line.
TEST_F(cEVEAPICoreTest, EveryFailedRequestIsLoggedWithItsURLAndCode) {
    // The failure line states the code twice, then the text. For the HTML error page, ErrorText()
    // gives the HTTP status and reason, while its log line matches the other answers that are not
    // XML.
    struct Case {
        const char* name;
        Fault fault;
        const char* line;       // the start of the failure line, before "\r\nURL: "
        const char* errorText;  // ErrorText()
    };
    const Case cases[] = {
        {"API error 203", Fault::ApiError(203),
         "Error: -2147221301, EVE API Error: 203, EVE API Error: 203, Authentication failure.",
         "203, Authentication failure."},
        {"API error 904 with status 403", Fault::Status(403, 904),
         "Error: -2147220600, EVE API Error: 904, EVE API Error: 904, ", "904, "},
        {"HTML page", Fault::Html(),
         "Error: -2147221504, EVE API Error: 0, EVE API returned empty page.",
         "-2147221504, EVE API returned empty page."},
        {"HTML error page", Fault::Html(500),
         "Error: -2147221504, EVE API Error: 0, EVE API returned empty page.",
         "500, Internal Server Error"},
        {"malformed XML", Fault::Malformed(),
         "Error: -2147221504, EVE API Error: 0, EVE API returned empty page.",
         "-2147221504, EVE API returned empty page."},
    };
    QString masked = params;
    masked.replace(vCode, u"***"_qs);
    const QString request = u"\r\nURL: "_qs + url(kBalancePath) + u"\r\nParams: "_qs + masked;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Error 904 pauses the host; each case asks it afresh.
        HostGate::instance().reset();
        sim.setFault(kBalancePath, c.fault);
        // Remembering the log size limits the checks to the text written by this one request.
        const qsizetype before = env->logText().size();
        cEVEAPICore api;
        QString xml;
        EXPECT_FALSE(api.GetXML(url(kBalancePath), params, xml));
        EXPECT_TRUE(api.ErrorText().startsWith(QString::fromUtf8(c.errorText)))
            << api.ErrorText().toStdString();
        const QString written = env->logText().mid(before);
        EXPECT_EQ(written.count(QString::fromUtf8(c.line)), 1) << written.toStdString();
        // One entry 201 per failure, and one more when the fault carries an HTTP status.
        // ApiError(203) gives 1; Status(403, 904) and Html(500) give 2.
        EXPECT_EQ(written.count(u"EventID  : 201"_qs),
                  1 + (c.fault.kind == Fault::Kind::HttpStatus || c.fault.httpStatus != 0 ? 1 : 0))
            << written.toStdString();
        const qsizetype at = written.indexOf(QString::fromUtf8(c.line));
        ASSERT_GE(at, 0);
        // The URL line searched for is the first one after this failure line, so the request text
        // must follow that line itself.
        const qsizetype end = written.indexOf(u"\r\nURL: "_qs, at);
        EXPECT_EQ(written.mid(end, request.size()), request) << written.toStdString();
        EXPECT_FALSE(written.contains(vCode));
    }

    // A request that succeeds has no error text; one that reaches nobody has its own number.
    sim.clearFaults();
    cEVEAPICore api;
    QString xml;
    ASSERT_TRUE(api.GetXML(url(kBalancePath), params, xml));
    EXPECT_TRUE(api.ErrorText().isEmpty());
    // Once the simulator is closed, the same request reaches nobody.
    sim.close();
    EXPECT_FALSE(api.GetXML(url(kBalancePath), params, xml));
    EXPECT_TRUE(api.ErrorText().startsWith(u"-2147012867, "_qs)) << api.ErrorText().toStdString();
    EXPECT_TRUE(env->logText().contains(u"Error: -2147012867, "_qs));
}

TEST_F(cEVEAPICoreTest, ServerThatNeverAnswersWaitsSixTimesThenGivesUp) {
    // Receive waits stay at 1 s. The test expects exactly six waiting lines, retries 1 to 6, and
    // one log line each for the connect and the receive time-out.
    makeEnvironment(0, 1);  // connect waits of no length keep the case short
    sim.setFault(kBalancePath, Fault::NoAnswer());
    cEVEAPICore api;
    QString xml;
    EXPECT_FALSE(api.GetXML(url(kBalancePath), params, xml));
    EXPECT_EQ(api.HTTPStatus(), 0);
    EXPECT_TRUE(xml.isEmpty());

    QStringList expected;
    for (int retry = 1; retry <= 6; ++retry) {
        expected << QStringLiteral("Waiting for answer from %1, retry %2")
                        .arg(url(kBalancePath))
                        .arg(retry);
    }
    EXPECT_EQ(env->status().lines, expected);
    EXPECT_EQ(logCount(u"Connect timed out: "_qs + url(kBalancePath)), 1);
    EXPECT_EQ(logCount(u"Receive timed out: "_qs + url(kBalancePath)), 1);
}

// A pause raised by a timer while the client waits: the request ends at once and leaves no
// line in the log.
TEST_F(cEVEAPICoreTest, StopRequestDuringAWaitEndsTheRequestSilently) {
    // Both stop requests are tried in turn, each starting from Run.
    for (const int request : {int(RunStateRecord::Pause), int(RunStateRecord::Exit)}) {
        SCOPED_TRACE(request);
        RunState.Request = RunStateRecord::Run;
        sim.setFault(kBalancePath, Fault::NoAnswer());
        const QString logBefore = env->logText();
        // The timer fires only if the client turns the event loop while it waits. At 300 ms it
        // lands inside the first 1 s receive wait set in SetUp.
        QTimer::singleShot(300, [request] { RunState.Request = request; });

        QElapsedTimer elapsed;
        elapsed.start();
        cEVEAPICore api;
        QString xml;
        EXPECT_FALSE(api.GetXML(url(kBalancePath), params, xml));
        // Finishing under 900 ms shows the request ended at the stop rather than after a receive
        // wait ran out.
        EXPECT_LT(elapsed.elapsed(), 900);  // well before the first receive wait ends
        EXPECT_EQ(api.HTTPStatus(), 0);
        // The whole log text is compared, so any line at all written during the stopped request
        // fails the case.
        EXPECT_EQ(env->logText(), logBefore);
    }
    // Run is restored and the faults cleared, and a last request shows the simulator is still
    // usable after the stopped ones.
    RunState.Request = RunStateRecord::Run;
    sim.clearFaults();
    cEVEAPICore api;
    QString xml;
    EXPECT_TRUE(api.GetXML(url(kBalancePath), params, xml));  // the simulator still answers
}

// Every wait gives the user interface its turns, so window events keep running.
TEST_F(cEVEAPICoreTest, WaitsGiveTheUserInterfaceTurns) {
    // Counts each turn the client gives and still processes events, so the delayed answer can
    // arrive.
    struct CountingPump final : UiPump {
        void processEvents() override {
            ++turns;
            QCoreApplication::processEvents();
        }
        int turns = 0;
    } pump;
    // The pump lives on the stack, so it is uninstalled right after the request, before this scope
    // ends.
    UiPump::install(&pump);
    sim.setFault(kBalancePath, Fault::Delayed(400));
    cEVEAPICore api;
    QString xml;
    const bool fetched = api.GetXML(url(kBalancePath), params, xml);
    UiPump::install(nullptr);
    EXPECT_TRUE(fetched);
    // A 400 ms delay with turns about every 50 ms gives well over 4. The bound of 4 leaves slack
    // for timing.
    EXPECT_GE(pump.turns, 4);  // one every 50 ms or so while the answer is delayed
}

// A listening socket whose accept queue is full: the server's system drops every further
// connection attempt, so a connection to it is never made (Linux, with a backlog of 0 and one
// connection already queued).
class FullListener {
public:
    // Port 0 in the zeroed address lets the system pick a free port, and getsockname reads it
    // back. accept is never called, so the one connection from m_queued stays in the queue. If any
    // step fails, m_ok stays false, and the test stops at its ASSERT.
    FullListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_fd, 0) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
        m_queued.connectToHost(QHostAddress::LocalHost, m_port);
        m_ok = m_queued.waitForConnected(2000);
    }
    // The queued client socket is aborted before the listening descriptor is closed.
    ~FullListener() {
        m_queued.abort();
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    bool ok() const { return m_ok; }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    bool m_ok = false;
    QTcpSocket m_queued;
};

// Name resolution and connection end within the connect time-out (plus the resolve time-out):
// the request fails as timed out, without waiting through the six connect waits.
TEST_F(cEVEAPICoreTest, ConnectionNeverMadeTimesOutAfterTheConnectTimeOut) {
    // The connection waits in a full queue. The test expects a timed-out error without any
    // "Connect timed out:" log line.
    FullListener listener;
    ASSERT_TRUE(listener.ok());
    const QString target =
        QStringLiteral("http://127.0.0.1:%1%2").arg(listener.port()).arg(kBalancePath);
    cEVEAPICore api;
    QString xml;
    EXPECT_FALSE(api.GetXML(target, params, xml));
    EXPECT_EQ(api.HTTPStatus(), 0);
    EXPECT_TRUE(api.ErrorText().startsWith(u"-2147012894, The operation timed out"_qs))
        << api.ErrorText().toStdString();
    const QString log = env->logText();
    EXPECT_FALSE(log.contains(u"Connect timed out: "_qs)) << log.toStdString();
    EXPECT_TRUE(
        log.contains(u"Error: -2147012894, EVE API Error: 0, The operation timed out"
                     u"\r\nURL: "_qs +
                     target))
        << log.toStdString();
}

// The resolve, connect and send time-outs end with the request sent: an answer that is merely
// slow is awaited by the receive waits.
TEST_F(cEVEAPICoreTest, SlowAnswerOutlastsTheTimeOutsBeforeIt) {
    // This environment sets no base URL key; the test still asks the simulator through url().
    env.reset();
    env = std::make_unique<ApiTestEnvironment>(QMap<QString, QString>{
        {QStringLiteral("EVEApi/XMLResolveTO"), QStringLiteral("1")},
        {QStringLiteral("EVEApi/XMLConnectTO"), QStringLiteral("1")},
        {QStringLiteral("EVEApi/XMLSendTO"), QStringLiteral("1")},
        {QStringLiteral("EVEApi/XMLReceiveTO"), QStringLiteral("5")},
    });
    // The 2.5 s delay outlasts each 1 s resolve, connect and send time-out but stays inside the 5
    // s receive wait, so success shows only the receive wait covered it.
    sim.setFault(kBalancePath, Fault::Delayed(2500));
    cEVEAPICore api;
    QString xml;
    // A body far larger than any form, so that sending takes more than one turn.
    EXPECT_TRUE(api.GetXML(url(kBalancePath), params + u"&pad="_qs + QString(4 << 20, u'x'), xml))
        << api.ErrorText().toStdString();
    EXPECT_EQ(api.HTTPStatus(), 200);
}

// The URL is taken before close so it still names the simulator's port. A refused connection
// leaves both HTTP status and error code at 0.
TEST_F(cEVEAPICoreTest, RefusedConnectionIsAFailureWithoutStatus) {
    const QString closedURL = url(kBalancePath);
    sim.close();
    cEVEAPICore api;
    QString xml;
    EXPECT_FALSE(api.GetXML(closedURL, params, xml));
    EXPECT_EQ(api.HTTPStatus(), 0);
    EXPECT_EQ(api.ErrorCode(), 0);
}

// A proxy that asks for credentials once and then answers every request itself, writing down
// the request lines and the credentials it was given.
class RecordingProxy {
public:
    // Each connection is served on readyRead, with a buffer kept for each socket, because a
    // request may arrive in several pieces.
    RecordingProxy() {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { serve(socket); });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }
    QStringList requestLines;
    QList<QByteArray> credentials;

private:
    void serve(QTcpSocket* socket) {
        // The buffer stays in m_buffers between calls until a whole request has arrived.
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        // Lines are split on '\n'. trimmed() removes the '\r' left at each line end and the spaces
        // around names and values.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        qsizetype length = 0;
        QByteArray authorization;
        for (const QByteArray& line : lines) {
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                length = value.toLongLong();
            } else if (name == "proxy-authorization") {
                authorization = value;
            }
        }
        // 4 is the length of the blank line "\r\n\r\n". serve() waits until the Content-Length
        // bytes of the body have also arrived.
        if (buffer.size() < end + 4 + length) {
            return;
        }
        // Only this request is removed, so a following request on the same connection starts the
        // buffer afresh.
        buffer.remove(0, end + 4 + length);
        // A client going through a proxy puts the full URL in the request line, and the test
        // checks that form.
        requestLines << QString::fromLatin1(lines.first().trimmed());
        if (authorization.isEmpty()) {
            // A request without Proxy-Authorization gets 407 with an empty body; Content-Length 0
            // lets the client send its next request on the same connection.
            socket->write(
                "HTTP/1.1 407 Proxy Authentication Required\r\n"
                "Proxy-Authenticate: Basic realm=\"office\"\r\n"
                "Content-Length: 0\r\n\r\n");
            return;
        }
        credentials << authorization;
        const QByteArray body = "<eveapi version=\"2\"><result/></eveapi>";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// The proxy records both the 407 request line and the answered one, so last() is the request that
// carried credentials.
TEST_F(cEVEAPICoreTest, NamedProxyCarriesTheRequestWithItsCredentials) {
    RecordingProxy proxy;
    ASSERT_NE(proxy.port(), 0);
    env.reset();
    env = std::make_unique<ApiTestEnvironment>(QMap<QString, QString>{
        {QStringLiteral("EVEApi/XMLConnectTO"), QStringLiteral("5")},
        {QStringLiteral("EVEApi/XMLReceiveTO"), QStringLiteral("5")},
        {QStringLiteral("Proxy/ProxyUse"), QStringLiteral("1")},
        {QStringLiteral("Proxy/ProxyServer"), QStringLiteral("127.0.0.1:%1").arg(proxy.port())},
        {QStringLiteral("Proxy/ProxyAuthUse"), QStringLiteral("1")},
        {QStringLiteral("Proxy/ProxyUser"), QStringLiteral("clerk")},
        {QStringLiteral("Proxy/ProxyPW"), QStringLiteral("hunter22")},
    });
    cEVEAPICore api;
    QString xml;
    EXPECT_TRUE(api.GetXML(url(kBalancePath), params, xml));
    ASSERT_FALSE(proxy.requestLines.isEmpty());
    EXPECT_EQ(proxy.requestLines.last(), u"POST "_qs + url(kBalancePath) + u" HTTP/1.1"_qs);
    // Exactly one entry: the credentials went out once, as Basic with "user:password" in Base64.
    EXPECT_EQ(proxy.credentials,
              QList<QByteArray>{"Basic " + QByteArray("clerk:hunter22").toBase64()});
    EXPECT_EQ(sim.requestCount(), 0);  // the proxy answered, not the server
    // The password from the settings must not appear anywhere in the log.
    EXPECT_FALSE(env->logText().contains(u"hunter22"_qs));
}

}  // namespace
