// eveapi-sim's ESI over real HTTP: the same world as the XML documents, the cache headers,
// pages, tokens and roles, the two limits and the ESI faults.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>
#include <pugixml.hpp>

#include "EveApiSim.h"
#include "SimHttp.h"
#include "SimJsonHttp.h"

namespace {

constexpr int kCharacter = 90000001;    // account 1, holds the corporation key's roles
constexpr int kSameCorp = 90000002;     // account 1's second character, no roles
constexpr int kCorporation = 98000001;  // both of them
constexpr char kJournal[] = "/characters/90000001/wallet/journal";

// Formats with the C locale so that day and month names stay English whatever the system locale
// is; 0 seconds gives "Thu, 01 Jan 1970 00:00:00 GMT".
QByteArray HttpDate(qint64 secs) {
    return QLocale::c()
               .toString(QDateTime::fromSecsSinceEpoch(secs, Qt::UTC),
                         QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"))
               .toLatin1() +
           " GMT";
}

// Keeps the rows' order; a row without the key contributes 0, since toInteger falls back to that.
QList<qint64> Ids(const QJsonArray& rows, const char* key) {
    QList<qint64> ids;
    for (const QJsonValue& row : rows) {
        ids << row.toObject().value(QLatin1String(key)).toInteger();
    }
    return ids;
}

// The rows of several answers that differ in anything but are told apart by their ids alone.
int RowsBeyondTheirIds(const QList<QJsonArray>& answers, const char* key) {
    // Identical rows collapse into one compact serialisation, so the difference counts only ids
    // that came back with other content: id 5 served twice unchanged gives 1 row and 1 id, or 0,
    // while id 5 served once with a changed amount gives 2 rows and 1 id, or 1.
    QSet<qint64> ids;
    QSet<QByteArray> rows;
    for (const QJsonArray& answer : answers) {
        for (const QJsonValue& row : answer) {
            ids << row.toObject().value(QLatin1String(key)).toInteger();
            rows << QJsonDocument(row.toObject()).toJson(QJsonDocument::Compact);
        }
    }
    return static_cast<int>(rows.size() - ids.size());
}

// Fixture with a fixed clock and large wallets, a listening simulator and an access token with
// every scope for the default SSO character, which the tests treat as kCharacter.
class EsiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed clock keeps every cache header, token lifetime and limit window the same from
        // run to run.
        config.now = QDateTime(QDate(2026, 11, 2), QTime(9, 30), Qt::UTC);
        // 3000 rows with 2500 to a page give two journal pages, 2500 and 500; 2600 transactions
        // leave 100 after the first answer of 2500.
        config.journalRowsPerWallet = 3000;
        config.transactionRowsPerWallet = 2600;
        // Tests that change config.now call setWorld again to move the simulator's clock.
        sim.setWorld(config);
        ASSERT_TRUE(sim.listen());
        token = SimLogin(nam, sim, AllEsiScopes()).access;
        ASSERT_FALSE(token.isEmpty());
    }
    QString url(const QString& path) const { return sim.baseUrl() + path; }
    // Every call goes through the same network manager; the char* overload below always sends the
    // fixture's token.
    JsonReply get(const QString& path, const QByteArray& bearer = {},
                  const RequestHeaders& more = {}) {
        return SimEsiGet(nam, url(path), bearer, more);
    }
    JsonReply get(const char* path) { return get(QLatin1String(path), token); }
    qint64 now() const { return config.now.toSecsSinceEpoch(); }
    // A token for another character of the world.
    QByteArray tokenFor(int characterID, const QString& scopes = AllEsiScopes()) {
        // Switches the character the SSO logs in as, then sets it back to 0 so that later logins
        // get the default character again.
        sim.setSsoCharacter(characterID);
        const QByteArray other = SimLogin(nam, sim, scopes).access;
        sim.setSsoCharacter(0);
        return other;
    }
    // The XML rows of a wallet document: personal key of account 1, or its corporation key.
    void xmlRows(const char* path, const QByteArray& extra, pugi::xml_document* doc,
                 bool corporation = false) {
        // extra is appended to the key's form body as further fields, for example
        // "&rowCount=2500&fromID=...".
        const SimReply reply =
            SimPost(nam, url(QLatin1String(path)), KeyBody(sim.world(), 1, corporation) + extra);
        ASSERT_EQ(reply.status, 200);
        ASSERT_TRUE(LoadXml(*doc, reply.body));
    }

    WorldConfig config;
    EveApiSim sim;
    QNetworkAccessManager nam;
    QByteArray token;
};

}  // namespace

