// eveapi-sim over real HTTP: the documents of the three services, paging and key checks.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <pugixml.hpp>

#include "EveApiSim.h"
#include "SimHttp.h"

namespace {

// Matches stamps such as 2026-12-01 12:00:00: date and time joined by one space, with no zone.
const QRegularExpression kApiTime(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));

// Parses such a stamp and marks it as UTC, so secsTo between two stamps is not shifted by the
// local zone.
QDateTime ApiTime(const char* text) {
    QDateTime t =
        QDateTime::fromString(QString::fromUtf8(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    t.setTimeSpec(Qt::UTC);
    return t;
}

// Each test gets its own simulator, which must be listening before the test body runs, and one
// network manager. url() prefixes the simulator's base address to a path.
class SimHttpTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.listen()) << sim.errorString().toStdString(); }
    QString url(const char* path) const { return sim.baseUrl() + QLatin1String(path); }

    EveApiSim sim;
    QNetworkAccessManager nam;
};

}  // namespace

// The journal answer must have the XML shape the program reads: version 2 and times in the API
// format. cachedUntil must lie 30 minutes after currentTime, and an entries rowset keyed by refID
// must give each row all twelve attributes.
TEST_F(SimHttpTest, JournalAnswersInTheEveApiFormat) {
    const SimReply reply =
        SimPost(nam, url("/char/WalletJournal.xml.aspx"), KeyBody(sim.world(), 1, false));
    ASSERT_TRUE(reply.finished);
    EXPECT_EQ(reply.status, 200);
    pugi::xml_document doc;
    ASSERT_TRUE(LoadXml(doc, reply.body));
    const pugi::xml_node root = doc.child("eveapi");
    EXPECT_STREQ(root.attribute("version").value(), "2");
    const char* current = root.child_value("currentTime");
    const char* until = root.child_value("cachedUntil");
    EXPECT_TRUE(kApiTime.match(QString::fromUtf8(current)).hasMatch()) << current;
    EXPECT_EQ(ApiTime(current).secsTo(ApiTime(until)), 30 * 60);

    const pugi::xml_node rowset = doc.select_node("//eveapi/result/rowset").node();
    EXPECT_STREQ(rowset.attribute("name").value(), "entries");
    EXPECT_STREQ(rowset.attribute("key").value(), "refID");
    EXPECT_TRUE(QByteArray(rowset.attribute("columns").value()).startsWith("date,refID,refTypeID"));
    int rows = 0;
    long long previous = 0;
    for (const pugi::xml_node row : rowset.children("row")) {
        for (const char* name :
             {"amount", "argID1", "argName1", "balance", "date", "ownerID1", "ownerID2",
              "ownerName1", "ownerName2", "reason", "refID", "refTypeID"}) {
            EXPECT_TRUE(row.attribute(name)) << name;
        }
        const long long refID = row.attribute("refID").as_llong();
        // 4294967295 is the largest unsigned 32-bit value, so every refID here needs a 64-bit
        // type.
        EXPECT_GT(refID, 4294967295LL) << "refIDs beyond 32 bits";
        if (rows > 0) {
            EXPECT_LT(refID, previous) << "newest first";
        }
        previous = refID;
        ++rows;
    }
    // The row count follows the world's setting, not the default page size.
    EXPECT_EQ(rows, sim.world().config().journalRowsPerWallet);  // fewer than the 1000 default
}

