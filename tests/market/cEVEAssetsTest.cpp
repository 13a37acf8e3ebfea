// Assets: the tree walk with its parents and inherited locations, office locations, the owner's
// replacement, placeholder item values, and documents from the local EVE API simulator.
#include <gtest/gtest.h>

#include "MarketFixture.h"
#include "app/RunState.h"
#include "app/db/cDBRecordset.h"
#include "market/cEVEAssets.h"

namespace {

// Paths the simulator serves the character and corporation asset documents under; the tests set
// one document per path and count the requests made to each.
const QString kCharPath = QStringLiteral("/char/AssetList.xml.aspx");
const QString kCorpPath = QStringLiteral("/corp/AssetList.xml.aspx");

// A ship in a station holding a container with two stacks, and a drone listed after the
// container; contents rows carry no location.
const QStringList kShipTree = {
    QStringLiteral("<row itemID=\"1001\" locationID=\"60003760\" typeID=\"587\" quantity=\"1\" "
                   "flag=\"4\" singleton=\"1\" rawQuantity=\"-1\">"),
    QStringLiteral("<rowset name=\"contents\" key=\"itemID\">"),
    QStringLiteral("<row itemID=\"1002\" typeID=\"11489\" quantity=\"1\" flag=\"5\" "
                   "singleton=\"1\">"),
    QStringLiteral("<rowset name=\"contents\" key=\"itemID\">"),
    QStringLiteral("<row itemID=\"1003\" typeID=\"34\" quantity=\"100\" flag=\"0\" "
                   "singleton=\"0\" />"),
    QStringLiteral("<row itemID=\"1004\" typeID=\"35\" quantity=\"50\" flag=\"0\" "
                   "singleton=\"0\" />"),
    QStringLiteral("</rowset></row>"),
    QStringLiteral("<row itemID=\"1005\" typeID=\"2203\" quantity=\"2\" flag=\"87\" "
                   "singleton=\"0\" />"),
    QStringLiteral("</rowset></row>"),
};

// A top-level stack of quantity 1 with its own locationID and no contents. The row closes itself
// with " />", which the deep-nesting test replaces so that a contents list can follow it.
QString item(qint64 itemID, qint64 locationID, int typeID = 34) {
    return QStringLiteral(
               "<row itemID=\"%1\" locationID=\"%2\" typeID=\"%3\" quantity=\"1\" "
               "flag=\"4\" singleton=\"0\" />")
        .arg(itemID)
        .arg(locationID)
        .arg(typeID);
}

class cEVEAssetsTest : public MarketTest {
protected:
    // Returns early when the base setup skipped or failed, because there is then no database to
    // add static data to.
    void SetUp() override {
        MarketTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        addStation(60003760, 30000142, 10000002);
        // Each type in the trees gets groupID 1000 + typeID and market group 1, so a stored
        // groupID of 1587 shows that type 587 was looked up.
        for (const int type : {34, 35, 587, 2203, 11489}) {
            addType(type, 1000 + type, 1);
        }
    }
    void serve(const QString& path, const QStringList& rows) {
        sim.setDocument(path, document(QStringLiteral("assets"), rows));
    }
    // Two days forward, well past the hour the fixture's documents are cached for, so the next
    // download fetches again instead of using the cached copy.
    void expireCache() { clock->advanceSeconds(2 * 86400); }
    QString asset(qint64 itemID, const QString& column) {
        return value(QStringLiteral("SELECT ") + column +
                     QStringLiteral(" FROM twnav_tAssets WHERE itemID = ") +
                     QString::number(itemID));
    }
    // The item ids in the order of the table's ID column, which is the order the rows were
    // inserted. The tests use it to see the walk order and to check that a failed download left
    // the earlier rows untouched.
    QStringList storedOrder() {
        QStringList ids;
        cDBRecordset rs =
            appDB().OpenRecordset(QStringLiteral("SELECT itemID FROM twnav_tAssets ORDER BY ID"));
        for (; !rs.AtEnd(); rs.MoveNext()) {
            ids << QString::number(rs.GetInt64(QStringLiteral("itemID")));
        }
        return ids;
    }
};

TEST_P(cEVEAssetsTest, ShipContainerTreeTakesParentsAndInheritedStations) {
    serve(kCharPath, kShipTree);
    cEVEAssets als;
    QList<int> nodes;
    // The handler gets an event type and a value; type 1 values are collected here so the test can
    // count the walked nodes.
    als.setALCountHandler([&](int t, int v) {
        if (t == 1) {
            nodes << v;
        }
    });
    ASSERT_TRUE(als.GetAssetListCharXML(key(), character())) << logText().toStdString();

    // Items inside are stored before what holds them; contents lists are walked, not stored.
    EXPECT_EQ(storedOrder(), QStringList({"1003", "1004", "1002", "1005", "1001"}));
    // Seven is items 1001 to 1005 plus the two contents rowsets. Those rowsets count as nodes even
    // though they are not stored.
    EXPECT_EQ(nodes.size(), 7);
    EXPECT_EQ(als.AssetCount(), 7);

    struct Expected {
        qint64 itemID;
        const char* parent;
        const char* location;
        const char* station;
        const char* solarSystem;
        const char* region;
    };
    // Parent -1 marks a top-level item, and only the ship has a location of its own. The station
    // comes from one level up: the container and the drone take the ship's location, while 1003
    // gets station 0 and system and region -1, because its holder's location is 0.
    const Expected table[] = {
        {1001, "-1", "60003760", "60003760", "30000142", "10000002"},  // ship
        {1002, "1001", "0", "60003760", "30000142", "10000002"},       // container
        {1003, "1002", "0", "0", "-1", "-1"},                          // in the container
        {1005, "1001", "0", "60003760", "30000142", "10000002"},       // drone after it
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.itemID);
        EXPECT_EQ(asset(e.itemID, QStringLiteral("itemIDParent")), QLatin1String(e.parent));
        EXPECT_EQ(asset(e.itemID, QStringLiteral("locationID")), QLatin1String(e.location));
        EXPECT_EQ(asset(e.itemID, QStringLiteral("stationID")), QLatin1String(e.station));
        EXPECT_EQ(asset(e.itemID, QStringLiteral("solarSystemID")), QLatin1String(e.solarSystem));
        EXPECT_EQ(asset(e.itemID, QStringLiteral("regionID")), QLatin1String(e.region));
    }
    EXPECT_EQ(asset(1001, QStringLiteral("groupID")), QStringLiteral("1587"));
    // rawQuantity is taken from the row when it is present (-1 on the ship) and is stored as 0
    // when the row has none, as for 1003.
    EXPECT_EQ(asset(1001, QStringLiteral("rawQuantity")), QStringLiteral("-1"));
    EXPECT_EQ(asset(1003, QStringLiteral("rawQuantity")), QStringLiteral("0"));
    // A character download stores corpID -1 and CharOrCorp 1; corporation downloads store 2, as
    // the next test checks.
    EXPECT_EQ(asset(1003, QStringLiteral("corpID")), QStringLiteral("-1"));
    EXPECT_EQ(asset(1003, QStringLiteral("CharOrCorp")), QStringLiteral("1"));
    EXPECT_EQ(asset(1003, QStringLiteral("HexID")), character().HexID());
    EXPECT_EQ(asset(1003, QStringLiteral("EVEUserID")), QStringLiteral("7"));
}