TEST_F(EsiTest, JournalPagesCarryTheXmlJournalsRows) {
    pugi::xml_document xml;
    // rowCount 2500 equals the ESI page size, so the XML rows and page 1 line up one for one.
    xmlRows("/char/WalletJournal.xml.aspx", "&rowCount=2500", &xml);
    const pugi::xpath_node_set xmlRowsPage1 = xml.select_nodes("//rowset/row");

    const JsonReply page1 = get(kJournal);
    ASSERT_EQ(page1.status, 200) << page1.body.constData();
    // 3000 rows at 2500 to a page make two pages.
    EXPECT_EQ(page1.header("X-Pages"), "2");
    EXPECT_TRUE(page1.header("Content-Type").startsWith("application/json"));
    const QJsonArray rows = page1.json().array();
    ASSERT_EQ(rows.size(), 2500);
    ASSERT_EQ(xmlRowsPage1.size(), 2500u);
    int marketRows = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject row = rows.at(i).toObject();
        const pugi::xml_node x = xmlRowsPage1[i].node();
        // ASSERT stops at the first id that differs, because every later row would then be
        // compared with the wrong one.
        ASSERT_EQ(row.value(QLatin1String("id")).toInteger(), x.attribute("refID").as_llong());
        EXPECT_DOUBLE_EQ(row.value(QLatin1String("amount")).toDouble(),
                         x.attribute("amount").as_double());
        EXPECT_DOUBLE_EQ(row.value(QLatin1String("balance")).toDouble(),
                         x.attribute("balance").as_double());
        EXPECT_EQ(row.value(QLatin1String("first_party_id")).toInteger(),
                  x.attribute("ownerID1").as_llong());
        // Rows of XML ref type 2 are market transactions; their argName1 becomes the ESI
        // context_id.
        if (x.attribute("refTypeID").as_int() == 2) {
            ++marketRows;
            EXPECT_EQ(row.value(QLatin1String("ref_type")).toString(), "market_transaction");
            EXPECT_EQ(row.value(QLatin1String("context_id_type")).toString(),
                      "market_transaction_id");
            EXPECT_EQ(row.value(QLatin1String("context_id")).toInteger(),
                      x.attribute("argName1").as_llong());
        }
    }
    EXPECT_GT(marketRows, 0);
    // ESI dates are UTC and end in Z.
    EXPECT_TRUE(rows.at(0).toObject().value(QLatin1String("date")).toString().endsWith('Z'));

    // page 2 holds what the XML walk finds below page 1's last id
    pugi::xml_document older;
    // The XML walk starts below page 1's last id, which is where page 2 has to begin.
    xmlRows("/char/WalletJournal.xml.aspx",
            "&rowCount=2500&fromID=" + QByteArray::number(Ids(rows, "id").last()), &older);
    const JsonReply page2 = get(QLatin1String(kJournal) + QLatin1String("?page=2"), token);
    QList<qint64> xmlIds;
    for (const pugi::xpath_node& row : older.select_nodes("//rowset/row")) {
        xmlIds << row.node().attribute("refID").as_llong();
    }
    EXPECT_EQ(Ids(page2.json().array(), "id"), xmlIds);
    // 3000 - 2500 leaves 500 rows for page 2.
    EXPECT_EQ(xmlIds.size(), 500);
    // A page beyond X-Pages is answered 404.
    EXPECT_EQ(get(QLatin1String(kJournal) + QLatin1String("?page=3"), token).status, 404);

    // a corporation division is accountKey 999 + division
    pugi::xml_document corp;
    // accountKey 1002 is division 3; only the newest row is compared with the XML.
    xmlRows("/corp/WalletJournal.xml.aspx", "&rowCount=2500&accountKey=1002", &corp, true);
    const JsonReply division3 = get("/corporations/98000001/wallets/3/journal");
    ASSERT_EQ(division3.status, 200);
    EXPECT_EQ(Ids(division3.json().array(), "id").first(),
              corp.select_node("//rowset/row").node().attribute("refID").as_llong());
}

