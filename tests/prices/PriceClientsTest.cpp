// The two market-service clients over real HTTP against eveapi-sim: how each request is sent,
// what a failed or empty answer reports, where the base URLs come from, and the XML cache
// fetching through them by default.
#include <gtest/gtest.h>

#include <QStringList>
#include <memory>

#include "EveApiSim.h"
#include "api/cXMLCacheFile.h"
#include "app/StatusSink.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"
#include "prices/PriceSources.h"
#include "prices/cEVECentral.h"
#include "prices/cEVEMetrics.h"
#include "tests/support/DatabaseApplication.h"
#include "tests/support/TestDatabase.h"

namespace {

// Collects the text of every status message in `lines`, in order, so a test can check the last
// one; the flag of StatusMsg and every other sink call are dropped.
class StatusLines final : public StatusSink {
public:
    void StatusMsg(const QString& text, bool) override { lines << text; }
    void ShowStep(const QString&, const QString&) override {}
    void AddHistory(const QString&) override {}
    void SetWalletRow(int, const QString&, WalletSide, std::optional<Money>) override {}
    void SetRunControls(bool) override {}
    QStringList lines;
};

// Each test gets a SQLite test database, a listening simulator and an application started on that
// database; the simulator must listen before start() so that its baseUrl() can go into the
// settings.
class PriceClients : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(database.ok()) << database.error().toStdString();
        ASSERT_TRUE(sim.listen());
        // Both base-URL settings point at the simulator, so each client made afterwards sends its
        // requests there; one test calls start() again to replace them.
        start({{u"EVEApi/ECBaseURL"_qs, sim.baseUrl()}, {u"EVEApi/EMBaseURL"_qs, sim.baseUrl()}});
        StatusSink::install(&status);
    }
    void TearDown() override {
        // The sink is cleared before the members go, because it was given the address of `status`,
        // which is destroyed with the fixture.
        StatusSink::install(nullptr);
        app.reset();
    }
    void start(const QMap<QString, QString>& settings) {
        app.reset();
        app = std::make_unique<DatabaseApplication>(database.connectionString(), settings);
        ASSERT_EQ(app->initResult(), 0) << app->logText().toStdString();
    }

    TestDatabase database{TestDatabase::Backend::SQLite};
    EveApiSim sim;
    StatusLines status;
    std::unique_ptr<DatabaseApplication> app;
};

TEST_F(PriceClients, EveCentralPostsTheFormWithItsHeaders) {
    cEVECentral central;
    // The statistics URL is the configured base followed by /api/marketstat.
    EXPECT_EQ(central.StatisticsURL(), sim.baseUrl() + u"/api/marketstat"_qs);
    QString xml;
    const QString params = u"hours=24&typeid=34&typeid=35&regionlimit=10000002"_qs;
    // GetXML fills xml with the answer; ParseXML then returns 3, one for each group (buy, sell,
    // all) read for type 35.
    ASSERT_TRUE(central.GetXML(central.StatisticsURL(), params, xml));
    EXPECT_TRUE(xml.contains(u"<evec_api"_qs));
    EXPECT_EQ(central.ParseXML(xml, 35), 3);
    EXPECT_GT(central.Value(cEVECentral::Sell, cEVECentral::Avg), Money());

    // The simulator keeps the last request, so its method, path, body and headers can be checked
    // after the answer.
    const RecordedRequest request = sim.lastRequest();
    EXPECT_EQ(request.method, u"POST"_qs);
    EXPECT_EQ(request.path, u"/api/marketstat"_qs);
    EXPECT_EQ(QString::fromUtf8(request.body), params);
    EXPECT_EQ(QString::fromUtf8(request.header("User-Agent")), Application->AppUserAgent());
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    // The expected length is the character count of params, which equals its byte count only
    // because the form text is ASCII.
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(params.size()));
}

TEST_F(PriceClients, EveMarketdataGetsThePathWithTheQuery) {
    cEVEMetrics metrics;
    EXPECT_EQ(metrics.ItemOrdersURL(), sim.baseUrl() + u"/api/item_orders2.xml"_qs);
    QString xml;
    // For this service the parameters travel in the query of a GET, so the simulator finds them in
    // request.params while the body and Content-Type stay empty.
    ASSERT_TRUE(metrics.GetXML(metrics.ItemOrdersURL(),
                               u"char_name=Orrin Vask&buysell=a&type_ids=34,35"_qs, xml));
    // The simulator lists four buy and four sell orders per type.
    EXPECT_EQ(metrics.ParseXML(xml, 35), 8);
    EXPECT_GT(metrics.Value(cEVEMetrics::Sell, cEVEMetrics::MinimumPrice),
              metrics.Value(cEVEMetrics::Buy, cEVEMetrics::MaximumPrice));

    const RecordedRequest request = sim.lastRequest();
    EXPECT_EQ(request.method, u"GET"_qs);
    EXPECT_EQ(eveapisim::FormValue(request.params, u"type_ids"), u"34,35"_qs);
    EXPECT_EQ(eveapisim::FormValue(request.params, u"char_name"), u"Orrin Vask"_qs);
    EXPECT_EQ(QString::fromUtf8(request.header("User-Agent")), Application->AppUserAgent());
    EXPECT_TRUE(request.header("Content-Type").isEmpty());
    EXPECT_TRUE(request.body.isEmpty());
}