// Rows come newest first, so the row just above each refTypeID 2 row must be its tax: refID one
// higher, same date, refTypeID 54 and a negative amount. The market row's argName1 must name a
// sale in the transactions document.
TEST_F(SimHttpTest, MarketTransactionIsFollowedByItsTaxAndNamesAStoredSale) {
    const QByteArray key = KeyBody(sim.world(), 1, false);
    pugi::xml_document journal;
    pugi::xml_document sales;
    ASSERT_TRUE(LoadXml(journal, SimPost(nam, url("/char/WalletJournal.xml.aspx"), key).body));
    ASSERT_TRUE(LoadXml(sales, SimPost(nam, url("/char/WalletTransactions.xml.aspx"), key).body));
    int checked = 0;
    for (const pugi::xpath_node hit : journal.select_nodes("//row[@refTypeID='2']")) {
        const pugi::xml_node market = hit.node();
        const pugi::xml_node tax = market.previous_sibling("row");  // newest first: tax above
        ASSERT_TRUE(tax);
        EXPECT_EQ(tax.attribute("refID").as_llong(), market.attribute("refID").as_llong() + 1);
        EXPECT_STREQ(tax.attribute("date").value(), market.attribute("date").value());
        EXPECT_STREQ(tax.attribute("refTypeID").value(), "54");
        EXPECT_LT(tax.attribute("amount").as_double(), 0.0);
        const std::string query =
            std::string("//row[@transactionID='") + market.attribute("argName1").value() + "']";
        const pugi::xml_node sale = sales.select_node(query.c_str()).node();
        ASSERT_TRUE(sale) << query;
        EXPECT_STREQ(sale.attribute("transactionType").value(), "sell");
        ++checked;
    }
    // More than 10 pairs are required, so the loop cannot pass by finding none.
    EXPECT_GT(checked, 10);
}

// One paged document: its path, the attribute holding each row's id, and extra form fields the
// corporation documents need.
struct PagingCase {
    const char* path;
    const char* idAttribute;
    const char* extra;
};

class SimPagingTest : public ::testing::TestWithParam<PagingCase> {
protected:
    // 6000 rows per wallet give three pages at the 2560-row maximum: 2560, 2560 and 880.
    void SetUp() override {
        WorldConfig config;
        config.journalRowsPerWallet = 6000;
        config.transactionRowsPerWallet = 6000;
        sim.setWorld(config);
        ASSERT_TRUE(sim.listen());
    }
    // Posts account 1's key, the corporation key for /corp/ paths, with the case's extra fields
    // and the given paging fields. Returns the row ids in document order; a reply that does not
    // parse gives an empty list.
    QList<long long> page(const QByteArray& paging) {
        const PagingCase& c = GetParam();
        const bool corp = QByteArray(c.path).startsWith("/corp/");
        const SimReply reply = SimPost(nam, sim.baseUrl() + QLatin1String(c.path),
                                       KeyBody(sim.world(), 1, corp) + c.extra + paging);
        pugi::xml_document doc;
        LoadXml(doc, reply.body);
        QList<long long> ids;
        for (const pugi::xpath_node row : doc.select_nodes("//eveapi/result/rowset/row")) {
            ids << row.node().attribute(c.idAttribute).as_llong();
        }
        return ids;
    }

    EveApiSim sim;
    QNetworkAccessManager nam;
};