TEST_F(EsiTest, TransactionsWalkBackByFromIdInEitherReading) {
    pugi::xml_document xml;
    xmlRows("/char/WalletTransactions.xml.aspx", "&rowCount=2500", &xml);
    const JsonReply first = get("/characters/90000001/wallet/transactions");
    ASSERT_EQ(first.status, 200);
    // Transactions are walked by from_id, not by pages, so no X-Pages header comes back.
    EXPECT_FALSE(first.hasHeader("X-Pages"));
    const QList<qint64> ids = Ids(first.json().array(), "transaction_id");
    ASSERT_EQ(ids.size(), 2500);
    EXPECT_EQ(ids.first(),
              xml.select_node("//rowset/row").node().attribute("transactionID").as_llong());
    const QJsonObject top = first.json().array().at(0).toObject();
    EXPECT_TRUE(top.contains(QLatin1String("is_personal")));
    EXPECT_TRUE(top.contains(QLatin1String("journal_ref_id")));

    struct Reading {
        bool exclusive;
        int rows;
        bool startsAtFromId;
    };
    // 100 of the 2600 rows lie below the first answer: the inclusive reading sends the from_id row
    // again plus those 100, which is 101, while the exclusive one sends only the 100.
    for (const Reading reading : {Reading{false, 101, true}, Reading{true, 100, false}}) {
        sim.setEsiFromIdExclusive(reading.exclusive);
        const JsonReply next = get(
            QStringLiteral("/characters/90000001/wallet/transactions?from_id=%1").arg(ids.last()),
            token);
        const QList<qint64> more = Ids(next.json().array(), "transaction_id");
        ASSERT_EQ(more.size(), reading.rows) << reading.exclusive;
        EXPECT_EQ(more.first() == ids.last(), reading.startsAtFromId);
        // In either reading the walk moves toward older ids.
        EXPECT_LT(more.last(), ids.last());
    }
}

TEST_F(EsiTest, UniverseNamesGiveTheXmlNamesAndRefuseABatchWithAnUnknownId) {
    QHash<qint64, QString> expected;
    pugi::xml_document journal;
    xmlRows("/char/WalletJournal.xml.aspx", "&rowCount=200", &journal);
    // Collects every id named in 200 journal rows and 200 trades; the hash keeps one entry per id,
    // so the request holds no duplicates.
    for (const pugi::xpath_node& node : journal.select_nodes("//rowset/row")) {
        const pugi::xml_node row = node.node();
        expected.insert(row.attribute("ownerID1").as_llong(),
                        QString::fromUtf8(row.attribute("ownerName1").value()));
        expected.insert(row.attribute("ownerID2").as_llong(),
                        QString::fromUtf8(row.attribute("ownerName2").value()));
    }
    pugi::xml_document trades;
    xmlRows("/char/WalletTransactions.xml.aspx", "&rowCount=200", &trades);
    for (const pugi::xpath_node& node : trades.select_nodes("//rowset/row")) {
        const pugi::xml_node row = node.node();
        expected.insert(row.attribute("clientID").as_llong(),
                        QString::fromUtf8(row.attribute("clientName").value()));
        expected.insert(row.attribute("stationID").as_llong(),
                        QString::fromUtf8(row.attribute("stationName").value()));
        expected.insert(row.attribute("typeID").as_llong(),
                        QString::fromUtf8(row.attribute("typeName").value()));
    }
    QJsonArray ids;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        ids.append(it.key());
    }
    // /universe/names takes a POST whose body is a JSON array of ids.
    const auto post = [&](const QJsonArray& body) {
        return SimSend(nam, "POST", url(QStringLiteral("/universe/names")),
                       {{"Content-Type", "application/json"}},
                       QJsonDocument(body).toJson(QJsonDocument::Compact));
    };
    const JsonReply names = post(ids);
    ASSERT_EQ(names.status, 200) << names.body.constData();
    // Names answers carry no ETag.
    EXPECT_FALSE(names.hasHeader("ETag"));
    QSet<QString> categories;
    for (const QJsonValue& value : names.json().array()) {
        const QJsonObject name = value.toObject();
        const qint64 id = name.value(QLatin1String("id")).toInteger();
        EXPECT_EQ(name.value(QLatin1String("name")).toString(), expected.value(id)) << id;
        categories << name.value(QLatin1String("category")).toString();
    }
    // One answer per distinct id sent, with categories covering characters, corporations, stations
    // and types.
    EXPECT_EQ(names.json().array().size(), expected.size());
    EXPECT_TRUE(categories.contains("character") && categories.contains("corporation") &&
                categories.contains("station") && categories.contains("inventory_type"));

    ids.append(91999999);  // the member who left: unknown to the world
    const JsonReply refused = post(ids);
    // A single unknown id refuses the whole batch.
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.json().object().value(QLatin1String("error")).toString(),
              "Ensure all IDs are valid before resolving");
    // A repeated id and an empty array are both refused as bad requests.
    EXPECT_EQ(post(QJsonArray{kCharacter, kCharacter}).status, 400);
    EXPECT_EQ(post(QJsonArray{}).status, 400);
}