TEST_P(cEVEAssetsTest, LocationsMapToTheirStations) {
    // No station is added for item 4's location, so its lookup finds nothing in the static data.
    addStation(60004999, 30002053, 10000042);
    addStation(61000100, 30000001, 10000001);
    serve(kCorpPath, {item(1, 66005000), item(2, 67000100), item(3, 30000142), item(4, 66000001),
                      item(5, 61000100)});
    cEVEAssets als;
    ASSERT_TRUE(als.GetAssetListCorpXML(key(), character())) << logText().toStdString();
    struct Expected {
        qint64 itemID;
        const char* station;
        const char* solarSystem;
    };
    // The expected pairs differ by 6000001 (66005000 to 60004999) and by 6000000 (67000100 to
    // 61000100). A plain system id such as 30000142 counts as space, with station 0 and system -1.
    // Item 4 falls back to the same 0 and -1 because its station is unknown.
    const Expected table[] = {
        {1, "60004999", "30002053"},  // office
        {2, "61000100", "30000001"},  // office in an outpost
        {3, "0", "-1"},               // space
        {4, "0", "-1"},               // office of a station the static data does not know
        {5, "61000100", "30000001"},  // outpost itself
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.itemID);
        EXPECT_EQ(asset(e.itemID, QStringLiteral("stationID")), QLatin1String(e.station));
        EXPECT_EQ(asset(e.itemID, QStringLiteral("solarSystemID")), QLatin1String(e.solarSystem));
    }
    // Corporation rows record the corporation's id and name, taken from the downloading character,
    // together with that character's id.
    EXPECT_EQ(asset(1, QStringLiteral("CharOrCorp")), QStringLiteral("2"));
    EXPECT_EQ(asset(1, QStringLiteral("corpID")), QString::number(character().EVECorpID()));
    EXPECT_EQ(asset(1, QStringLiteral("corpName")), character().EVECorpName());
    EXPECT_EQ(asset(1, QStringLiteral("characterID")), QString::number(character().EVEcharID()));
}