// Walks back from fromID=0, passing each page's last id as the next fromID. Every page must be
// strictly descending and lie wholly below the previous one. A page shorter than 2560 ends the
// walk.
TEST_P(SimPagingTest, PagesNewestFirstAndWalkBackBelowFromID) {
    QList<long long> all;
    QList<long long> current = page("&rowCount=2560&fromID=0");
    QList<int> sizes;
    while (!current.isEmpty()) {
        sizes << current.size();
        for (int i = 1; i < current.size(); ++i) {
            ASSERT_LT(current.at(i), current.at(i - 1)) << "newest first";
        }
        if (!all.isEmpty()) {
            EXPECT_LT(current.first(), all.last()) << "only ids below fromID";
        }
        all += current;
        if (current.size() < 2560) {
            break;
        }
        current = page("&rowCount=2560&fromID=" + QByteArray::number(current.last()));
    }
    // 6000 rows arrive as 2560 + 2560 + 880, with no id repeated.
    EXPECT_EQ(sizes, (QList<int>{2560, 2560, 880}));
    EXPECT_EQ(QSet<long long>(all.begin(), all.end()).size(), 6000);
    // Without paging fields 1000 rows come back, rowCount 5000 is cut to 2560, and fromID at the
    // oldest id gives no rows.
    EXPECT_EQ(page("").size(), 1000) << "rowCount defaults to 1000";
    EXPECT_EQ(page("&rowCount=5000").size(), 2560) << "at most 2560 rows";
    EXPECT_EQ(page("&rowCount=10&fromID=" + QByteArray::number(all.last())).size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Wallets, SimPagingTest,
                         ::testing::Values(PagingCase{"/char/WalletJournal.xml.aspx", "refID", ""},
                                           PagingCase{"/corp/WalletJournal.xml.aspx", "refID",
                                                      "&characterID=90000001&accountKey=1003"},
                                           PagingCase{"/char/WalletTransactions.xml.aspx",
                                                      "transactionID", ""},
                                           PagingCase{"/corp/WalletTransactions.xml.aspx",
                                                      "transactionID", "&accountKey=1006"}));

// Each bad request gets the error document with the code in its case. The requests cover a wrong
// or unknown vCode, a personal vCode on the corporation key and a missing keyID. They also cover a
// key of the wrong kind, a character missing from the key, a missing characterID, accountKey 1007
// and a negative fromID.
TEST_F(SimHttpTest, KeyChecksAnswerTheErrorDocument) {
    const World& world = sim.world();
    const SimAccount& one = *world.account(1);
    const QByteArray personal = "keyID=1&vCode=" + one.vCodeChar.toLatin1();
    const QByteArray corporate = "keyID=1001&vCode=" + one.vCodeCorp.toLatin1();
    struct Case {
        const char* path;
        QByteArray body;
        int code;
    };
    const QList<Case> cases = {
        {"/char/WalletJournal.xml.aspx", "keyID=1&vCode=wrong&characterID=90000001", 203},
        {"/char/WalletJournal.xml.aspx", "keyID=77&vCode=x&characterID=90000001", 203},
        {"/corp/AccountBalance.xml.aspx", "keyID=1001&vCode=" + one.vCodeChar.toLatin1(), 203},
        {"/char/AccountBalance.xml.aspx", "vCode=x&characterID=90000001", 106},
        {"/corp/WalletJournal.xml.aspx", personal + "&characterID=90000001", 221},
        {"/char/MarketOrders.xml.aspx", corporate + "&characterID=90000001", 221},
        {"/char/AssetList.xml.aspx", personal + "&characterID=90000003", 201},
        {"/char/AssetList.xml.aspx", personal, 105},
        {"/corp/WalletJournal.xml.aspx", corporate + "&accountKey=1007", 108},
        {"/char/WalletTransactions.xml.aspx", personal + "&characterID=90000001&fromID=-5", 121},
    };
    // The whole table runs twice. The HTTP status follows setErrorHttpStatus, 200 or 403, while
    // the body stays an error document carrying currentTime and cachedUntil.
    for (const int status : {200, 403}) {
        sim.setErrorHttpStatus(status);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.path) + " " + c.body.toStdString());
            const SimReply reply = SimPost(nam, url(c.path), c.body);
            EXPECT_EQ(reply.status, status);
            pugi::xml_document doc;
            ASSERT_TRUE(LoadXml(doc, reply.body));
            const pugi::xml_node error = doc.select_node("//eveapi/error").node();
            EXPECT_EQ(error.attribute("code").as_int(), c.code);
            if (c.code == 203) {
                EXPECT_STREQ(error.child_value(), "Authentication failure.");
            }
            EXPECT_TRUE(doc.select_node("//eveapi/currentTime"));
            EXPECT_TRUE(doc.select_node("//eveapi/cachedUntil"));
        }
    }
}