TEST_F(EsiTest, SnapshotsGiveCacheHeadersAndAnUnchangedAnswerIs304) {
    struct Case {
        const char* path;
        qint64 lastModified;
        qint64 expires;
        const char* cacheControl;
    };
    // Last-Modified is the clock floored to the route's period and Expires one period on: at 09:30
    // the hourly journal gives 09:00 and 10:00, the daily character route gives midnight and the
    // next midnight, and stations use their own refresh time.
    const qint64 t = now();
    const qint64 stationRefresh =
        QDateTime(QDate(2026, 11, 1), QTime(11, 5), Qt::UTC).toSecsSinceEpoch();
    const Case cases[] = {
        {kJournal, t / 3600 * 3600, t / 3600 * 3600 + 3600, "private"},
        {"/characters/90000001/wallet", t / 120 * 120, t / 120 * 120 + 120, "private"},
        {"/characters/90000001/orders", t / 1200 * 1200, t / 1200 * 1200 + 1200, "private"},
        {"/characters/90000001", t / 86400 * 86400, t / 86400 * 86400 + 86400, "public"},
        {"/universe/stations/60003760", stationRefresh, stationRefresh + 86400, "public"},
        {"/status", t / 30 * 30, t / 30 * 30 + 30, "public"},
    };
    for (const Case& c : cases) {
        const JsonReply reply = get(c.path);
        ASSERT_EQ(reply.status, 200) << c.path;
        EXPECT_EQ(reply.header("Last-Modified"), HttpDate(c.lastModified)) << c.path;
        EXPECT_EQ(reply.header("Expires"), HttpDate(c.expires)) << c.path;
        EXPECT_EQ(reply.header("Cache-Control"), c.cacheControl) << c.path;
        EXPECT_EQ(reply.header("Date"), HttpDate(t)) << "the world's clock dates the answer";
        const QByteArray tag = reply.header("ETag");
        EXPECT_TRUE(tag.size() > 2 && tag.startsWith('"') && tag.endsWith('"')) << c.path;
        // The strong and the weak form of the tag both have to match.
        for (const QByteArray& sent : {tag, "W/" + tag}) {
            const JsonReply again = get(QLatin1String(c.path), token, {{"If-None-Match", sent}});
            EXPECT_EQ(again.status, 304) << c.path;
            EXPECT_TRUE(again.body.isEmpty()) << c.path;
        }
        // A tag that differs gets the full answer again.
        EXPECT_EQ(get(QLatin1String(c.path), token, {{"If-None-Match", "\"other\""}}).status, 200);
    }
    // by date: unchanged since the snapshot, changed since the hour before
    const qint64 hour = t / 3600 * 3600;
    // If-Modified-Since equal to Last-Modified counts as unchanged; one second earlier counts as
    // changed.
    EXPECT_EQ(get(QLatin1String(kJournal), token, {{"If-Modified-Since", HttpDate(hour)}}).status,
              304);
    EXPECT_EQ(
        get(QLatin1String(kJournal), token, {{"If-Modified-Since", HttpDate(hour - 1)}}).status,
        200);
    // the other reading: a 304 leaves the client's Expires as it was
    sim.setEsiNotModifiedRenewsExpires(false);
    const QByteArray tag = get(kJournal).header("ETag");
    const JsonReply bare = get(QLatin1String(kJournal), token, {{"If-None-Match", tag}});
    EXPECT_EQ(bare.status, 304);
    // Under this setting a 304 echoes only the ETag.
    EXPECT_EQ(bare.header("ETag"), tag);
    EXPECT_FALSE(bare.hasHeader("Expires"));
    EXPECT_FALSE(bare.hasHeader("Last-Modified"));
}