TEST_P(cEVEAssetsTest, NewTypeGetsTwelvePlaceholderValuesAndAKnownTypeNone) {
    // Type 35 already has a value row, so the download adds none for it. Types 34 and 587, which
    // have none, each get twelve rows with UserSet 1 and ItemValue 0.
    exec(
        QStringLiteral("INSERT INTO twnav_tItemValue (typeID, ItemValue, ValueSource, "
                       "ValueType, ValueDateTime, UserSet) VALUES (35, 7, 1, 0, "
                       "'2011-03-01 00:00:00', 0)"));
    serve(kCharPath, kShipTree);
    cEVEAssets als;
    ASSERT_TRUE(als.GetAssetListCharXML(key(), character()));
    EXPECT_EQ(count(QStringLiteral("twnav_tItemValue"), QStringLiteral("typeID = 34")), 12);
    EXPECT_EQ(count(QStringLiteral("twnav_tItemValue"),
                    QStringLiteral("typeID = 34 AND UserSet = 1 AND ItemValue = 0")),
              12);
    EXPECT_EQ(count(QStringLiteral("twnav_tItemValue"), QStringLiteral("typeID = 35")), 1);
    EXPECT_EQ(count(QStringLiteral("twnav_tItemValue"), QStringLiteral("typeID = 587")), 12);
}

TEST_P(cEVEAssetsTest, ItemStoredUnderAnotherOwnerIsTakenOverOnce) {
    // Item 1003 is stored under another character, with quantity 999 and no parent. The download
    // takes that row over instead of adding a second one: the row gets the downloader's character,
    // the document's quantity 100 and parent 1002, and the table ends with five rows.
    exec(
        QStringLiteral("INSERT INTO twnav_tAssets (itemID, itemIDParent, locationID, "
                       "characterID, EVEUserID, CharOrCorp, quantity) VALUES (1003, -1, "
                       "60003760, 90000002, 7, 1, 999)"));
    serve(kCharPath, kShipTree);
    cEVEAssets als;
    ASSERT_TRUE(als.GetAssetListCharXML(key(), character()));
    EXPECT_EQ(count(QStringLiteral("twnav_tAssets"), QStringLiteral("itemID = 1003")), 1);
    EXPECT_EQ(asset(1003, QStringLiteral("characterID")), QString::number(character().EVEcharID()));
    EXPECT_EQ(asset(1003, QStringLiteral("quantity")), QStringLiteral("100"));
    EXPECT_EQ(asset(1003, QStringLiteral("itemIDParent")), QStringLiteral("1002"));
    EXPECT_EQ(count(QStringLiteral("twnav_tAssets")), 5);
}