// The personal document lists only accountKey 1000. The corporation's lists 1000 through 1006 in
// that order, each with a balance.
TEST_F(SimHttpTest, BalancesHoldOneWalletPersonallyAndSevenForTheCorporation) {
    pugi::xml_document personal;
    pugi::xml_document corp;
    ASSERT_TRUE(LoadXml(
        personal,
        SimPost(nam, url("/char/AccountBalance.xml.aspx"), KeyBody(sim.world(), 1, false)).body));
    ASSERT_TRUE(LoadXml(
        corp,
        SimPost(nam, url("/corp/AccountBalance.xml.aspx"), KeyBody(sim.world(), 1, true)).body));
    const pugi::xpath_node_set one =
        personal.select_nodes("//eveapi/result/rowset[@name='accounts']/row");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_STREQ(one.first().node().attribute("accountKey").value(), "1000");
    const pugi::xpath_node_set seven = corp.select_nodes("//eveapi/result/rowset/row");
    ASSERT_EQ(seven.size(), 7u);
    int key = 1000;
    for (const pugi::xpath_node row : seven) {
        EXPECT_EQ(row.node().attribute("accountKey").as_int(), key++);
        EXPECT_TRUE(row.node().attribute("balance"));
    }
    // the balance is the one after the newest journal entry of that wallet
    pugi::xml_document journal;
    // With rowCount=1 only the newest journal row comes back.
    ASSERT_TRUE(LoadXml(journal, SimPost(nam, url("/char/WalletJournal.xml.aspx"),
                                         KeyBody(sim.world(), 1, false) + "&rowCount=1")
                                     .body));
    EXPECT_STREQ(journal.select_node("//row").node().attribute("balance").value(),
                 one.first().node().attribute("balance").value());
}

