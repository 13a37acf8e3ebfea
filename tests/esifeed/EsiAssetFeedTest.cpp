// ESI assets against the simulator: the tree the XML road stores for the same world, items whose
// container is not in the list, structures, a walk that fails half-way, and the cache.
#include <gtest/gtest.h>

#include "EsiOrderAssetFixture.h"
#include "esifeed/EsiAssetFeed.h"
#include "esifeed/EsiOrderFeed.h"
#include "market/cEVEAssets.h"

namespace {

// Every column but the row id. The world's XML list leaves rawQuantity out for a deployed
// singleton (a control tower), where ESI's is_singleton gives -1.
const QString kAssetRows = QStringLiteral(
    "SELECT itemID, itemIDParent, locationID, stationID, solarSystemID, regionID, typeID, "
    "groupID, quantity, CASE WHEN singleton = 1 AND (rawQuantity IS NULL OR rawQuantity = 0) "
    "THEN -1 ELSE rawQuantity END AS rawQuantity, flag, singleton, InEVEMarket, characterID, "
    "characterName, EVEUserID, corpID, corpName, CharOrCorp, HexID "
    "FROM twnav_tAssets ORDER BY CharOrCorp, itemID, ID;");

constexpr qint64 kMissingContainer = 1000900000000LL;  // no item of the world
constexpr qint64 kNoDocking = 1035466617948LL;
constexpr qint64 kPublicDocking = 1035466617946LL;  // in Jita, 30000142

class EsiAssetFeedTest : public EsiOrderAssetTest {
protected:
    bool download(int charOrCorp, int* lastCount = nullptr, QString* error = nullptr) {
        EsiAssetFeed feed(context(charOrCorp), [lastCount](std::int32_t, std::int32_t value) {
            if (lastCount) {
                *lastCount = value;
            }
        });
        const bool ok = feed.Download();
        if (error) {
            *error = feed.Error();
        }
        return ok;
    }
    QString asset(qint64 itemID, const QString& columns) {
        const QStringList found =
            rows(QStringLiteral("SELECT ") + columns +
                 QStringLiteral(" FROM twnav_tAssets WHERE itemID = %1;").arg(itemID));
        return found.isEmpty() ? QStringLiteral("<none>") : found.join(u'\n');
    }
    static AssetNode item(qint64 itemID, qint64 locationID, int typeID) {
        AssetNode node;
        node.itemID = itemID;
        node.locationID = locationID;
        node.typeID = typeID;
        node.quantity = 3;
        node.flag = 4;
        return node;
    }
};

TEST_P(EsiAssetFeedTest, AssetsOfBothSidesAreTheRowsTheXmlRoadStores) {
    int xmlCount[3] = {};
    for (const int side : {1, 2}) {
        cEVEAssets xml;
        ASSERT_TRUE(side == 1 ? xml.GetAssetListCharXML(key(), character())
                              : xml.GetAssetListCorpXML(key(), character()));
        xmlCount[side] = xml.AssetCount();
    }
    const QStringList xmlAssets = rows(kAssetRows);
    ASSERT_GT(xmlAssets.size(), 20);
    exec(QStringLiteral("DELETE FROM twnav_tAssets;"));

    for (const int side : {1, 2}) {
        int walked = 0;
        QString error;
        ASSERT_TRUE(download(side, &walked, &error)) << error.toStdString();
        EXPECT_EQ(walked, xmlCount[side]) << side;  // the same tree, node for node
    }
    EXPECT_EQ(rows(kAssetRows), xmlAssets);
}

TEST_P(EsiAssetFeedTest, ItemsOutsideTheListStayAtTheTopWithTheirPlace) {
    exec(
        QStringLiteral("INSERT INTO mapSolarSystems (regionID, solarSystemID, solarSystemName) "
                       "VALUES (10000002, 30000142, 'Jita');"));
    const int owner = character().EVEcharID();
    AssetNode inMissing = item(kMissingContainer + 1, kMissingContainer, 34);
    inMissing.contents.append(item(kMissingContainer + 2, 0, 35));
    sim.addAsset(owner, false, inMissing);
    sim.addAsset(owner, false, item(kMissingContainer + 3, kNoDocking, 34));
    sim.addAsset(owner, false, item(kMissingContainer + 4, kPublicDocking, 34));
    QString error;
    ASSERT_TRUE(download(1, nullptr, &error)) << error.toStdString();

    const struct {
        qint64 itemID;
        // itemIDParent | locationID | stationID | solarSystemID | regionID; contents carry no
        // location of their own, as in the XML list, and take their container's place
        QString expected;
    } cases[] = {
        {kMissingContainer + 1, QStringLiteral("-1 | 1000900000000 | -1 | -1 | -1")},
        {kMissingContainer + 2, QStringLiteral("1000900000001 | 0 | -1 | -1 | -1")},
        {kMissingContainer + 3, QStringLiteral("-1 | 1035466617948 | -1 | -1 | -1")},
        {kMissingContainer + 4, QStringLiteral("-1 | 1035466617946 | -1 | 30000142 | 10000002")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            asset(c.itemID,
                  QStringLiteral("itemIDParent, locationID, stationID, solarSystemID, regionID")),
            c.expected)
            << c.itemID;
    }
    EXPECT_FALSE(logText().contains(QStringLiteral("Overflow"))) << logText().toStdString();
}

// ESI's "other" locations lie near 9.0e18, beyond what the locationID column holds: their items
// are stored with an unknown place, the id is logged once, nobody asks whether it is a structure,
// and the step succeeds with a warning that names it.
TEST_P(EsiAssetFeedTest, LocationNoColumnHoldsKeepsItsItemsWithAnUnknownPlace) {
    constexpr qint64 kOther = 9000000000000000001LL;  // beyond 2^53: a double would bend it
    const int owner = character().EVEcharID();
    AssetNode ship = item(kMissingContainer + 1, kOther, 34);
    ship.contents.append(item(kMissingContainer + 2, 0, 35));
    sim.addAsset(owner, false, ship);
    sim.addAsset(owner, false, item(kMissingContainer + 3, kOther, 34));
    EsiAssetFeed feed(context(1));
    ASSERT_TRUE(feed.Download()) << feed.Error().toStdString();

    const struct {
        qint64 itemID;
        QString expected;  // itemIDParent | locationID | stationID | solarSystemID | regionID
    } cases[] = {
        {kMissingContainer + 1, QStringLiteral("-1 | -1 | -1 | -1 | -1")},
        {kMissingContainer + 2, QStringLiteral("1000900000001 | 0 | -1 | -1 | -1")},
        {kMissingContainer + 3, QStringLiteral("-1 | -1 | -1 | -1 | -1")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            asset(c.itemID,
                  QStringLiteral("itemIDParent, locationID, stationID, solarSystemID, regionID")),
            c.expected)
            << c.itemID;
    }
    const QString log = logText();
    EXPECT_EQ(log.count(QStringLiteral("location_id 9000000000000000001 cannot be stored")), 1)
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Overflow"))) << log.toStdString();
    EXPECT_EQ(sim.requestCount(QStringLiteral("/universe/structures/%1").arg(kOther)), 0);
    EXPECT_TRUE(feed.Warning().contains(QStringLiteral("9000000000000000001")))
        << feed.Warning().toStdString();
}

// An item no row can hold fails the step, and the owner keeps the assets it had.
TEST_P(EsiAssetFeedTest, ItemNoRowHoldsFailsTheStepAndKeepsTheOldAssets) {
    QString error;
    ASSERT_TRUE(download(1, nullptr, &error)) << error.toStdString();
    const QStringList before = rows(kAssetRows);
    ASSERT_FALSE(before.isEmpty());
    const int owner = character().EVEcharID();
    const struct {
        const char* name;
        AssetNode node;
        const char* error;
    } cases[] = {
        {"a row the database refuses", item(kMissingContainer + 5, 60003760, 666),
         "could not be stored; see the log"},
        {"an item id beyond the itemID column", item(922337203685478LL, 60003760, 34),
         "The item_id 922337203685478 cannot be stored"},
    };
    ASSERT_EQ(RefuseRowsOfType(appDB(), QStringLiteral("twnav_tAssets"), 666), QString());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        passExpiry();  // a world of its own: the item of the case before is gone
        sim.addAsset(owner, false, c.node);
        EXPECT_FALSE(download(1, nullptr, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        EXPECT_EQ(rows(kAssetRows), before);
        EXPECT_FALSE(appDB().InTransaction());
    }
}

TEST_P(EsiAssetFeedTest, SecondDownloadWithinExpiresAsksNothing) {
    for (const int side : {1, 2}) {
        ASSERT_TRUE(download(side));
        EsiOrderFeed orders(context(side));
        ASSERT_TRUE(orders.Download()) << orders.Error().toStdString();
    }
    const qint64 assets = count(QStringLiteral("twnav_tAssets"));
    sim.clearRequests();
    for (const int side : {1, 2}) {
        EXPECT_TRUE(download(side));
        EsiOrderFeed orders(context(side));
        EXPECT_TRUE(orders.Download()) << orders.Error().toStdString();
    }
    EXPECT_EQ(sim.requestCount(), 0);
    EXPECT_EQ(count(QStringLiteral("twnav_tAssets")), assets);
}

FOXFETCH_ON_BOTH_BACKENDS(EsiAssetFeedTest);

// A list of several pages.
class EsiAssetPagesTest : public EsiAssetFeedTest {
protected:
    WorldConfig worldConfig() const override {
        WorldConfig world = EsiAssetFeedTest::worldConfig();
        world.assetsPerOwner = 500;
        return world;
    }
};

TEST_P(EsiAssetPagesTest, RevokedTokenHalfWayLeavesTheOldAssets) {
    ASSERT_TRUE(download(1));
    const QStringList before = rows(kAssetRows);
    const QString route = QStringLiteral("/characters/%1/assets").arg(character().EVEcharID());
    ASSERT_GE(sim.requestCount(route), 2);  // pages

    passExpiry();
    sim.addAsset(character().EVEcharID(), false, item(kMissingContainer + 1, 60003760, 34));
    int handedOut = 0;
    beforeToken = [this, &handedOut] {
        if (++handedOut == 2) {
            // The player revoked the login while page 2 was on its way.
            sim.revokeRefreshTokens();
            forgetAccessTokens();
        }
    };
    QString error;
    EXPECT_FALSE(download(1, nullptr, &error));
    EXPECT_EQ(handedOut, 2);
    EXPECT_TRUE(error.contains(QStringLiteral("EVE SSO no longer accepts"))) << error.toStdString();
    EXPECT_EQ(rows(kAssetRows), before);
}

FOXFETCH_ON_BOTH_BACKENDS(EsiAssetPagesTest);

}  // namespace