TEST_F(EsiTest, CorporationRoutesWantTheirRolesInEitherReadingOfDirector) {
    struct Case {
        const char* name;
        QStringList roles;
        bool directorHoldsEveryRole;
        const char* path;
        int status;
    };
    // directorHoldsEveryRole decides whether Director stands for every role: under the strict
    // setting a director is refused the wallets and still reads the assets, a Trader reads order
    // history but not a journal, and an Accountant reads orders but not assets.
    const Case cases[] = {
        {"director, covering", {"Director"}, true, "/corporations/98000001/wallets", 200},
        {"director, strict", {"Director"}, false, "/corporations/98000001/wallets", 403},
        {"director, strict, assets", {"Director"}, false, "/corporations/98000001/assets", 200},
        {"junior accountant", {"Junior_Accountant"}, false, "/corporations/98000001/wallets", 200},
        {"accountant, orders", {"Accountant"}, false, "/corporations/98000001/orders", 200},
        {"trader, journal", {"Trader"}, true, "/corporations/98000001/wallets/1/journal", 403},
        {"trader, orders history", {"Trader"}, true, "/corporations/98000001/orders/history", 200},
        {"accountant, assets", {"Accountant"}, true, "/corporations/98000001/assets", 403},
        {"no roles", {}, true, "/corporations/98000001/orders", 403},
    };
    for (const Case& c : cases) {
        sim.setEsiCharacterRoles(kCharacter, c.roles);
        sim.setEsiDirectorHoldsEveryRole(c.directorHoldsEveryRole);
        EXPECT_EQ(get(c.path).status, c.status) << c.name;
    }
    // The last case left the character without roles, so its roles answer is an empty array.
    EXPECT_EQ(get("/characters/90000001/roles").json().object().value(QLatin1String("roles")),
              QJsonArray{});
}

TEST_F(EsiTest, TokensMustBeValidForTheCharacterScopeAndRoles) {
    // member belongs to the same corporation and has every scope but no roles; walletOnly was
    // granted only the wallet scope.
    const QByteArray member = tokenFor(kSameCorp);
    const QByteArray walletOnly =
        tokenFor(kCharacter, QStringLiteral("esi-wallet.read_character_wallet.v1"));
    // Each fault spoils a single token exchange, as the next check after them confirms.
    sim.setFault(QStringLiteral("/v2/oauth/token"), Fault::BadSignature());
    const QByteArray broken = SimLogin(nam, sim, AllEsiScopes()).access;
    sim.setFault(QStringLiteral("/v2/oauth/token"), Fault::OtherCharacter());
    const QByteArray someoneElse = SimLogin(nam, sim, AllEsiScopes()).access;
    EXPECT_FALSE(SimLogin(nam, sim, AllEsiScopes()).access.isEmpty()) << "both faults act once";

    struct Case {
        const char* name;
        const char* path;
        QByteArray bearer;
        int status;
    };
    const Case cases[] = {
        {"own wallet", "/characters/90000001/wallet", token, 200},
        {"no token", "/characters/90000001/wallet", {}, 401},
        {"another character's wallet", "/characters/90000002/wallet", token, 403},
        {"broken signature", "/characters/90000001/wallet", broken, 401},
        {"token names another character", "/characters/90000001/wallet", someoneElse, 403},
        {"scope not granted", "/characters/90000001/assets", walletOnly, 403},
        {"director reads the corporation", "/corporations/98000001/wallets", token, 200},
        {"member without roles", "/corporations/98000001/wallets", member, 403},
        {"member without roles, orders", "/corporations/98000001/orders", member, 403},
        {"not a member", "/corporations/98000002/wallets", token, 403},
        {"roles of oneself", "/characters/90000002/roles", member, 200},
    };
    for (const Case& c : cases) {
        const JsonReply reply = get(QLatin1String(c.path), c.bearer);
        EXPECT_EQ(reply.status, c.status) << c.name;
        // Every refusal has to carry a non-empty error message.
        if (c.status >= 400) {
            EXPECT_FALSE(reply.json().object().value(QLatin1String("error")).toString().isEmpty())
                << c.name;
        }
    }

    // a token outlives its lifetime on the simulator's clock only
    sim.setSsoTokenLifetime(60);
    const QByteArray shortLived = SimLogin(nam, sim, AllEsiScopes()).access;
    // Moving the clock exactly the 60-second lifetime is already enough for the short token to be
    // refused, while the fixture's token is still accepted.
    config.now = config.now.addSecs(60);
    sim.setWorld(config);
    EXPECT_EQ(get(QStringLiteral("/characters/90000001/wallet"), shortLived).status, 401);
    EXPECT_EQ(get(QStringLiteral("/characters/90000001/wallet"), token).status, 200);
}

