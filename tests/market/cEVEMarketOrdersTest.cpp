// Market orders and their alerts: downloads from the local EVE API simulator into a real
// database, the owner's replacement, the issue limit, alerts for orders without volume left.
#include <gtest/gtest.h>

#include "MarketFixture.h"
#include "app/RunState.h"
#include "market/cEVEMarketOrders.h"

namespace {

// Paths the simulator serves the character and corporation order documents under.
const QString kCharPath = QStringLiteral("/char/MarketOrders.xml.aspx");
const QString kCorpPath = QStringLiteral("/corp/MarketOrders.xml.aspx");

// The fields a test varies. row() fixes the other attributes, and issued stays as the text a test
// gives it.
struct Order {
    qint64 orderID = 987654;
    QString issued;  // API text
    int volRemaining = 10;
    int orderState = 0;
    int typeID = 34;
    int charID = 90000001;
    int duration = 90;
};

// Builds one orders row: station 60003760, volEntered 20, price 5.25, escrow 0.00, bid 0, with the
// Order's own fields filled in.
QString row(const Order& o) {
    return QStringLiteral(
               "<row orderID=\"%1\" charID=\"%2\" stationID=\"60003760\" volEntered=\"20\" "
               "volRemaining=\"%3\" minVolume=\"1\" orderState=\"%4\" typeID=\"%5\" "
               "range=\"32767\" accountKey=\"1000\" duration=\"%6\" escrow=\"0.00\" "
               "price=\"5.25\" bid=\"0\" issued=\"%7\" />")
        .arg(o.orderID)
        .arg(o.charID)
        .arg(o.volRemaining)
        .arg(o.orderState)
        .arg(o.typeID)
        .arg(o.duration)
        .arg(o.issued);
}

class cEVEMarketOrdersTest : public MarketTest {
protected:
    // Adds one station and type 34 with group 18 and market group 1857, the values the
    // derived-column test reads back.
    void SetUp() override {
        MarketTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        addStation(60003760, 30000142, 10000002);
        addType(34, 18, 1857);
    }
    QStringList rows(const QList<Order>& orders) {
        QStringList out;
        for (const Order& o : orders) {
            out << row(o);
        }
        return out;
    }
    void serve(const QString& path, const QList<Order>& orders) {
        sim.setDocument(path, document(QStringLiteral("orders"), rows(orders)));
    }
    // Past the time the documents are cached for, so the next call fetches again.
    void expireCache() { clock->advanceSeconds(2 * 86400); }
    bool downloadChar(cEVEMarketOrders& mos, int index = 0) {
        return mos.GetMarketOrdersCharXML(key(), character(index));
    }
    bool downloadCorp(cEVEMarketOrders& mos, int index = 0) {
        return mos.GetMarketOrdersCorpXML(key(), character(index));
    }
    // The first row's value of the column; the default condition 1 = 1 matches every row.
    QString orders(const QString& column, const QString& where = QStringLiteral("1 = 1")) {
        return value(QStringLiteral("SELECT ") + column +
                     QStringLiteral(" FROM twnav_tMarketOrders WHERE ") + where);
    }
    QString alert(const QString& column) {
        return value(QStringLiteral("SELECT ") + column +
                     QStringLiteral(" FROM twnav_tMarketAlert"));
    }
};

TEST_P(cEVEMarketOrdersTest, OrderIsStoredWithItsDerivedColumns) {
    Order o;
    o.issued = QStringLiteral("2011-03-01 10:00:00");
    serve(kCharPath, {o});
    cEVEMarketOrders mos;
    QList<QPair<int, int>> events;
    mos.setMOCountHandler([&](int t, int v) { events.append({t, v}); });
    ASSERT_TRUE(downloadChar(mos)) << logText().toStdString();

    EXPECT_EQ(count(QStringLiteral("twnav_tMarketOrders")), 1);
    // DateValidThru is issued plus duration: 2011-03-01 10:00 plus 90 days is 2011-05-30 10:00 (30
    // days to the end of March, 30 in April, 30 into May).
    EXPECT_EQ(orders(QStringLiteral("DateValidThru")), QStringLiteral("2011-05-30 10:00:00"));
    // orderIDUnique joins the issue time's digits, 20110301100000, with the orderID 987654.
    EXPECT_EQ(orders(QStringLiteral("orderIDUnique")), QStringLiteral("20110301100000987654"));
    EXPECT_EQ(orders(QStringLiteral("solarSystemID")), QStringLiteral("30000142"));
    EXPECT_EQ(orders(QStringLiteral("regionID")), QStringLiteral("10000002"));
    EXPECT_EQ(orders(QStringLiteral("groupID")), QStringLiteral("18"));
    EXPECT_EQ(orders(QStringLiteral("marketGroupID")), QStringLiteral("1857"));
    EXPECT_EQ(orders(QStringLiteral("characterName")), character().EVECharName());
    EXPECT_EQ(orders(QStringLiteral("HexID")), character().HexID());
    EXPECT_EQ(orders(QStringLiteral("CharOrCorp")), QStringLiteral("1"));
    EXPECT_EQ(count(QStringLiteral("twnav_tMarketAlert")), 0);  // volume left: no alert
    // The handler first gets (0, 0), then (1, n) for each walked row; with one row that is (1, 1).
    EXPECT_EQ(events, (QList<QPair<int, int>>{{0, 0}, {1, 1}}));
    EXPECT_EQ(sim.lastRequest().param(u"characterID"), QString::number(character().EVEcharID()));
}

TEST_P(cEVEMarketOrdersTest, OrderIssuedMoreThanNinetyDaysAgoIsNotStoredButCounted) {
    Order old;
    old.orderID = 1;
    // 91 days back is past the 90-day limit and 89 is inside it. Both rows are walked (2), but
    // only order 2 is stored.
    old.issued = apiTime(-91);
    Order recent;
    recent.orderID = 2;
    recent.issued = apiTime(-89);
    serve(kCharPath, {old, recent});
    cEVEMarketOrders mos;
    int walked = 0;
    mos.setMOCountHandler([&](int t, int v) { walked = t == 1 ? v : walked; });
    ASSERT_TRUE(downloadChar(mos));
    EXPECT_EQ(walked, 2);
    EXPECT_EQ(orders(QStringLiteral("orderID")), QStringLiteral("2"));
    EXPECT_EQ(count(QStringLiteral("twnav_tMarketOrders")), 1);
}

TEST_P(cEVEMarketOrdersTest, ActiveOnlySettingChoosesTheRowsLookedAt) {
    struct Case {
        const char* activeOnly;
        qint64 stored;
        int walked;
    };
    // With MOImportActiveOnly 0, all six states are walked and states 0 to 3 are stored. With 1, a
    // single row is walked and stored. Neither case stores state 4 or 5.
    for (const Case& c : {Case{"0", 4, 6}, Case{"1", 1, 1}}) {
        SCOPED_TRACE(c.activeOnly);
        exec(QStringLiteral("DELETE FROM twnav_tMarketOrders"));
        // Clearing the orders and the document cache lets each case fetch afresh into an empty
        // table; startApplication then restarts with the setting.
        exec(QStringLiteral("DELETE FROM twnav_tXMLCache"));
        startApplication({{QStringLiteral("WalletOptions/MOImportActiveOnly"),
                           QString::fromLatin1(c.activeOnly)}});
        QList<Order> list;
        for (int state = 0; state < 6; ++state) {
            Order o;
            o.orderID = 100 + state;
            o.orderState = state;
            o.issued = apiTime(-1);
            list << o;
        }
        serve(kCharPath, list);
        cEVEMarketOrders mos;
        int walked = 0;
        mos.setMOCountHandler([&](int t, int v) { walked = t == 1 ? v : walked; });
        ASSERT_TRUE(downloadChar(mos));
        EXPECT_EQ(count(QStringLiteral("twnav_tMarketOrders")), c.stored);
        EXPECT_EQ(count(QStringLiteral("twnav_tMarketOrders"), QStringLiteral("orderState >= 4")),
                  0);
        EXPECT_EQ(walked, c.walked);
    }
}

TEST_P(cEVEMarketOrdersTest, FinishedOrderGetsAnAlertThatKeepsItsAcknowledgment) {
    Order o;
    o.issued = apiTime(-1);
    // No volume left, so the download raises an alert. For a character order the alert has
    // EVECorpID 0 and IDOrder set to the order's row ID.
    o.volRemaining = 0;
    serve(kCharPath, {o});
    {
        cEVEMarketOrders mos;
        ASSERT_TRUE(downloadChar(mos));
    }
    ASSERT_EQ(count(QStringLiteral("twnav_tMarketAlert")), 1);
    EXPECT_EQ(alert(QStringLiteral("IsACK")), QStringLiteral("0"));
    EXPECT_EQ(alert(QStringLiteral("EVECorpID")), QStringLiteral("0"));
    EXPECT_EQ(alert(QStringLiteral("IDOrder")), orders(QStringLiteral("ID")));
    // Acknowledges the alert by hand, so the test can see whether the replacement keeps it.
    exec(QStringLiteral("UPDATE twnav_tMarketAlert SET IsACK = 1"));

    // A fresh copy of the document replaces the order; the alert follows its new row.
    expireCache();
    serve(kCharPath, {o});
    {
        cEVEMarketOrders mos;
        ASSERT_TRUE(downloadChar(mos));
    }
    // After the replacement there is still one alert, still acknowledged, now linked to the
    // order's new row ID.
    EXPECT_EQ(count(QStringLiteral("twnav_tMarketAlert")), 1);
    EXPECT_EQ(alert(QStringLiteral("IsACK")), QStringLiteral("1"));
    EXPECT_EQ(alert(QStringLiteral("IDOrder")), orders(QStringLiteral("ID")));
}

TEST_P(cEVEMarketOrdersTest, CorporationOrderUpdatesThePersonalRowAndSharesItsAlert) {
    Order o;
    o.issued = apiTime(-2);
    o.volRemaining = 0;
    serve(kCharPath, {o});
    Order member = o;
    // This charID is absent from the member list, so the corporation row has no name for it.
    member.charID = 91999999;  // not a stored member
    serve(kCorpPath, {member});
    cEVEMarketOrders mos;
    ASSERT_TRUE(downloadChar(mos));
    // Same orderID as the personal row: the corporation download updates that row instead of
    // adding one.
    ASSERT_TRUE(downloadCorp(mos));

    // The order id is known: no second row, and the row now belongs to the corporation.
    EXPECT_EQ(count(QStringLiteral("twnav_tMarketOrders")), 1);
    EXPECT_EQ(orders(QStringLiteral("CharOrCorp")), QStringLiteral("2"));
    // An unknown member is stored as "n/a", but its charID is kept.
    EXPECT_EQ(orders(QStringLiteral("characterName")), QStringLiteral("n/a"));
    EXPECT_EQ(orders(QStringLiteral("characterID")), QStringLiteral("91999999"));
    EXPECT_EQ(count(QStringLiteral("twnav_tMarketAlert")), 1);
    EXPECT_EQ(alert(QStringLiteral("CharOrCorp")), QStringLiteral("2"));
    EXPECT_EQ(alert(QStringLiteral("EVECharacterName")), QStringLiteral("n/a"));
    // The corporation request sends no characterID and uses the key's corporation id.
    EXPECT_TRUE(sim.lastRequest().param(u"characterID").isEmpty());
    EXPECT_EQ(sim.lastRequest().param(u"keyID"), QString::number(key().KeyIDCorp()));
}

TEST_P(cEVEMarketOrdersTest, CorporationOrderNamesAStoredMember) {
    // This member row maps character 90000002 to a name and to account 7, which the order then
    // takes.
    exec(
        QStringLiteral("INSERT INTO twnav_tCorpMemberList (characterID, characterName, corpID, "
                       "corpName, EVEUserID, EVECharacterID, roles, grantableRoles, "
                       "DateImported) VALUES (90000002, 'Member Two', 98000001, 'Corp', 7, "
                       "90000001, 0, 0, '2011-03-01 00:00:00')"));
    Order o;
    o.issued = apiTime(-2);
    o.charID = 90000002;
    serve(kCorpPath, {o});
    cEVEMarketOrders mos;
    ASSERT_TRUE(downloadCorp(mos));
    EXPECT_EQ(orders(QStringLiteral("characterName")), QStringLiteral("Member Two"));
    EXPECT_EQ(orders(QStringLiteral("EVEUserID")), QStringLiteral("7"));
}

TEST_P(cEVEMarketOrdersTest, UnknownTypeGetsNoGroupRatherThanThePreviousRows) {
    Order known;
    known.orderID = 1;
    known.issued = apiTime(-1);
    Order unknown = known;
    unknown.orderID = 2;
    // Type 999999 is not in the static data. It gets -1 for both groups, not the 18 and 1857 of
    // the row before it.
    unknown.typeID = 999999;
    serve(kCharPath, {known, unknown});
    cEVEMarketOrders mos;
    ASSERT_TRUE(downloadChar(mos));
    EXPECT_EQ(orders(QStringLiteral("groupID"), QStringLiteral("orderID = 2")),
              QStringLiteral("-1"));
    EXPECT_EQ(orders(QStringLiteral("marketGroupID"), QStringLiteral("orderID = 2")),
              QStringLiteral("-1"));
    EXPECT_EQ(orders(QStringLiteral("groupID"), QStringLiteral("orderID = 1")),
              QStringLiteral("18"));
}

TEST_P(cEVEMarketOrdersTest, SecondCallWithinTheCacheTimeKeepsTheOrders) {
    Order o;
    o.issued = apiTime(-1);
    serve(kCharPath, {o});
    cEVEMarketOrders mos;
    ASSERT_TRUE(downloadChar(mos));
    exec(QStringLiteral("UPDATE twnav_tMarketOrders SET price = 1"));
    // Inside the cache time the second call makes no request, so the hand-set price 1 survives;
    // the test also expects ParsePending to be true.
    ASSERT_TRUE(downloadChar(mos));
    EXPECT_EQ(sim.requestCount(kCharPath), 1);
    EXPECT_EQ(count(QStringLiteral("twnav_tMarketOrders"), QStringLiteral("price = 1")), 1);
    EXPECT_TRUE(mos.ParsePending());
}

TEST_P(cEVEMarketOrdersTest, BadDocumentLeavesTheOwnersOrdersAsTheyWere) {
    Order o;
    o.issued = apiTime(-1);
    serve(kCharPath, {o});
    {
        cEVEMarketOrders mos;
        ASSERT_TRUE(downloadChar(mos));
    }
    const QByteArray noRowset =
        QStringLiteral(
            "<?xml version='1.0'?><eveapi version=\"2\"><currentTime>%1"
            "</currentTime><result /><cachedUntil>%2</cachedUntil></eveapi>")
            .arg(apiTime(), apiTime(1))
            .toUtf8();
    // Neither text that is not XML nor a document without a rowset may delete the one stored
    // order.
    for (const QByteArray& bad : {QByteArray("this is not XML <"), noRowset}) {
        SCOPED_TRACE(bad.left(30).toStdString());
        expireCache();
        sim.setDocument(kCharPath, bad);
        cEVEMarketOrders mos;
        downloadChar(mos);
        EXPECT_EQ(count(QStringLiteral("twnav_tMarketOrders")), 1);
    }
    // A row whose issue time is no date ends the import: the delete goes back with it.
    expireCache();
    Order broken = o;
    broken.orderID = 5;
    // Text that is no date fails the import: the call returns false, order 987654 comes back, and
    // no transaction is left open.
    broken.issued = QStringLiteral("yesterday");
    serve(kCharPath, {broken});
    cEVEMarketOrders mos;
    EXPECT_FALSE(downloadChar(mos));
    EXPECT_EQ(orders(QStringLiteral("orderID")), QStringLiteral("987654"));
    EXPECT_FALSE(appDB().InTransaction());
}

// A number no column holds fails the import as an unreadable row does: the owner's orders stay
// as they were. The order id at the top of the range, whose whole form the known-order test asks
// for, is beyond it too (it overflowed a multiplication before).
TEST_P(cEVEMarketOrdersTest, ANumberNoColumnHoldsLeavesTheOwnersOrdersAsTheyWere) {
    Order o;
    o.issued = apiTime(-1);
    serve(kCharPath, {o});
    {
        cEVEMarketOrders mos;
        ASSERT_TRUE(downloadChar(mos));
    }
    struct Case {
        const char* from;
        const char* to;
        const char* failure;
    };
    // 922337203685477.5807 times 10000 is 2^63 − 1, and the escrow case is one unit past it; 1e400
    // and −1e400 are beyond the range of a double. NaN is expected to log type mismatch 13, and
    // every other case overflow 6.
    const Case cases[] = {
        {"orderID=\"5\"", "orderID=\"922337203685477.5807\"", "6, Foxfetch, Overflow"},
        {"orderID=\"5\"", "orderID=\"1e400\"", "6, Foxfetch, Overflow"},
        {"price=\"5.25\"", "price=\"1e400\"", "6, Foxfetch, Overflow"},
        {"price=\"5.25\"", "price=\"-1e400\"", "6, Foxfetch, Overflow"},
        {"price=\"5.25\"", "price=\"NaN\"", "13, Foxfetch, Type mismatch"},
        {"escrow=\"0.00\"", "escrow=\"Infinity\"", "6, Foxfetch, Overflow"},
        {"escrow=\"0.00\"", "escrow=\"922337203685477.5808\"", "6, Foxfetch, Overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        expireCache();
        Order other = o;
        other.orderID = 5;
        QString hostile = row(other);
        ASSERT_TRUE(hostile.contains(QLatin1String(c.from)));
        hostile.replace(QLatin1String(c.from), QLatin1String(c.to));
        Order after = o;
        after.orderID = 6;
        // A valid order 6 follows the bad row; it must not be stored either, since the whole
        // import fails.
        sim.setDocument(kCharPath, document(QStringLiteral("orders"), {hostile, row(after)}));
        cEVEMarketOrders mos;
        EXPECT_FALSE(downloadChar(mos));
        EXPECT_EQ(count(QStringLiteral("twnav_tMarketOrders")), 1);
        EXPECT_EQ(orders(QStringLiteral("orderID")), QStringLiteral("987654"));
        EXPECT_FALSE(appDB().InTransaction());
        EXPECT_TRUE(logText().contains(QLatin1String(c.failure))) << logText().toStdString();
    }
}

TEST_P(cEVEMarketOrdersTest, StopOrRefusedCommitKeepsTheOldOrdersWholeAndTheListIsFetchedAgain) {
    Order old;
    old.orderID = 1;
    old.issued = apiTime(-1);
    serve(kCharPath, {old});
    {
        cEVEMarketOrders mos;
        ASSERT_TRUE(downloadChar(mos));
    }
    struct Case {
        const char* name;
        bool stop;    // a stop request at the 40th of 80 orders
        bool result;  // of the interrupted download
    };
    const Case cases[] = {{"a stop during the walk", true, true},
                          {"a commit the database refuses", false, false}};
    // Gives the row count and the smallest orderID, as in "1:1", so both a partial and a whole
    // replacement change the text.
    const auto stored = [this] {
        return QString::number(count(QStringLiteral("twnav_tMarketOrders"))) + u':' +
               value(QStringLiteral("SELECT MIN(orderID) FROM twnav_tMarketOrders"));
    };
    int requests = 1;
    qint64 firstID = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = stored();
        QList<Order> list;
        for (int i = 0; i < 80; ++i) {
            Order o = old;
            o.orderID = firstID + i;
            list << o;
        }
        firstID += 1000;
        expireCache();
        serve(kCharPath, list);
        if (!c.stop) {
            ASSERT_EQ(RefuseCommitsAfterInsert(appDB(), QStringLiteral("twnav_tMarketOrders")),
                      QString());
        }
        {
            cEVEMarketOrders mos;
            mos.setMOCountHandler([&c](int eType, int lValue) {
                if (c.stop && eType == 1 && lValue == 40) {
                    // A Pause request at the 40th walked order. The download returns true, but the
                    // old order stays.
                    RunState.Request = RunStateRecord::Pause;
                }
            });
            EXPECT_EQ(downloadChar(mos), c.result);
        }
        // Reset, and commits allowed again, before the re-fetch, which would otherwise stop or
        // fail as well.
        RunState.Request = RunStateRecord::Run;
        if (!c.stop) {
            ASSERT_EQ(AllowCommits(appDB(), QStringLiteral("twnav_tMarketOrders")), QString());
        }
        EXPECT_EQ(stored(), before);

        // The document is not cached as imported: the next call fetches and stores it whole.
        cEVEMarketOrders again;
        ASSERT_TRUE(downloadChar(again)) << logText().toStdString();
        requests += 2;
        EXPECT_EQ(sim.requestCount(kCharPath), requests);
        // All 80 orders replace the old one.
        EXPECT_EQ(count(QStringLiteral("twnav_tMarketOrders")), 80);
    }
}

TEST_P(cEVEMarketOrdersTest, NewDocumentReplacesOnlyItsOwnersOrders) {
    Order mine;
    mine.orderID = 1;
    mine.issued = apiTime(-1);
    serve(kCharPath, {mine});
    cEVEMarketOrders mos;
    // Order 1 is stored for the second character; orders 2 and then 3 follow for the first. Order
    // 3 replaces 2, and the second character's row stays, so two rows remain.
    ASSERT_TRUE(downloadChar(mos, 1));  // the second character's orders
    expireCache();
    Order next = mine;
    next.orderID = 2;
    serve(kCharPath, {next});
    ASSERT_TRUE(downloadChar(mos, 0));
    expireCache();
    Order replaced = mine;
    replaced.orderID = 3;
    serve(kCharPath, {replaced});
    ASSERT_TRUE(downloadChar(mos, 0));
    EXPECT_EQ(count(QStringLiteral("twnav_tMarketOrders")), 2);
    EXPECT_EQ(orders(QStringLiteral("orderID"),
                     QStringLiteral("characterID = %1").arg(character(0).EVEcharID())),
              QStringLiteral("3"));
}

TEST_P(cEVEMarketOrdersTest, PurgeRemovesOrdersExpiredBeforeTheDate) {
    Order o1;
    o1.orderID = 1;
    o1.issued = QStringLiteral("2011-03-01 10:00:00");
    o1.duration = 1;
    Order o2 = o1;
    o2.orderID = 2;
    o2.duration = 30;
    serve(kCharPath, {o1, o2});
    cEVEMarketOrders mos;
    ASSERT_TRUE(downloadChar(mos));
    // o1 is valid until 2011-03-02, before the date, so it is purged; o2 runs to 2011-03-31 and is
    // kept.
    mos.DeleteMOByDateValidThru(QDateTime(QDate(2011, 3, 10), QTime(0, 0)));
    EXPECT_EQ(orders(QStringLiteral("orderID")), QStringLiteral("2"));
    EXPECT_EQ(count(QStringLiteral("twnav_tMarketOrders")), 1);
}

// A purge the database refuses and a purge without a connection each leave one line (105) with
// the failure's own number.
TEST_P(cEVEMarketOrdersTest, PurgeFailuresAreLoggedOnceWithTheirNumber) {
    cEVEMarketOrders mos;
    // Renaming the table makes the purge fail. It is renamed back before the checks, so a failed
    // check leaves the table in place.
    ASSERT_TRUE(appDB().ExecuteNative(
        QStringLiteral("ALTER TABLE twnav_tMarketOrders RENAME TO twnav_tMarketOrdersAway")));
    qsizetype before = logText().size();
    mos.DeleteMOByDateValidThru(QDateTime(QDate(2011, 3, 10), QTime(0, 0)));
    QString written = logText().mid(before);
    ASSERT_TRUE(appDB().ExecuteNative(
        QStringLiteral("ALTER TABLE twnav_tMarketOrdersAway RENAME TO twnav_tMarketOrders")));
    // Exactly one event 105 with one description, and no error number 0.
    EXPECT_EQ(written.count(u"EventID  : 105"_qs), 1) << written.toStdString();
    EXPECT_EQ(written.count(u", Dexcription: "_qs), 1) << written.toStdString();
    EXPECT_FALSE(written.contains(u"Error: 0, "_qs)) << written.toStdString();

    // With the connection closed, the purge is expected to log error 3704. The connection is
    // reopened with the test database's connection string before the checks.
    appDB().Close();
    before = logText().size();
    mos.DeleteMOByDateValidThru(QDateTime(QDate(2011, 3, 10), QTime(0, 0)));
    written = logText().mid(before);
    ASSERT_TRUE(appDB().Open(database().connectionString()));
    EXPECT_EQ(written.count(u"EventID  : 105"_qs), 1) << written.toStdString();
    EXPECT_TRUE(
        written.contains(u"Error: 3704, Dexcription: The database connection is not open."_qs))
        << written.toStdString();
}

TEST_P(cEVEMarketOrdersTest, LongListWithSomeOrdersStoredUpdatesThoseAndInsertsTheRestOnce) {
    // Every third of 450 orders is already stored as the character's; the corporation's list
    // holds all of them, order 7 twice (its second row wins), and two finished orders, one
    // stored and one new. The list is longer than one look-up of stored orders asks for.
    constexpr int kOrders = 450;
    QList<Order> personal;
    QList<Order> corporate;
    for (int id = 1; id <= kOrders; ++id) {
        Order o;
        o.orderID = id;
        o.issued = apiTime(-1);
        o.charID = 91999999;  // not a stored member
        // Orders 4 and 6 have no volume left; 6 is a multiple of 3 and so already stored, while 4
        // is new.
        o.volRemaining = id == 4 || id == 6 ? 0 : 10;
        if (id % 3 == 0) {
            personal << o;
        }
        corporate << o;
    }
    // corporate[6] holds orderID 7. Its copy with volRemaining 3 goes at the end, so that row is
    // read last.
    Order again = corporate[6];
    again.volRemaining = 3;
    corporate << again;
    serve(kCharPath, personal);
    serve(kCorpPath, corporate);
    cEVEMarketOrders mos;
    ASSERT_TRUE(downloadChar(mos));
    // The row IDs of stored orders before the corporation download, to check that the download
    // keeps those rows.
    const QString storedSix = orders(QStringLiteral("ID"), QStringLiteral("orderID = 6"));
    const QString storedThree = orders(QStringLiteral("ID"), QStringLiteral("orderID = 3"));
    ASSERT_TRUE(downloadCorp(mos)) << logText().toStdString();

    // 450 distinct orders, all now corporation rows, even though the document has 451 rows.
    EXPECT_EQ(count(QStringLiteral("twnav_tMarketOrders")), kOrders);
    EXPECT_EQ(count(QStringLiteral("twnav_tMarketOrders"), QStringLiteral("CharOrCorp = 2")),
              kOrders);
    struct Expected {
        const char* what;
        const char* column;
        QString where;
        QString value;
    };
    const Expected expected[] = {
        {"a stored order keeps its row", "ID", QStringLiteral("orderID = 3"), storedThree},
        {"a stored finished order keeps its row", "ID", QStringLiteral("orderID = 6"), storedSix},
        {"a repeated order is stored once", "COUNT(*)", QStringLiteral("orderID = 7"),
         QStringLiteral("1")},
        {"the repeated order's second row wins", "volRemaining", QStringLiteral("orderID = 7"),
         QStringLiteral("3")},
        {"the last order is stored", "characterName", QStringLiteral("orderID = 450"),
         QStringLiteral("n/a")},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.what);
        EXPECT_EQ(orders(QLatin1String(e.column), e.where), e.value);
    }
    // Each finished order has one alert, linked to the order's row.
    EXPECT_EQ(count(QStringLiteral("twnav_tMarketAlert")), 2);
    for (const int id : {4, 6}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(value(QStringLiteral("SELECT IDOrder FROM twnav_tMarketAlert WHERE orderID = %1")
                            .arg(id)),
                  orders(QStringLiteral("ID"), QStringLiteral("orderID = %1").arg(id)));
    }
}

TEST_P(cEVEMarketOrdersTest, WorldOrdersOfBothSidesAreStored) {
    // No document is served here, so the simulator answers with its own world's orders.
    cEVEMarketOrders mos;
    ASSERT_TRUE(downloadChar(mos));
    ASSERT_TRUE(downloadCorp(mos));
    EXPECT_GT(count(QStringLiteral("twnav_tMarketOrders"), QStringLiteral("CharOrCorp = 1")), 0);
    EXPECT_GT(count(QStringLiteral("twnav_tMarketOrders"), QStringLiteral("CharOrCorp = 2")), 0);
    EXPECT_GT(count(QStringLiteral("twnav_tMarketOrders"), QStringLiteral("characterName = 'n/a'")),
              0);
    // Newly raised alerts start unacknowledged.
    EXPECT_EQ(count(QStringLiteral("twnav_tMarketAlert"), QStringLiteral("IsACK <> 0")), 0);
}

FOXFETCH_ON_BOTH_BACKENDS(cEVEMarketOrdersTest);

}  // namespace
