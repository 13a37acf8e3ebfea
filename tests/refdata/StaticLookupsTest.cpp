// Static data lookups and corporation members on a real database: the values for missing ids,
// null market groups, and records that keep their values when a row is missing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/db/cDBConnection.h"
#include "refdata/cEVEItem.h"
#include "refdata/cEVEItemUtil.h"
#include "refdata/cEVEMember.h"
#include "refdata/cEVESolarSystem.h"
#include "refdata/cEVEStation.h"
#include "refdata/cEVEStationUtil.h"
#include "tests/support/DatabaseApplication.h"
#include "tests/support/TestDatabase.h"

namespace {

// Seeds one database with two item types, a station with its solar system and region, and two
// corporation members. It then checks the static lookup helpers and the Load methods of cEVEItem,
// cEVEStation, cEVESolarSystem and cEVEMember against those rows. Tritanium and Bea are stored
// with surrounding spaces so the loads can be seen to trim them. Office has a null description and
// market group, and Cy has a null roles and import time, to drive the null paths. Type 99, station
// 61000042, system 30000001 and member 12345 have no rows, so each call shows its missing-id
// result.
class StaticLookups : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        app = std::make_unique<DatabaseApplication>(database().connectionString());
        ASSERT_EQ(app->initResult(), 0) << app->logText().toStdString();
        for (const char* sql : {
                 "INSERT INTO invTypes (typeID, groupID, typeName, description, marketGroupID) "
                 "VALUES (34, 18, ' Tritanium ', 'The main mineral.', 1857)",
                 "INSERT INTO invTypes (typeID, groupID, typeName, description, marketGroupID) "
                 "VALUES (27, 16, 'Office', NULL, NULL)",
                 "INSERT INTO staStations (stationID, stationName, regionID, solarSystemID) "
                 "VALUES (60003760, 'Jita IV - Moon 4', 10000002, 30000142)",
                 "INSERT INTO mapSolarSystems (regionID, solarSystemID, solarSystemName) "
                 "VALUES (10000002, 30000142, 'Jita')",
                 "INSERT INTO mapRegions (regionID, regionName, factionID) "
                 "VALUES (10000002, 'The Forge', NULL)",
                 "INSERT INTO twnav_tCorpMemberList (characterID, characterName, corpID, "
                 "corpName, EVEUserID, EVECharacterID, roles, grantableRoles, DateImported) "
                 "VALUES (90000002, ' Bea ', 98000001, 'Foxes', 1, 90000001, 8, 0, "
                 "'2011-05-01 12:00:00')",
                 "INSERT INTO twnav_tCorpMemberList (characterID, characterName, corpID, "
                 "corpName, EVEUserID, EVECharacterID, roles, grantableRoles, DateImported) "
                 "VALUES (90000003, 'Cy', 98000001, 'Foxes', 1, 90000001, NULL, 0, NULL)",
             }) {
            ASSERT_TRUE(db().Execute(QString::fromLatin1(sql))) << ErrorText(db()).toStdString();
        }
    }
    void TearDown() override {
        app.reset();
        DatabaseTest::TearDown();
    }
    std::unique_ptr<DatabaseApplication> app;
};

// The helpers give -1 for an id with no row. A market group gives 0 when the type exists but its
// column is null, so callers can tell an absent type from one without a market group.
TEST_P(StaticLookups, LookupsGiveTheirValueOrTheOneForAMissingId) {
    struct Case {
        const char* what;
        std::function<std::int32_t()> lookup;
        std::int32_t expected;
    };
    // Each case carries a label that is streamed into the failure message, so a failing case names
    // itself.
    const Case cases[] = {
        {"group", [] { return cEVEItemUtil::GetGroupIDByItemID(34); }, 18},
        {"group, missing type", [] { return cEVEItemUtil::GetGroupIDByItemID(99); }, -1},
        {"market group", [] { return cEVEItemUtil::GetMarketGroupIDByItemID(34); }, 1857},
        {"market group null", [] { return cEVEItemUtil::GetMarketGroupIDByItemID(27); }, 0},
        {"market group, missing type", [] { return cEVEItemUtil::GetMarketGroupIDByItemID(99); },
         -1},
        {"solar system", [] { return cEVEStationUtil::GetSolarSystemIDForStationID(60003760); },
         30000142},
        {"region", [] { return cEVEStationUtil::GetRegionIDForStationID(60003760); }, 10000002},
        {"solar system, missing station",
         [] { return cEVEStationUtil::GetSolarSystemIDForStationID(61000042); }, -1},
        {"region, missing station",
         [] { return cEVEStationUtil::GetRegionIDForStationID(61000042); }, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.lookup(), c.expected) << c.what;
    }
}