TEST_F(EsiTest, ErrorLimitAnswers420UntilTheWindowEnds) {
    // Three errors within a 60-second window.
    sim.setEsiErrorLimit(3, 60);
    // an error of a grouped route counts without showing the error-limit headers
    const JsonReply grouped = get("/characters/90000002/wallet");
    EXPECT_EQ(grouped.status, 403);
    EXPECT_FALSE(grouped.hasHeader("X-ESI-Error-Limit-Remain"));
    // The grouped 403 used one of the three, so the two 404s leave 1 and then 0.
    for (int remain = 1; remain >= 0; --remain) {
        const JsonReply missing = get("/characters/99999999");
        EXPECT_EQ(missing.status, 404);
        EXPECT_EQ(missing.header("X-ESI-Error-Limit-Remain"), QByteArray::number(remain));
        EXPECT_EQ(missing.header("X-ESI-Error-Limit-Reset"), "60");
    }
    // With nothing remaining, sound routes are answered 420 too, whether grouped or not.
    for (const char* path : {"/characters/90000001", "/characters/90000001/wallet"}) {
        const JsonReply limited = get(path);
        EXPECT_EQ(limited.status, 420) << path;
        EXPECT_TRUE(limited.json()
                        .object()
                        .value(QLatin1String("error"))
                        .toString()
                        .startsWith("This software has exceeded the error limit for ESI"));
    }
    // Moving the clock the window's length restores the full three.
    config.now = config.now.addSecs(60);
    sim.setWorld(config);
    const JsonReply fresh = get("/characters/90000001");
    EXPECT_EQ(fresh.status, 200);
    EXPECT_EQ(fresh.header("X-ESI-Error-Limit-Remain"), "3");
}

TEST_F(EsiTest, RateLimitSpendsTokensByAnswerAndAnswers429WhenSpent) {
    // Five tokens per 900 seconds, shown as 5/15m.
    sim.setEsiRateLimit(QStringLiteral("char-wallet"), 5, 900);
    const JsonReply first = get("/characters/90000001/wallet");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.header("X-Ratelimit-Group"), "char-wallet");
    EXPECT_EQ(first.header("X-Ratelimit-Limit"), "5/15m");
    // A 200 costs 2 tokens: used 2, remaining 3.
    EXPECT_EQ(first.header("X-Ratelimit-Used"), "2");
    EXPECT_EQ(first.header("X-Ratelimit-Remaining"), "3");
    EXPECT_FALSE(first.hasHeader("X-ESI-Error-Limit-Remain"));
    const JsonReply unchanged = get(QStringLiteral("/characters/90000001/wallet"), token,
                                    {{"If-None-Match", first.header("ETag")}});
    EXPECT_EQ(unchanged.status, 304);
    // A 304 costs 1, leaving 2; the next 200 costs 2 and leaves 0.
    EXPECT_EQ(unchanged.header("X-Ratelimit-Used"), "1");
    EXPECT_EQ(unchanged.header("X-Ratelimit-Remaining"), "2");
    EXPECT_EQ(get("/characters/90000001/wallet").header("X-Ratelimit-Remaining"), "0");
    const JsonReply over = get("/characters/90000001/wallet/journal");
    // The journal belongs to the same spent group, so it is refused, and Retry-After gives the
    // window.
    EXPECT_EQ(over.status, 429);
    EXPECT_EQ(over.header("Retry-After"), "900");
    // another character has a bucket of its own
    EXPECT_EQ(get(QStringLiteral("/characters/90000002/wallet"), tokenFor(kSameCorp)).status, 200);
}

TEST_F(EsiTest, FaultsAnswerAsEsiDoes) {
    struct Case {
        const char* fault;
        int status;
        const char* header;
        const char* value;
        const char* errorStart;
    };
    const Case cases[] = {
        {"/status=esi420", 420, nullptr, nullptr, "This software has exceeded"},
        {"/status=ratelimit:7", 429, "Retry-After", "7", ""},
        {"/status=downtime", 503, nullptr, nullptr,
         "The datasource tranquility is temporarily unavailable"},
        {"/status=status:504", 504, nullptr, nullptr, "Timeout"},
    };
    for (const Case& c : cases) {
        QString path;
        Fault fault;
        QString error;
        // The fault text is "path=spec"; times(1) makes it act on one request, so the next /status
        // has to be 200 again.
        ASSERT_TRUE(Fault::Parse(QLatin1String(c.fault), &path, &fault, &error)) << c.fault;
        sim.setFault(path, fault.times(1));
        const JsonReply reply = get("/status");
        EXPECT_EQ(reply.status, c.status) << c.fault;
        if (c.header != nullptr) {
            EXPECT_EQ(reply.header(c.header), c.value) << c.fault;
        }
        // An empty errorStart matches any error text.
        EXPECT_TRUE(reply.json()
                        .object()
                        .value(QLatin1String("error"))
                        .toString()
                        .startsWith(QLatin1String(c.errorStart)))
            << c.fault << " " << reply.body.constData();
        EXPECT_EQ(get("/status").status, 200) << c.fault;
    }
}

