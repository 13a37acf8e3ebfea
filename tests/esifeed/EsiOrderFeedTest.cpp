// ESI market orders against the simulator: the rows the XML road stores for the same world, and
// the alert of an order that ends between two downloads.
#include <gtest/gtest.h>

#include "EsiOrderAssetFixture.h"
#include "esifeed/EsiOrderFeed.h"
#include "esifeed/EsiOrderRows.h"
#include "market/cEVEMarketOrders.h"

namespace {

// Every column but the row id. An order in state 1 has no ESI source; a sell order's minimum
// volume is none in ESI (the world gives some sell orders one).
const QString kOrderRows = QStringLiteral(
    "SELECT orderID, orderIDUnique, stationID, solarSystemID, regionID, characterID, "
    "characterName, volEntered, volRemaining, CASE WHEN bid = 1 THEN minVolume END AS minVolume, "
    "orderState, typeID, range, groupID, marketGroupID, WalletID, duration, escrow, price, bid, "
    "issuedStr, issuedDateTime, DateValidThru, EVEUserID, CharOrCorp, HexID "
    "FROM twnav_tMarketOrders WHERE orderState <> 1 ORDER BY CharOrCorp, orderID;");
const QString kAlertRows = QStringLiteral(
    "SELECT orderID, EVECharacterID, EVECharacterName, EVEUserID, CharOrCorp, HexID, IsACK "
    "FROM twnav_tMarketAlert WHERE orderID IN "
    "(SELECT orderID FROM twnav_tMarketOrders WHERE orderState <> 1) ORDER BY orderID;");

class EsiOrderFeedTest : public EsiOrderAssetTest {
protected:
    bool download(int charOrCorp, QList<std::pair<int, int>>* events = nullptr) {
        EsiOrderFeed feed(context(charOrCorp), [events](std::int32_t type, std::int32_t value) {
            if (events) {
                events->append({type, value});
            }
        });
        const bool ok = feed.Download();
        EXPECT_TRUE(ok) << feed.Error().toStdString();
        return ok;
    }
    // The open personal orders of the world with volume left.
    QList<qint64> openOrders() {
        QList<qint64> ids;
        for (const SimOrderRow& order : sim.world().orders(character().EVEcharID(), false)) {
            if (order.orderState == 0 && order.volRemaining > 0) {
                ids << order.orderID;
            }
        }
        return ids;
    }
    qint64 alerts(qint64 orderID) {
        return count(QStringLiteral("twnav_tMarketAlert"),
                     QStringLiteral("orderID = %1").arg(orderID));
    }
};

TEST_P(EsiOrderFeedTest, OrdersOfBothSidesAreTheRowsTheXmlRoadStores) {
    cEVEMarketOrders xml;
    ASSERT_TRUE(xml.GetMarketOrdersCharXML(key(), character()));
    ASSERT_TRUE(xml.GetMarketOrdersCorpXML(key(), character()));
    const QStringList xmlOrders = rows(kOrderRows);
    const QStringList xmlAlerts = rows(kAlertRows);
    ASSERT_GT(xmlOrders.size(), 20);
    ASSERT_FALSE(xmlAlerts.isEmpty());  // filled orders: nothing left
    exec(QStringLiteral("DELETE FROM twnav_tMarketOrders;"));
    exec(QStringLiteral("DELETE FROM twnav_tMarketAlert;"));

    for (const int side : {1, 2}) {
        QList<std::pair<int, int>> events;
        ASSERT_TRUE(download(side, &events));
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.first(), std::make_pair(0, 0));
        EXPECT_EQ(events.last(),
                  std::make_pair(
                      1, static_cast<int>(count(QStringLiteral("twnav_tMarketOrders"),
                                                QStringLiteral("CharOrCorp = %1").arg(side)))));
    }
    EXPECT_EQ(rows(kOrderRows), xmlOrders);
    EXPECT_EQ(rows(kAlertRows), xmlAlerts);
}