TEST_P(StaticLookups, ItemLoadReadsEveryDetailAndKeepsValuesForAMissingType) {
    cEVEItem item;
    // Tritanium is stored as ' Tritanium ' and must come back trimmed; Key joins "ITEM" with the
    // type id.
    ASSERT_TRUE(item.Load(34));
    EXPECT_EQ(item.typeName(), QStringLiteral("Tritanium"));  // trimmed
    EXPECT_EQ(item.groupID(), 18);
    EXPECT_EQ(item.marketGroupID(), 1857);
    EXPECT_EQ(item.Key(), QStringLiteral("ITEM34"));

    // A null market group still loads and leaves the property as it was.
    ASSERT_TRUE(item.Load(27));
    // The object still holds 1857 from Tritanium, so the null column skipped the assignment; a
    // fresh object shows 0 for the same row.
    EXPECT_EQ(item.marketGroupID(), 1857);
    // The null description compares equal to an empty QString.
    EXPECT_EQ(item.description(), QString());
    cEVEItem fresh;
    ASSERT_TRUE(fresh.Load(27));
    EXPECT_EQ(fresh.marketGroupID(), 0);

    // A failed load still takes the requested id 99 but keeps every other value from the last
    // successful load: Office's name and group 16.
    EXPECT_FALSE(item.Load(99));
    EXPECT_EQ(item.typeID(), 99);
    EXPECT_EQ(item.typeName(), QStringLiteral("Office"));
    EXPECT_EQ(item.groupID(), 16);
}

TEST_P(StaticLookups, StationAndSolarSystemLoadOrStayUnchanged) {
    cEVEStation station;
    ASSERT_TRUE(station.Load(60003760));
    EXPECT_EQ(station.stationName(), QStringLiteral("Jita IV - Moon 4"));
    EXPECT_EQ(station.solarSystemID(), 30000142);
    // Unlike cEVEItem, a failed station or solar system load leaves even the id unchanged.
    EXPECT_FALSE(station.Load(61000042));
    EXPECT_EQ(station.stationID(), 60003760);

    cEVESolarSystem system;
    ASSERT_TRUE(system.Load(30000142));
    EXPECT_EQ(system.solarSystemName(), QStringLiteral("Jita"));
    EXPECT_EQ(system.regionID(), 10000002);
    // The region name exists only in mapRegions, so a solar system load also reads the region row.
    EXPECT_EQ(system.regionName(), QStringLiteral("The Forge"));
    EXPECT_FALSE(system.Load(30000001));
    EXPECT_EQ(system.solarSystemID(), 30000142);
}

TEST_P(StaticLookups, MemberLoadsEveryDetailOrFails) {
    cEVEMember member;
    ASSERT_TRUE(member.Load(90000002));
    EXPECT_EQ(member.characterName(), QStringLiteral("Bea"));
    EXPECT_EQ(member.corpName(), QStringLiteral("Foxes"));
    EXPECT_EQ(member.EVECharacterID(), 90000001);
    EXPECT_EQ(member.roles(), 8);
    // The import time must match the stored text exactly.
    EXPECT_EQ(member.DateImported(), QDateTime(QDate(2011, 5, 1), QTime(12, 0)));

    cEVEMember missing;
    EXPECT_FALSE(missing.Load(12345));
    // An absent member still takes the requested characterID, with the name left empty.
    EXPECT_EQ(missing.characterID(), 12345);
    EXPECT_EQ(missing.characterName(), QString());

    // A null in an integer column fails that detail with the failure line, and so the load.
    cEVEMember broken;
    EXPECT_FALSE(broken.Load(90000003));
    // The name has been read by the time the null roles column fails the load, and the log must
    // carry the LoadDetail failure line for it.
    EXPECT_EQ(broken.characterName(), QStringLiteral("Cy"));
    EXPECT_TRUE(app->logText().contains(QStringLiteral("cEVEMember:LoadDetail->94, ")));
}

// The TEST_P tests run only once this instantiates the suite with its parameters.
FOXFETCH_ON_BOTH_BACKENDS(StaticLookups);

}  // namespace