// A newer snapshot adds rows on top and keeps the others exactly as they were (their dates
// too, which with the id are a journal row's identity): a walk started again on it meets the
// rows it has already seen unchanged.
TEST_F(EsiTest, PageChangeServesLaterPagesFromANewerSnapshot) {
    // With PageChange, page 1 comes from the current snapshot and later pages come from a newer
    // one.
    sim.setFault(QLatin1String(kJournal), Fault::PageChange());
    const JsonReply page1 = get(kJournal);
    const JsonReply page2 = get(QLatin1String(kJournal) + QLatin1String("?page=2"), token);
    ASSERT_EQ(page1.status, 200);
    ASSERT_EQ(page2.status, 200);
    EXPECT_NE(page1.header("Last-Modified"), page2.header("Last-Modified"));
    // five new rows on top push page 1's last five onto page 2
    const QList<qint64> ids1 = Ids(page1.json().array(), "id");
    const QList<qint64> ids2 = Ids(page2.json().array(), "id");
    // Page 2 of the newer snapshot begins with the five rows that ended page 1.
    EXPECT_EQ(ids2.mid(0, 5), ids1.mid(ids1.size() - 5));
    // a walk started again stays on the newer snapshot
    const JsonReply restart = get(kJournal);
    EXPECT_EQ(restart.header("Last-Modified"), page2.header("Last-Modified"));
    const QList<qint64> restartIds = Ids(restart.json().array(), "id");
    ASSERT_EQ(restartIds.size(), ids1.size());
    EXPECT_GT(restartIds.first(), ids1.first());
    // The restarted page 1 is the five new rows followed by the old page 1 without its last five.
    EXPECT_EQ(restartIds.mid(5), ids1.mid(0, ids1.size() - 5));
    const JsonReply restart2 = get(QLatin1String(kJournal) + QLatin1String("?page=2"), token);
    EXPECT_EQ(restart2.header("Last-Modified"), page2.header("Last-Modified"));
    // No id came back with different content in any of the four answers.
    EXPECT_EQ(RowsBeyondTheirIds({page1.json().array(), page2.json().array(),
                                  restart.json().array(), restart2.json().array()},
                                 "id"),
              0);

    // a walk by from_id: its first call is page 1
    const QString trades = QStringLiteral("/characters/90000001/wallet/transactions");
    sim.setFault(trades, Fault::PageChange());
    const JsonReply newest = get(trades, token);
    const qint64 oldest = Ids(newest.json().array(), "transaction_id").last();
    const JsonReply older = get(trades + QStringLiteral("?from_id=%1").arg(oldest), token);
    EXPECT_NE(newest.header("Last-Modified"), older.header("Last-Modified"));
    // The older answer begins at the from_id it was asked for.
    EXPECT_EQ(Ids(older.json().array(), "transaction_id").first(), oldest);
    const JsonReply newestAgain = get(trades, token);
    EXPECT_EQ(newestAgain.header("Last-Modified"), older.header("Last-Modified"));
    EXPECT_EQ(RowsBeyondTheirIds(
                  {newest.json().array(), older.json().array(), newestAgain.json().array()},
                  "transaction_id"),
              0);
}