TEST_P(EsiOrderFeedTest, OrderEndingBetweenDownloadsRaisesItsAlertOnce) {
    const QList<qint64> open = openOrders();
    ASSERT_GE(open.size(), 2);
    const qint64 filled = open.at(0);
    const qint64 cancelled = open.at(1);
    ASSERT_TRUE(download(1));
    EXPECT_EQ(alerts(filled), 0);

    // Filled: it moves to the history, expired with nothing left.
    passExpiry();
    sim.endOrder(filled, 2, 0);
    ASSERT_TRUE(download(1));
    EXPECT_EQ(
        count(QStringLiteral("twnav_tMarketOrders"),
              QStringLiteral("orderID = %1 AND orderState = 2 AND volRemaining = 0").arg(filled)),
        1);
    EXPECT_EQ(alerts(filled), 1);

    // A later list that changes elsewhere is imported again; the alert is not repeated, and an
    // order cancelled with volume left raises none.
    passExpiry();
    sim.endOrder(filled, 2, 0);
    sim.endOrder(cancelled, 3, 5);
    ASSERT_TRUE(download(1));
    EXPECT_EQ(count(QStringLiteral("twnav_tMarketOrders"),
                    QStringLiteral("orderID = %1 AND orderState = 3").arg(cancelled)),
              1);
    EXPECT_EQ(alerts(filled), 1);
    EXPECT_EQ(alerts(cancelled), 0);
}

TEST_P(EsiOrderFeedTest, ActiveOnlySettingStoresOnlyTheOpenOrders) {
    startApplication({{QStringLiteral("WalletOptions/MOImportActiveOnly"), QStringLiteral("1")}});
    for (const int side : {1, 2}) {
        ASSERT_TRUE(download(side));
    }
    EXPECT_GT(count(QStringLiteral("twnav_tMarketOrders")), 0);
    EXPECT_EQ(count(QStringLiteral("twnav_tMarketOrders"), QStringLiteral("orderState <> 0")), 0);
}

TEST_P(EsiOrderFeedTest, StructureOrderKeepsItsPlaceAndPriceAndAFailedCacheStoreStoresNothing) {
    exec(
        QStringLiteral("INSERT INTO staStations (stationID, solarSystemID, regionID, "
                       "stationName) VALUES (60008494, 30002187, 10000043, 'Amarr');"));
    // A structure's order, then a station's: the place of one row is not the next row's.
    EsiOrderRows orders(1, character().EVEcharID());
    QString error;
    ASSERT_TRUE(orders.Add(R"([{"order_id":1,"type_id":34,"location_id":1035466617946,
                               "region_id":10000002,"volume_total":9,"volume_remain":4,
                               "price":4.1234,"issued":"2011-03-30T08:15:00Z","duration":30,
                               "range":"station"},
                              {"order_id":2,"type_id":34,"location_id":60008494,
                               "region_id":10000043,"volume_total":9,"volume_remain":4,
                               "price":4,"issued":"2011-03-30T08:15:00Z","duration":30,
                               "range":"station"}])",
                           false, &error))
        << error.toStdString();
    std::vector<OrderRow> read;
    ASSERT_TRUE(orders.Rows({{1035466617946LL, EsiOrderRows::Place{30000142}}}, &read, &error));

    cEVEMarketOrders importer;
    EXPECT_FALSE(importer.Replace(read, 1, character(), [] { return false; }));
    EXPECT_EQ(count(QStringLiteral("twnav_tMarketOrders")), 0);
    ASSERT_TRUE(importer.Replace(read, 1, character(), [] { return true; }));
    EXPECT_EQ(rows(QStringLiteral("SELECT orderID, stationID, solarSystemID, regionID FROM "
                                  "twnav_tMarketOrders ORDER BY orderID;")),
              (QStringList{QStringLiteral("1 | -1 | 30000142 | 10000002"),
                           QStringLiteral("2 | 60008494 | 30002187 | 10000043")}));
    // The price as sent, four decimals.
    EXPECT_EQ(count(QStringLiteral("twnav_tMarketOrders"),
                    QStringLiteral("orderID = 1 AND price = 4.1234")),
              1);
}

FOXFETCH_ON_BOTH_BACKENDS(EsiOrderFeedTest);

}  // namespace
