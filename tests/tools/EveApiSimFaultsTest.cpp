// eveapi-sim's injected faults and its record of the requests it received.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <pugixml.hpp>

#include "EveApiSim.h"
#include "SimHttp.h"

namespace {

// Drives the simulator through each injected fault kind and checks what a client gets back, reads
// faults from their command-line text, and checks the simulator's record of requests. Each fixture
// test starts a listening simulator, sets a fault on a path, sends a request, then clears the
// fault so the next case starts from the normal answer. Every reply is parsed with pugixml, and
// each expectation decides which parts of the reply it looks at. The record is read both through
// the simulator's accessors and from the JSON-lines file it writes, one object per request.
// kJournal is the path that every fault here is set on and every request is sent to.
constexpr char kJournal[] = "/char/WalletJournal.xml.aspx";

// What a case expects of the reply. Silence and Truncated are checked before the status, because
// neither yields a complete HTTP answer.
enum class Expect {
    Document,       // the normal, well-formed document
    ErrorDocument,  // an eveapi error document with `code`
    Html,           // an HTML page, not XML
    NotWellFormed,
    Empty,
    Silence,    // no answer before the client gives up
    Truncated,  // the connection closes before the announced body is complete
    Stale,      // the normal document with cachedUntil before currentTime
};

struct FaultCase {
    const char* name;
    Fault fault;
    int status;
    Expect expect;
    // Only the error-document cases set it; the others keep the default of 0.
    int code = 0;
};

class SimFaultTest : public ::testing::Test {
protected:
    // Every test needs a listening server. An ASSERT in SetUp stops the test before any request is
    // sent if binding fails.
    void SetUp() override { ASSERT_TRUE(sim.listen()); }
    // Posts a key body built from the simulator's world to the journal path and waits up to
    // timeoutMs. Callers that expect silence pass a short timeout so the case does not wait the
    // full ten seconds.
    SimReply journal(int timeoutMs = 10000) {
        return SimPost(nam, sim.baseUrl() + QLatin1String(kJournal), KeyBody(sim.world(), 1, false),
                       timeoutMs);
    }

    EveApiSim sim;
    QNetworkAccessManager nam;
};

}  // namespace

TEST_F(SimFaultTest, EachFaultKindChangesTheAnswerAsNamed) {
    // The third value is the HTTP status the case must return. The no-answer case keeps 0 because
    // its status is never compared.
    const QList<FaultCase> cases = {
        {"status 500, normal body", Fault::Status(500), 500, Expect::Document},
        {"status 403 with error document", Fault::Status(403, 203), 403, Expect::ErrorDocument,
         203},
        {"html page", Fault::Html(), 200, Expect::Html},
        {"html page with 503", Fault::Html(503), 503, Expect::Html},
        {"malformed xml", Fault::Malformed(), 200, Expect::NotWellFormed},
        {"empty body", Fault::Empty(), 200, Expect::Empty},
        {"no answer", Fault::NoAnswer(), 0, Expect::Silence},
        {"closed mid-body", Fault::CutMidBody(), 200, Expect::Truncated},
        {"api error", Fault::ApiError(904), 200, Expect::ErrorDocument, 904},
        {"stale cachedUntil", Fault::Stale(600), 200, Expect::Stale},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // setFault replaces whatever fault was on the path. Calling clearFaults right after the
        // request leaves the next case, and the final check, unfaulted.
        sim.setFault(QString::fromLatin1(kJournal), c.fault);
        // 700 ms is long enough to show that no answer arrives, without holding the test for the
        // default ten seconds.
        const SimReply reply = journal(c.expect == Expect::Silence ? 700 : 10000);
        sim.clearFaults();
        pugi::xml_document doc;
        // The reply is parsed for every case, but the silence and truncated branches below ignore
        // the result.
        const pugi::xml_parse_result parsed =
            doc.load_buffer(reply.body.constData(), reply.body.size());
        if (c.expect == Expect::Silence) {
            EXPECT_FALSE(reply.finished);
            continue;
        }
        ASSERT_TRUE(reply.finished);
        // A connection cut mid-body shows up as a network error. Status and body are not compared,
        // because only part of the answer arrived.
        if (c.expect == Expect::Truncated) {
            EXPECT_NE(reply.error, QNetworkReply::NoError);
            continue;
        }
        EXPECT_EQ(reply.status, c.status);
        switch (c.expect) {
            case Expect::Document:
                EXPECT_TRUE(parsed);
                EXPECT_TRUE(doc.select_node("//eveapi/result/rowset/row"));
                break;
            case Expect::ErrorDocument:
                EXPECT_TRUE(parsed);
                // If the error element is missing, select_node yields an empty node whose code
                // reads as 0. Any nonzero expected code then fails.
                EXPECT_EQ(doc.select_node("//eveapi/error").node().attribute("code").as_int(),
                          c.code);
                break;
            case Expect::Html:
                EXPECT_TRUE(reply.body.startsWith("<!DOCTYPE html>"));
                EXPECT_FALSE(parsed) << "an HTML page is no XML document";
                break;
            case Expect::NotWellFormed:
                EXPECT_FALSE(reply.body.isEmpty());
                EXPECT_FALSE(parsed);
                break;
            case Expect::Empty:
                EXPECT_TRUE(reply.body.isEmpty());
                break;
            case Expect::Stale: {
                ASSERT_TRUE(parsed);
                const QString current =
                    QString::fromUtf8(doc.child("eveapi").child_value("currentTime"));
                const QString until =
                    QString::fromUtf8(doc.child("eveapi").child_value("cachedUntil"));
                // Compares the two times as text. This follows time order when both values use the
                // same zero-padded layout.
                EXPECT_LT(until, current);
                break;
            }
            default:
                break;
        }
    }
    // with the faults cleared the path answers normally again
    EXPECT_EQ(journal().status, 200);
}