TEST_F(EsiTest, OrdersAssetsRolesAndStructuresFollowTheWorld) {
    pugi::xml_document xmlOrders;
    xmlRows("/char/MarketOrders.xml.aspx", "", &xmlOrders);
    QSet<qint64> open;
    QSet<qint64> ended;
    for (const pugi::xpath_node& node : xmlOrders.select_nodes("//rowset/row")) {
        const int state = node.node().attribute("orderState").as_int();
        const qint64 id = node.node().attribute("orderID").as_llong();
        // orderState 0 counts as open and states 2 and 3 as ended; any other state is expected in
        // neither list.
        if (state == 0) {
            open << id;
        } else if (state == 2 || state == 3) {
            ended << id;
        }
    }
    const QList<qint64> openIds =
        Ids(get("/characters/90000001/orders").json().array(), "order_id");
    EXPECT_EQ(QSet<qint64>(openIds.begin(), openIds.end()), open);
    const JsonReply history = get("/characters/90000001/orders/history");
    EXPECT_EQ(history.header("X-Pages"), "1");
    const QList<qint64> endedIds = Ids(history.json().array(), "order_id");
    EXPECT_EQ(QSet<qint64>(endedIds.begin(), endedIds.end()), ended);
    for (const QJsonValue& value : get("/corporations/98000001/orders").json().array()) {
        const QJsonObject order = value.toObject();
        // Every corporation order names one of the seven wallet divisions and its issuer.
        EXPECT_GE(order.value(QLatin1String("wallet_division")).toInt(), 1);
        EXPECT_LE(order.value(QLatin1String("wallet_division")).toInt(), 7);
        EXPECT_TRUE(order.contains(QLatin1String("issued_by")));
    }

    pugi::xml_document xmlAssets;
    xmlRows("/char/AssetList.xml.aspx", "", &xmlAssets);
    // //row also counts rows nested inside containers, matching ESI's flat list of items.
    const size_t xmlItems = xmlAssets.select_nodes("//row").size();
    const JsonReply assets = get("/characters/90000001/assets");
    ASSERT_EQ(assets.status, 200);
    const QJsonArray items = assets.json().array();
    EXPECT_EQ(static_cast<size_t>(items.size()), xmlItems);
    const QList<qint64> itemIds = Ids(items, "item_id");
    int offices = 0;
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        const QString type = item.value(QLatin1String("location_type")).toString();
        const qint64 location = item.value(QLatin1String("location_id")).toInteger();
        // An item located in another item has to point at an item of the same list.
        if (type == QLatin1String("item")) {
            EXPECT_TRUE(itemIds.contains(location)) << location;
        }
        // Items of type 27 are filed as OfficeFolder at a station with a location id below
        // 66000000, and at least one of them has to exist.
        if (item.value(QLatin1String("type_id")).toInt() == 27) {
            ++offices;
            EXPECT_EQ(item.value(QLatin1String("location_flag")).toString(), "OfficeFolder");
            EXPECT_EQ(type, "station");
            EXPECT_LT(location, 66000000);
        }
    }
    EXPECT_GT(offices, 0);

    // The fixture's character holds these three roles, in this order.
    EXPECT_EQ(
        get("/characters/90000001/roles").json().object().value(QLatin1String("roles")).toArray(),
        (QJsonArray{"Director", "Accountant", "Trader"}));
    EXPECT_EQ(get("/universe/structures/1035466617946").status, 200);  // public
    EXPECT_EQ(get("/universe/structures/1035466617947").status, 200);  // its owner's member
    // A structure that is neither public nor its owner's is refused with "Forbidden".
    const JsonReply barred = get("/universe/structures/1035466617948");
    EXPECT_EQ(barred.status, 403);
    EXPECT_EQ(barred.json().object().value(QLatin1String("error")).toString(), "Forbidden");
    // The corporation has seven wallet divisions.
    EXPECT_EQ(get("/corporations/98000001/wallets").json().array().size(), 7);
}

TEST_F(EsiTest, RegionOrdersAreTheMarketdataOrdersOfThatRegion) {
    // For each type, the marketdata XML's orders are grouped by region, and each region's ESI
    // orders have to be exactly that set.
    for (const int typeID : {34, 587, 24698}) {
        const SimReply xml = SimGet(
            nam, url(QStringLiteral("/api/item_orders2.xml?type_ids=%1&buysell=a").arg(typeID)));
        pugi::xml_document doc;
        ASSERT_TRUE(LoadXml(doc, xml.body));
        QHash<int, QSet<qint64>> byRegion;
        for (const pugi::xpath_node& node : doc.select_nodes("//rowset/row")) {
            byRegion[node.node().attribute("regionID").as_int()]
                << node.node().attribute("orderID").as_llong();
        }
        for (auto it = byRegion.cbegin(); it != byRegion.cend(); ++it) {
            const JsonReply esi = get(QStringLiteral("/markets/%1/orders?order_type=all&type_id=%2")
                                          .arg(it.key())
                                          .arg(typeID));
            ASSERT_EQ(esi.status, 200);
            EXPECT_EQ(esi.header("Cache-Control"), "public");
            EXPECT_EQ(esi.header("X-Ratelimit-Group"), "market-order");
            const QList<qint64> ids = Ids(esi.json().array(), "order_id");
            EXPECT_EQ(QSet<qint64>(ids.begin(), ids.end()), it.value()) << typeID;
        }
    }
    // order_type is required; each region has a single page, so page 2 is answered 404.
    EXPECT_EQ(get("/markets/10000002/orders").status, 400) << "order_type is required";
    EXPECT_EQ(get("/markets/10000002/orders?order_type=all&page=2").status, 404);
    const JsonReply prices = get("/markets/prices");
    ASSERT_EQ(prices.status, 200);
    EXPECT_FALSE(prices.json().array().isEmpty());
}