TEST_F(PriceClients, FailedAndEmptyAnswersAreLoggedAndShown) {
    struct Case {
        Fault fault;
        const char* statusLine;  // the start of the last status line
        const char* logLine;     // a text the log holds
    };
    // Each fault is set on both paths; statusLine holds %1, which is replaced by each service's
    // name below, so one row checks both clients.
    const Case cases[] = {
        {Fault::Status(500), "HTTP Error: 500, ", "Params: typeid=34"},
        {Fault::Empty(), "EVE %1 API Error: Server returned an empty page", "Error: -2147221504, "},
        {Fault::Malformed(), "EVE %1 API Error: Server returned an empty page", "returned"},
    };
    for (const Case& c : cases) {
        sim.setFault(u"/api/marketstat"_qs, c.fault);
        sim.setFault(u"/api/item_orders2.xml"_qs, c.fault);
        cEVECentral central;
        cEVEMetrics metrics;
        // Starts non-empty to show that a failed GetXML clears its output.
        QString xml = u"left over"_qs;
        EXPECT_FALSE(central.GetXML(central.StatisticsURL(), u"typeid=34"_qs, xml));
        EXPECT_TRUE(xml.isEmpty());
        // The Central line is checked before the Marketdata client runs, because each client's
        // failure must leave its own line as the last one.
        EXPECT_TRUE(status.lines.last().startsWith(
            QString::fromLatin1(c.statusLine).replace(u"%1"_qs, u"Central"_qs)))
            << status.lines.last().toStdString();
        EXPECT_FALSE(metrics.GetXML(metrics.ItemOrdersURL(), u"typeid=34"_qs, xml));
        EXPECT_TRUE(status.lines.last().startsWith(
            QString::fromLatin1(c.statusLine).replace(u"%1"_qs, u"Marketdata"_qs)))
            << status.lines.last().toStdString();
        // The log grows across the rounds, so a round's logLine is searched in everything logged
        // so far, earlier rounds included.
        EXPECT_TRUE(app->logText().contains(QString::fromLatin1(c.logLine))) << c.logLine;
    }
    const QString log = app->logText();
    EXPECT_TRUE(log.contains(u"Error: -2147221504, EVE Central API an returned empty page."_qs));
    EXPECT_TRUE(log.contains(u"Error: -2147221504, EVE Marketdata API returned an empty page."_qs));

    // Nobody listening: a failure of the request itself, logged with its number.
    sim.close();
    QString xml;
    EXPECT_FALSE(cEVECentral().GetXML(cEVECentral().StatisticsURL(), u"typeid=34"_qs, xml));
    EXPECT_TRUE(app->logText().contains(u"Error: -2147012867, "_qs));
}

TEST_F(PriceClients, BaseURLsComeFromTheConfigurationAtCreation) {
    // Without URL settings the clients still get non-empty base URLs, and different ones for the
    // two services.
    start({});
    EXPECT_FALSE(cEVECentral().BaseURL().isEmpty());
    EXPECT_FALSE(cEVEMetrics().BaseURL().isEmpty());
    EXPECT_NE(cEVECentral().BaseURL(), cEVEMetrics().BaseURL());

    // Explicit empty settings win: the base becomes empty and the orders URL is only the path. The
    // clients are created after start(), so they see the new settings.
    start({{u"EVEApi/ECBaseURL"_qs, QString()}, {u"EVEApi/EMBaseURL"_qs, QString()}});
    EXPECT_EQ(cEVECentral().BaseURL(), QString());
    EXPECT_EQ(cEVEMetrics().ItemOrdersURL(), u"/api/item_orders2.xml"_qs);
}

// The cache fetches through the installed clients under query types 101 for orders and 100 for
// statistics; each fetch makes one simulator request and one cache row, both counted below.
TEST_F(PriceClients, TheCacheFetchesBothServicesThroughTheRealClients) {
    cXMLCacheFile cache;
    ASSERT_TRUE(cache.GetXML(cEVEMetrics().ItemOrdersURL(), u"type_ids=34"_qs, 101));
    EXPECT_TRUE(cache.XMLFile().contains(u"<emd"_qs));
    ASSERT_TRUE(cache.GetXML(cEVECentral().StatisticsURL(), u"typeid=34"_qs, 100));
    EXPECT_TRUE(cache.XMLFile().contains(u"<evec_api"_qs));
    EXPECT_EQ(sim.requestCount(), 2);

    cDBRecordset rs = database.connection().OpenRecordset(
        u"SELECT COUNT(*) AS n FROM twnav_tXMLCache WHERE XMLQueryType IN (100, 101)"_qs);
    EXPECT_EQ(rs.GetInt64(u"n"_qs, 0), 2);
    rs.Close();

    // A test's own clients still replace them.
    int made = 0;
    // The factory hands out no client, so the GetXML that follows has nothing to fetch with and
    // fails; `made` counts the calls.
    cXMLCacheFile::setDefaultPriceSourceFactory([&made](int) -> std::unique_ptr<IPriceSource> {
        ++made;
        return nullptr;
    });
    EXPECT_FALSE(cXMLCacheFile().GetXML(u"http://x/api/marketstat"_qs, u"typeid=1"_qs, 100));
    // Installing the real clients again does not call the test's factory, since made stays 1, and
    // the next fetch succeeds.
    InstallPriceSources();
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(cXMLCacheFile().GetXML(cEVECentral().StatisticsURL(), u"typeid=35"_qs, 100));
}

}  // namespace