TEST_F(SimFaultTest, DelayHoldsTheAnswerBackAndCountLimitsTheFault) {
    sim.setFault(QString::fromLatin1(kJournal), Fault::Delayed(300));
    const SimReply late = journal();
    EXPECT_EQ(late.status, 200);
    // Allows a 10 ms margin under the 300 ms delay, and checks a lower bound only.
    EXPECT_GE(late.elapsedMs, 290);

    // times(2) limits the fault to the next two requests on the path. The third request then gets
    // the normal 200.
    sim.setFault(QString::fromLatin1(kJournal), Fault::Status(503).times(2));
    EXPECT_EQ(journal().status, 503);
    EXPECT_EQ(journal().status, 503);
    EXPECT_EQ(journal().status, 200) << "only the next two requests fail";

    // The wildcard fault is left set; the fixture's simulator is destroyed with the test.
    sim.setFault(QStringLiteral("*"), Fault::Empty());
    EXPECT_TRUE(journal().body.isEmpty()) << "\"*\" stands for every path";
}

TEST(SimFault, CommandLineFormReadsEveryKind) {
    struct Case {
        const char* text;
        Fault::Kind kind;
        int status;
        int code;
        // Stays -1 where the text carries no count option.
        int remaining;
        // Set either by the delay kind's own argument or by a delay option added to another kind,
        // as in empty,delay=50.
        int delayMs;
    };
    const Case cases[] = {
        {"/char/WalletJournal.xml.aspx=status:500", Fault::Kind::HttpStatus, 500, 0, -1, 0},
        {"/x=status:403:203", Fault::Kind::HttpStatus, 403, 203, -1, 0},
        {"/x=html", Fault::Kind::HtmlPage, 0, 0, -1, 0},
        {"/x=html:502,count=3", Fault::Kind::HtmlPage, 502, 0, 3, 0},
        {"/x=malformed", Fault::Kind::MalformedXml, 0, 0, -1, 0},
        {"/x=empty,delay=50", Fault::Kind::EmptyBody, 0, 0, -1, 50},
        {"/x=delay:2000", Fault::Kind::Delay, 0, 0, -1, 2000},
        {"/x=noanswer", Fault::Kind::NoAnswer, 0, 0, -1, 0},
        {"/x=cut,count=1", Fault::Kind::CloseMidBody, 0, 0, 1, 0},
        {"/x=apierror:221", Fault::Kind::ApiError, 0, 221, -1, 0},
        {"/x=stale:60", Fault::Kind::StaleCachedUntil, 0, 0, -1, 0},
        {"/corp/WalletJournal.xml.aspx=ignorefromid", Fault::Kind::IgnoreFromId, 0, 0, -1, 0},
        {"*=esi420,count=2", Fault::Kind::EsiErrorLimited, 0, 0, 2, 0},
        {"/status=ratelimit:30", Fault::Kind::RateLimited, 0, 0, -1, 0},
        {"/status=downtime", Fault::Kind::Downtime, 0, 0, -1, 0},
        {"/characters/90000001/assets=pagechange", Fault::Kind::PageChange, 0, 0, -1, 0},
        {"/v2/oauth/token=othercharacter", Fault::Kind::OtherCharacter, 0, 0, -1, 0},
        {"/v2/oauth/token=badsignature", Fault::Kind::BadSignature, 0, 0, -1, 0},
        {"/v2/oauth/token=invalid_grant", Fault::Kind::InvalidGrant, 0, 0, -1, 0},
        {"/v2/oauth/token=invalid_token,count=1", Fault::Kind::InvalidToken, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString path;
        Fault fault;
        QString error;
        ASSERT_TRUE(Fault::Parse(QString::fromLatin1(c.text), &path, &fault, &error))
            << error.toStdString();
        // The path is the text before the first '=', and may be the wildcard '*'.
        EXPECT_EQ(path, QString::fromLatin1(c.text).section(u'=', 0, 0));
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_EQ(fault.httpStatus, c.status);
        EXPECT_EQ(fault.apiErrorCode, c.code);
        EXPECT_EQ(fault.remaining, c.remaining);
        EXPECT_EQ(fault.delayMs, c.delayMs);
    }
    // Rejected forms: a missing path, a kind without its required argument, a non-numeric or zero
    // argument, an unknown kind, a zero count and an unknown option.
    for (const char* bad :
         {"status:500", "/x=status", "/x=status:abc", "/x=boom", "/x=empty,count=0",
          "/x=delay:5,when=now", "/x=ratelimit", "/x=ratelimit:0"}) {
        QString path;
        Fault fault;
        QString error;
        EXPECT_FALSE(Fault::Parse(QString::fromLatin1(bad), &path, &fault, &error)) << bad;
        // Each rejection must also explain itself in error.
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(SimRecording, KeepsMethodPathHeadersInOrderAndBodyOfEveryRequest) {
    EveApiSim sim;
    QTemporaryDir dir;
    // QTemporaryDir removes the file along with its directory when the test ends.
    const QString recordFile = dir.filePath(QStringLiteral("requests.jsonl"));
    ASSERT_TRUE(sim.setRecordFile(recordFile));
    ASSERT_TRUE(sim.listen());
    const QByteArray body = KeyBody(sim.world(), 1, false) + "&rowCount=2560&fromID=0";
    // two requests on one kept-alive connection, headers in the client's own spelling and order
    const QByteArray bytes =
        "POST /char/WalletJournal.xml.aspx HTTP/1.1\r\n"
        "Host: 127.0.0.1\r\n"
        "USER-AGENT: Foxfetch 1.0.37\r\n"
        "CONTENT-TYPE: application/x-www-form-urlencoded\r\n"
        "CONTENT-LENGTH: " +
        QByteArray::number(body.size()) +
        "\r\n"
        "X-Developer-Contact: dev@example.org\r\n"
        "X-Application-Info: Foxfetch 1.0.37\r\n"
        "\r\n" +
        body +
        "GET /api/item_orders2.xml?buysell=s&type_ids=34 HTTP/1.1\r\n"
        "Host: 127.0.0.1\r\n"
        "\r\n";
    // Waits for two answers on the same socket. The second answer arrives only because the server
    // reads on after answering the first.
    const QList<QByteArray> answers = RawExchange(sim.port(), bytes, 2);
    ASSERT_EQ(answers.size(), 2);
    EXPECT_TRUE(answers.at(0).contains("<rowset name=\"entries\""));
    EXPECT_TRUE(answers.at(1).contains("<emd version=\"2\">"));

    ASSERT_EQ(sim.requestCount(), 2);
    const QList<RecordedRequest> requests = sim.requests();
    const RecordedRequest& post = requests.at(0);
    EXPECT_EQ(post.method, QStringLiteral("POST"));
    EXPECT_EQ(post.path, QString::fromLatin1(kJournal));
    // Header names come back in arrival order and in the client's spelling, without normalising.
    EXPECT_EQ(post.headerNames(),
              (QList<QByteArray>{"Host", "USER-AGENT", "CONTENT-TYPE", "CONTENT-LENGTH",
                                 "X-Developer-Contact", "X-Application-Info"}));
    // header() finds the upper-case CONTENT-LENGTH from a lower-case name.
    EXPECT_EQ(post.header("content-length"), QByteArray::number(body.size()));
    EXPECT_EQ(post.body, body);
    // For the POST, param reads the form body, which is where rowCount was appended.
    EXPECT_EQ(post.param(u"rowCount"), QStringLiteral("2560"));
    const RecordedRequest& get = requests.at(1);
    EXPECT_EQ(get.method, QStringLiteral("GET"));
    EXPECT_EQ(get.query, QStringLiteral("buysell=s&type_ids=34"));
    // For the GET, param reads the query string instead.
    EXPECT_EQ(get.param(u"type_ids"), QStringLiteral("34"));
    EXPECT_EQ(sim.requestCount(QStringLiteral("/api/item_orders2.xml")), 1);

    QFile file(recordFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // trimmed drops the final newline, so the split yields one entry per request and no trailing
    // empty entry.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(lines.first()).object();
    EXPECT_EQ(first.value(QStringLiteral("path")).toString(), QString::fromLatin1(kJournal));
    // Headers are stored as an array of name-value pairs in arrival order. Entry 1 is the second
    // header, USER-AGENT.
    EXPECT_EQ(first.value(QStringLiteral("headers")).toArray().at(1).toArray().at(0).toString(),
              QStringLiteral("USER-AGENT"));
    EXPECT_EQ(first.value(QStringLiteral("body")).toString(), QString::fromLatin1(body));

    // clearRequests empties both the count and the list; the file is not read again.
    sim.clearRequests();
    EXPECT_EQ(sim.requestCount(), 0);
    EXPECT_TRUE(sim.requests().isEmpty());
}

TEST(SimRecording, FaultedRequestsAreRecordedToo) {
    EveApiSim sim;
    ASSERT_TRUE(sim.listen());
    sim.setFault(QString::fromLatin1(kJournal), Fault::NoAnswer());
    QNetworkAccessManager nam;
    // The faulted path never answers, so the 300 ms timeout ends the wait. The request is still
    // counted.
    SimPost(nam, sim.baseUrl() + QLatin1String(kJournal), "keyID=1", 300);
    EXPECT_EQ(sim.requestCount(QString::fromLatin1(kJournal)), 1);
}