// With 96 orders per owner the corporation's orders must cover states 0 to 5 and both bid values.
// They must also cover ranges -1, 0, 40 and 32767, all seven wallets and at least one order with
// volRemaining 0.
TEST_F(SimHttpTest, OrdersCoverEveryStateSideAndRange) {
    WorldConfig config;
    config.ordersPerOwner = 96;
    sim.setWorld(config);
    pugi::xml_document doc;
    ASSERT_TRUE(LoadXml(
        doc, SimPost(nam, url("/corp/MarketOrders.xml.aspx"), KeyBody(sim.world(), 1, true)).body));
    const pugi::xml_node rowset = doc.select_node("//eveapi/result/rowset").node();
    EXPECT_STREQ(rowset.attribute("name").value(), "orders");
    QSet<int> states, bids, ranges, keys, members;
    bool fulfilled = false;
    for (const pugi::xml_node row : rowset.children("row")) {
        states << row.attribute("orderState").as_int();
        bids << row.attribute("bid").as_int();
        ranges << row.attribute("range").as_int();
        keys << row.attribute("accountKey").as_int();
        members << row.attribute("charID").as_int();
        fulfilled |= row.attribute("volRemaining").as_int() == 0;
        for (const char* name : {"orderID", "stationID", "volEntered", "minVolume", "typeID",
                                 "duration", "escrow", "price", "issued"}) {
            EXPECT_TRUE(row.attribute(name)) << name;
        }
    }
    EXPECT_EQ(states, (QSet<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(bids, (QSet<int>{0, 1}));
    EXPECT_TRUE(ranges.contains(-1) && ranges.contains(0) && ranges.contains(32767) &&
                ranges.contains(40));
    EXPECT_EQ(keys, (QSet<int>{1000, 1001, 1002, 1003, 1004, 1005, 1006}));
    EXPECT_TRUE(members.contains(90000001) && members.contains(91999999))
        << "a member unknown to the world signs some corporation orders";
    EXPECT_TRUE(fulfilled);
}

// With 14 assets nested 3 deep, the top-level rows must include locations in both office ranges
// and in space below 60000000, and at least one repeated itemID.
TEST_F(SimHttpTest, AssetTreesNestContentsWithOfficesSpaceAndRawQuantities) {
    WorldConfig config;
    config.assetsPerOwner = 14;
    config.assetDepth = 3;
    sim.setWorld(config);
    pugi::xml_document doc;
    ASSERT_TRUE(LoadXml(
        doc, SimPost(nam, url("/char/AssetList.xml.aspx"), KeyBody(sim.world(), 1, false)).body));
    const pugi::xml_node top = doc.select_node("//eveapi/result/rowset").node();
    EXPECT_STREQ(top.attribute("name").value(), "assets");
    bool npcOffice = false, outpostOffice = false, space = false, repeated = false;
    QSet<long long> topIDs;
    for (const pugi::xml_node row : top.children("row")) {
        const long long location = row.attribute("locationID").as_llong();
        npcOffice |= location >= 66000000 && location <= 66999999;
        outpostOffice |= location >= 67000000 && location <= 67999999;
        space |= location > 0 && location < 60000000;
        repeated |= topIDs.contains(row.attribute("itemID").as_llong());
        topIDs << row.attribute("itemID").as_llong();
    }
    EXPECT_TRUE(npcOffice && outpostOffice && space && repeated);
    // a ship holds a container that holds a container that holds items
    EXPECT_TRUE(
        doc.select_node("//rowset[@name='assets']/row[@typeID='587']/rowset[@name='contents']"
                        "/row/rowset/row/rowset/row"));
    // Only top-level rows carry locationID; rows inside a contents rowset have none.
    const pugi::xpath_node_set inner = doc.select_nodes("//rowset[@name='contents']/row");
    ASSERT_GT(inner.size(), 0u);
    for (const pugi::xpath_node row : inner) {
        EXPECT_FALSE(row.node().attribute("locationID")) << "contents rows carry no locationID";
    }
    // rawQuantity must appear as -1 on a singleton, appear as -2 somewhere, and be absent on some
    // rows.
    EXPECT_TRUE(doc.select_node("//row[@rawQuantity='-1' and @singleton='1']"));
    EXPECT_TRUE(doc.select_node("//row[@rawQuantity='-2']"));
    EXPECT_TRUE(doc.select_node("//row[not(@rawQuantity)]"));
}

// Both reference documents answer without key fields, the outpost list also over GET. The status
// page answers 200, and an unknown path answers 404.
TEST_F(SimHttpTest, ReferenceDocumentsNeedNoKey) {
    pugi::xml_document refTypes;
    pugi::xml_document outposts;
    ASSERT_TRUE(LoadXml(refTypes, SimPost(nam, url("/eve/RefTypes.xml.aspx"), "").body));
    ASSERT_TRUE(LoadXml(outposts, SimGet(nam, url("/eve/ConquerableStationList.xml.aspx")).body));
    EXPECT_TRUE(
        refTypes.select_node("//rowset[@name='refTypes']/row[@refTypeID='54' and "
                             "@refTypeName='Transaction Tax']"));
    const pugi::xpath_node_set stations = outposts.select_nodes("//rowset[@name='outposts']/row");
    ASSERT_GT(stations.size(), 0u);
    for (const pugi::xpath_node row : stations) {
        for (const char* name : {"stationID", "stationName", "stationTypeID", "solarSystemID",
                                 "corporationID", "corporationName"}) {
            EXPECT_TRUE(row.node().attribute(name)) << name;
        }
    }
    EXPECT_EQ(SimPost(nam, url("/Server/ServerStatus.xml.aspx"), "").status, 200);
    EXPECT_EQ(SimPost(nam, url("/no/such/page.aspx"), "").status, 404);
}

// The market-statistics answer puts a comment before the root element and gives one type element
// per typeid, in request order. Each has buy, sell and all groups whose seven figures are
// positive.
TEST_F(SimHttpTest, EveCentralMarketStatGivesBuySellAndAllPerType) {
    const QByteArray form = "typeid=34&typeid=35&hours=24&regionlimit=10000002";
    const SimReply posted = SimPost(nam, url("/api/marketstat"), form);
    ASSERT_EQ(posted.status, 200);
    EXPECT_LT(posted.body.indexOf("<!--"), posted.body.indexOf("<evec_api"));
    pugi::xml_document doc;
    ASSERT_TRUE(LoadXml(doc, posted.body));
    const pugi::xml_node root = doc.child("evec_api");
    EXPECT_STREQ(root.attribute("version").value(), "2.0");
    EXPECT_STREQ(root.attribute("method").value(), "marketstat_xml");
    const pugi::xpath_node_set types = doc.select_nodes("//evec_api/marketstat/type");
    ASSERT_EQ(types.size(), 2u);
    EXPECT_STREQ(types[0].node().attribute("id").value(), "34");
    for (const pugi::xpath_node type : types) {
        for (const char* group : {"buy", "sell", "all"}) {
            const pugi::xml_node g = type.node().child(group);
            ASSERT_TRUE(g) << group;
            for (const char* stat :
                 {"volume", "avg", "max", "min", "stddev", "median", "percentile"}) {
                EXPECT_GT(std::atof(g.child_value(stat)), 0.0) << group << "/" << stat;
            }
        }
    }
    // GET with the same query gives the same body, and another regionlimit gives a different one,
    // so the region changes the figures.
    EXPECT_EQ(SimGet(nam, url("/api/marketstat?") + QString::fromLatin1(form)).body, posted.body);
    EXPECT_NE(
        SimPost(nam, url("/api/marketstat"), "typeid=34&typeid=35&hours=24&regionlimit=10000043")
            .body,
        posted.body);
}

// Two type ids give 16 order rows, 4 of them sells of type 35. Asking for buys of one type gives 4
// buy rows and no sells.
TEST_F(SimHttpTest, EveMarketdataItemOrdersListTheRowsThePricesRead) {
    const QString query =
        url("/api/item_orders2.xml?char_name=Orrin%20Vask&buysell=a&type_ids=34,35");
    pugi::xml_document doc;
    ASSERT_TRUE(LoadXml(doc, SimGet(nam, query).body));
    EXPECT_STREQ(doc.select_node("//emd/result/rowset").node().attribute("name").value(), "orders");
    const pugi::xpath_node_set rows = doc.select_nodes("//emd/result/rowset/row");
    ASSERT_EQ(rows.size(), 16u);
    for (const pugi::xpath_node row : rows) {
        for (const char* name :
             {"orderID", "typeID", "buysell", "stationID", "solarsystemID", "regionID", "price",
              "range", "volEntered", "volRemaining", "minVolume", "issued", "expires"}) {
            EXPECT_TRUE(row.node().attribute(name)) << name;
        }
    }
    EXPECT_EQ(doc.select_nodes("//row[@typeID='35' and @buysell='s']").size(), 4u);
    pugi::xml_document buys;
    ASSERT_TRUE(
        LoadXml(buys, SimGet(nam, url("/api/item_orders2.xml?buysell=b&type_ids=34")).body));
    EXPECT_EQ(buys.select_nodes("//row[@buysell='b']").size(), 4u);
    EXPECT_EQ(buys.select_nodes("//row[@buysell='s']").size(), 0u);
}

// A document set with setDocument and a file under the document folder each replace the world's
// answer for their path. clearDocuments brings the world's answer back.
TEST_F(SimHttpTest, FixedDocumentsAndFolderFilesWinOverTheWorld) {
    QTemporaryDir temp;
    const QDir root(temp.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("docs/char")));
    for (const auto& [name, text] : {std::pair{"docs/char/AssetList.xml.aspx",
                                               "<eveapi><result><rowset name=\"assets\"/>"
                                               "</result></eveapi>"},
                                     std::pair{"secret.txt", "not to be served"}}) {
        QFile file(root.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    sim.setDocumentFolder(root.filePath(QStringLiteral("docs")));
    sim.setDocument(QStringLiteral("/eve/RefTypes.xml.aspx"), "<fixed/>");

    EXPECT_EQ(SimPost(nam, url("/eve/RefTypes.xml.aspx"), "").body, "<fixed/>");
    EXPECT_TRUE(SimPost(nam, url("/char/AssetList.xml.aspx"), "").body.contains("\"assets\"/>"));
    // Both .. paths, plain and percent-encoded in either case, must answer 404 and never the text
    // of the file outside the document folder. A raw exchange sends each path to the server
    // exactly as written.
    for (const char* target : {"/../secret.txt", "/char/%2E%2E/%2e%2e/secret.txt"}) {
        const QList<QByteArray> answers = RawExchange(
            sim.port(), QByteArray("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n", 1);
        ASSERT_EQ(answers.size(), 1);
        EXPECT_TRUE(answers.first().startsWith("HTTP/1.1 404")) << target;
        EXPECT_FALSE(answers.first().contains("not to be served")) << target;
    }
    sim.clearDocuments();
    EXPECT_TRUE(SimPost(nam, url("/eve/RefTypes.xml.aspx"), "").body.contains("refTypes"));
}