TEST_P(cEVEAssetsTest, OwnerDeleteReachesRowsWithoutAccountAndSparesOthers) {
    const int me = character(0).EVEcharID();
    const int other = character(1).EVEcharID();
    // The rows are 1 (this character, account 0), 2 (this character, account 7), 3 (the other
    // character), 4 (a corporation row), and 5 (this character, account 8). The character download
    // removes only 1 and 2, leaving 3, 4, 5 plus the new 10.
    exec(QStringLiteral("INSERT INTO twnav_tAssets (itemID, characterID, EVEUserID, CharOrCorp, "
                        "corpID) VALUES (1, %1, 0, 1, -1), (2, %1, 7, 1, -1), (3, %2, 7, 1, -1), "
                        "(4, %1, 7, 2, 98000001), (5, %1, 8, 1, -1)")
             .arg(me)
             .arg(other));
    serve(kCharPath, {item(10, 60003760)});
    cEVEAssets als;
    ASSERT_TRUE(als.GetAssetListCharXML(key(), character()));
    EXPECT_EQ(storedOrder(), QStringList({"3", "4", "5", "10"}));

    expireCache();
    // The corporation download then removes row 4 and spares the character rows 5 and 10, which
    // gives 3, 5, 10, 11.
    serve(kCorpPath, {item(11, 60003760)});
    ASSERT_TRUE(als.GetAssetListCorpXML(key(), character()));
    EXPECT_EQ(storedOrder(), QStringList({"3", "5", "10", "11"}));
}

TEST_P(cEVEAssetsTest, BadDocumentOrCachedCopyLeavesTheAssetsAsTheyWere) {
    serve(kCharPath, kShipTree);
    {
        cEVEAssets als;
        ASSERT_TRUE(als.GetAssetListCharXML(key(), character()));
        // Within the cache time nothing is fetched or replaced.
        exec(QStringLiteral("UPDATE twnav_tAssets SET quantity = 3"));
        // The second call inside the cache time uses the cached copy. Only one request is made,
        // and the quantity 3 set by hand stays on all five rows.
        ASSERT_TRUE(als.GetAssetListCharXML(key(), character()));
        EXPECT_EQ(sim.requestCount(kCharPath), 1);
        EXPECT_EQ(count(QStringLiteral("twnav_tAssets"), QStringLiteral("quantity = 3")), 5);
    }
    const QByteArray noRowset =
        QStringLiteral(
            "<?xml version='1.0'?><eveapi version=\"2\"><currentTime>%1"
            "</currentTime><result /><cachedUntil>%2</cachedUntil></eveapi>")
            .arg(apiTime(), apiTime(1))
            .toUtf8();
    // The first document is truncated; the second is well formed but its result has no rowset. The
    // return value is not checked, only that the five stored rows survive.
    for (const QByteArray& bad : {QByteArray("<eveapi><result><rowset>"), noRowset}) {
        SCOPED_TRACE(bad.left(30).toStdString());
        expireCache();
        sim.setDocument(kCharPath, bad);
        cEVEAssets als;
        als.GetAssetListCharXML(key(), character());
        EXPECT_EQ(count(QStringLiteral("twnav_tAssets")), 5);
    }
}

TEST_P(cEVEAssetsTest, WorldAssetTreesOfBothSidesAreStored) {
    cEVEAssets als;
    ASSERT_TRUE(als.GetAssetListCharXML(key(), character())) << logText().toStdString();
    ASSERT_TRUE(als.GetAssetListCorpXML(key(), character())) << logText().toStdString();
    EXPECT_GT(count(QStringLiteral("twnav_tAssets"), QStringLiteral("CharOrCorp = 1")), 12);
    EXPECT_GT(count(QStringLiteral("twnav_tAssets"), QStringLiteral("CharOrCorp = 2")), 12);
    // Every item id once, though the document repeats some stacks.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM (SELECT itemID FROM twnav_tAssets GROUP "
                                   "BY itemID HAVING COUNT(*) > 1) AS twice")),
              QStringLiteral("0"));
    EXPECT_GT(count(QStringLiteral("twnav_tAssets"), QStringLiteral("itemIDParent > 0")), 0);
}

TEST_P(cEVEAssetsTest, StopOrRefusedCommitKeepsTheOldListWholeAndTheListIsFetchedAgain) {
    // Two stored items form the old list that each case must leave whole.
    serve(kCharPath, {item(1, 60003760), item(2, 60003760)});
    {
        cEVEAssets als;
        ASSERT_TRUE(als.GetAssetListCharXML(key(), character()));
    }
    struct Case {
        const char* name;
        bool stop;    // a stop request at the 150th of 300 items
        bool result;  // of the interrupted download
    };
    const Case cases[] = {{"a stop during the walk", true, true},
                          {"a commit the database refuses", false, false}};
    // One request so far. Each case adds two: the interrupted download and the re-fetch.
    int requests = 1;
    qint64 firstID = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = storedOrder();
        QStringList rows;
        for (int i = 0; i < 300; ++i) {
            rows << item(firstID + i, 60003760);
        }
        // Moves each case's ids on by 1000, so the rows of the two cases never share an itemID.
        firstID += 1000;
        expireCache();
        serve(kCharPath, rows);
        if (!c.stop) {
            // Empty text means the database now refuses commits after an insert into the asset
            // table; AllowCommits below undoes this before the re-fetch.
            ASSERT_EQ(RefuseCommitsAfterInsert(appDB(), QStringLiteral("twnav_tAssets")),
                      QString());
        }
        {
            cEVEAssets als;
            als.setALCountHandler([&c](int eType, int lValue) {
                // An Exit request at the 150th walked node. The download still returns true, yet
                // the old two rows must remain.
                if (c.stop && eType == 1 && lValue == 150) {
                    RunState.Request = RunStateRecord::Exit;
                }
            });
            EXPECT_EQ(als.GetAssetListCharXML(key(), character()), c.result);
        }
        // Reset before the re-fetch; otherwise that download would stop as well.
        RunState.Request = RunStateRecord::Run;
        if (!c.stop) {
            ASSERT_EQ(AllowCommits(appDB(), QStringLiteral("twnav_tAssets")), QString());
        }
        EXPECT_EQ(storedOrder(), before);
        EXPECT_FALSE(appDB().InTransaction());

        // The document is not cached as imported: the next call fetches and stores it whole.
        cEVEAssets again;
        ASSERT_TRUE(again.GetAssetListCharXML(key(), character())) << logText().toStdString();
        requests += 2;
        EXPECT_EQ(sim.requestCount(kCharPath), requests);
        // The full 300 rows replace the old two.
        EXPECT_EQ(count(QStringLiteral("twnav_tAssets")), 300);
    }
}

TEST_P(cEVEAssetsTest, ListNestedTenThousandDeepIsWalkedInTheRecursiveOrder) {
    // Each item holds a contents list with the next one; the innermost is stored first.
    constexpr int kDepth = 10000;
    QStringList rows;
    // Replacing " />" with ">" leaves the outermost row open for the contents rowset that follows
    // it.
    rows << item(1, 60003760).replace(QStringLiteral(" />"), QStringLiteral(">"));
    for (int level = 2; level <= kDepth; ++level) {
        rows << QStringLiteral("<rowset name=\"contents\" key=\"itemID\">")
             << QStringLiteral(
                    "<row itemID=\"%1\" typeID=\"34\" quantity=\"1\" flag=\"5\" "
                    "singleton=\"1\"%2>")
                    .arg(level)
                    .arg(level == kDepth ? QStringLiteral(" /") : QString());
    }
    for (int level = 1; level < kDepth; ++level) {
        rows << QStringLiteral("</rowset></row>");
    }
    rows << item(kDepth + 1, 60003760);  // a sibling of the outermost item, walked after it
    serve(kCharPath, rows);
    cEVEAssets als;
    ASSERT_TRUE(als.GetAssetListCharXML(key(), character())) << logText().toStdString();

    // 10001 items plus 9999 contents lists give 20000 nodes, that is 2 × kDepth.
    EXPECT_EQ(als.AssetCount(), 2 * kDepth);  // every item and every contents list
    const QStringList order = storedOrder();
    ASSERT_EQ(order.size(), kDepth + 1);
    EXPECT_EQ(order.first(), QString::number(kDepth));
    // At index 9999 the outermost item comes after all 9999 items it holds, and its sibling comes
    // last.
    EXPECT_EQ(order.at(kDepth - 1), QStringLiteral("1"));
    EXPECT_EQ(order.last(), QString::number(kDepth + 1));
    struct Expected {
        qint64 itemID;
        const char* parent;
        const char* station;
    };
    const Expected table[] = {
        {1, "-1", "60003760"},  // the outermost item, in the station
        {2, "1", "60003760"},   // inside it: the station through its holder's location
        {3, "2", "0"},          // deeper: the holder has no location of its own
        {kDepth, "9999", "0"},  // the innermost
        {kDepth + 1, "-1", "60003760"},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.itemID);
        EXPECT_EQ(asset(e.itemID, QStringLiteral("itemIDParent")), QLatin1String(e.parent));
        EXPECT_EQ(asset(e.itemID, QStringLiteral("stationID")), QLatin1String(e.station));
    }
}

// A row no column holds, or one the database refuses, fails the download: a list with an item
// missing is not the owner's list, so the assets stored before stay as they were.
TEST_P(cEVEAssetsTest, RowThatCannotBeStoredFailsTheDownloadAndKeepsTheOldList) {
    serve(kCharPath, {item(1, 60003760), item(2, 60003760)});
    {
        cEVEAssets als;
        ASSERT_TRUE(als.GetAssetListCharXML(key(), character()));
    }
    // From here on the database refuses asset rows of type 666.
    ASSERT_EQ(RefuseRowsOfType(appDB(), QStringLiteral("twnav_tAssets"), 666), QString());
    struct Case {
        const char* name;
        QStringList rows;
        const char* logged;
    };
    // The container's quantity is beyond 32 bits; a drone of a type the database refuses.
    QStringList wideQuantity = kShipTree;
    // Index 2 is container 1002's row; a quantity of 4294967296 (2^32) does not fit in 32 bits.
    wideQuantity[2].replace(QStringLiteral("quantity=\"1\""),
                            QStringLiteral("quantity=\"4294967296\""));
    QStringList refused = kShipTree;
    // Index 7 is drone 1005's row, moved to the refused type 666.
    refused[7].replace(QStringLiteral("typeID=\"2203\""), QStringLiteral("typeID=\"666\""));
    const Case cases[] = {
        {"a quantity beyond 32 bits", wideQuantity,
         "cEVEAssets:ParseXMLRow->6, Foxfetch, Overflow, 1001"},
        {"a row the database refuses", refused, "The asset 1005 could not be stored."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expireCache();
        serve(kCharPath, c.rows);
        cEVEAssets als;
        EXPECT_FALSE(als.GetAssetListCharXML(key(), character()));
        // The old list 1, 2 stays, no transaction is left open, and the log names the failure.
        EXPECT_EQ(storedOrder(), QStringList({"1", "2"}));
        EXPECT_FALSE(appDB().InTransaction());
        EXPECT_TRUE(logText().contains(QLatin1String(c.logged))) << logText().toStdString();
    }
}

FOXFETCH_ON_BOTH_BACKENDS(cEVEAssetsTest);

}  // namespace
