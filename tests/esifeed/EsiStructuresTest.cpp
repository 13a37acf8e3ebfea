// Structures against the simulator: what /universe/structures answered is kept across cycles
// and runs (an answer until its Expires, a refusal a day), ids that cannot be structures are
// never asked, and lookups stop before the refusals eat into ESI's error limit.
#include <gtest/gtest.h>

#include "EsiOrderAssetFixture.h"
#include "esifeed/EsiAssetFeed.h"
#include "esifeed/EsiStructures.h"

namespace {

constexpr qint64 kNoDocking = 1035466617948LL;
constexpr qint64 kPublicDocking = 1035466617946LL;  // in Jita, 30000142
const QString kStructureRoute = QStringLiteral("/universe/structures/");

class EsiStructuresTest : public EsiOrderAssetTest {
protected:
    void SetUp() override {
        EsiOrderAssetTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        exec(
            QStringLiteral("INSERT INTO mapSolarSystems (regionID, solarSystemID, "
                           "solarSystemName) VALUES (10000002, 30000142, 'Jita');"));
    }
    // A new cycle: what the last one learned in memory is gone.
    void newCycle() { shared = std::make_unique<EsiFeedShared>(*client); }
    void passHours(int hours) {
        for (int passed = 0; passed < hours; passed += 2) {
            passExpiry();
        }
    }
    EsiStructures::Structure find(qint64 structureID) {
        EsiStructures::Structure structure;
        QString error;
        EXPECT_TRUE(
            shared->structures.Find(structureID, character().EVEcharID(), &structure, &error))
            << error.toStdString();
        return structure;
    }
    int asked(qint64 structureID) {
        return sim.requestCount(kStructureRoute + QString::number(structureID));
    }
    int structureRequests() {
        int n = 0;
        for (const RecordedRequest& request : sim.requests()) {
            n += request.path.startsWith(kStructureRoute) ? 1 : 0;
        }
        return n;
    }
    static AssetNode item(qint64 itemID, qint64 locationID) {
        AssetNode node;
        node.itemID = itemID;
        node.locationID = locationID;
        node.typeID = 34;
        node.quantity = 3;
        node.flag = 4;
        return node;
    }
    bool downloadAssets(int side, QString* warning = nullptr) {
        EsiAssetFeed feed(context(side));
        const bool ok = feed.Download();
        EXPECT_TRUE(ok) << feed.Error().toStdString();
        if (warning) {
            *warning = feed.Warning();
        }
        return ok;
    }
};

}  // namespace

// A refusal is kept a day and an answer until its Expires (an hour), by the database: a new
// cycle and a restarted program ask nothing before then, and ask again after.
TEST_P(EsiStructuresTest, AnswersAndRefusalsAreKeptAcrossCyclesAndRuns) {
    struct Case {
        qint64 id;
        QString name;
        int solarSystemID;
        int regionID;
        int askedAfterTwoHours;  // the answer expired; the refusal is kept
        int askedAfterADay;
    };
    const Case cases[] = {
        {kNoDocking, EsiStructures::PlaceholderName(kNoDocking), -1, -1, 1, 2},
        {kPublicDocking, QString(), 30000142, 10000002, 2, 3},
    };
    const auto check = [&](const char* when, int Case::*expectedAsked) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << when << ": " << c.id);
            const EsiStructures::Structure structure = find(c.id);
            if (!c.name.isEmpty()) {
                EXPECT_EQ(structure.name, c.name);
            }
            EXPECT_EQ(structure.solarSystemID, c.solarSystemID);
            EXPECT_EQ(structure.regionID, c.regionID);
            EXPECT_FALSE(structure.deferred);
            EXPECT_EQ(asked(c.id), expectedAsked ? c.*expectedAsked : 1);
        }
    };
    check("first cycle", nullptr);
    check("same cycle", nullptr);
    newCycle();
    check("next cycle", nullptr);
    startApplication();
    check("after a restart", nullptr);
    passHours(2);
    newCycle();
    check("two hours on", &Case::askedAfterTwoHours);
    passHours(22);
    newCycle();
    check("a day on", &Case::askedAfterADay);
    EXPECT_EQ(find(kPublicDocking).name, find(kPublicDocking).name);
    EXPECT_FALSE(find(kPublicDocking).name.contains(QStringLiteral("no docking access")));
}

// Only ids in the range structures use are asked about: no NPC station, no id beyond the range
// (ESI's "other" locations), and no container of the same list, whatever its id.
TEST_P(EsiStructuresTest, IdsThatCannotBeStructuresAreNeverAsked) {
    const qint64 ids[] = {60003760, 63999999, EsiStructures::kStructureIDsEnd, 1200000000000LL,
                          9000000000000000001LL};
    for (const qint64 id : ids) {
        SCOPED_TRACE(id);
        const EsiStructures::Structure structure = find(id);
        EXPECT_EQ(structure.solarSystemID, -1);
        EXPECT_EQ(structure.regionID, -1);
    }
    EXPECT_EQ(structureRequests(), 0);

    const int owner = character().EVEcharID();
    AssetNode container = item(1035466600001LL, 60003760);
    container.contents.append(item(1035466600002LL, 0));
    sim.addAsset(owner, false, container);
    sim.addAsset(owner, false, item(1035466600003LL, 1200000000000LL));
    newCycle();
    ASSERT_TRUE(downloadAssets(1));
    EXPECT_EQ(structureRequests(), 0);
}

// One structure under many items of both sides is asked once a cycle.
TEST_P(EsiStructuresTest, AStructureIsAskedOnceACycleWhateverStandsInIt) {
    const int owner = character().EVEcharID();
    for (int i = 0; i < 5; ++i) {
        sim.addAsset(owner, false, item(1035466600100LL + i, kNoDocking));
        sim.addAsset(character().EVECorpID(), true, item(1035466600200LL + i, kNoDocking));
    }
    newCycle();
    ASSERT_TRUE(downloadAssets(1));
    ASSERT_TRUE(downloadAssets(2));
    EXPECT_EQ(asked(kNoDocking), 1);
}

// Refusals spend ESI's error limit: lookups stop while the remainder is at the reserve. The
// structures left out get the placeholder, are not remembered as refused, are named in the
// feed's warning, and are asked in a later cycle, once the error window has passed.
TEST_P(EsiStructuresTest, LookupsStopAtTheErrorLimitsReserve) {
    constexpr int kStructures = 30;
    constexpr qint64 kFirst = 1040000000000LL;  // none the simulator knows: each answers 404
    const int owner = character().EVEcharID();
    const auto addAssets = [&] {
        for (int i = 0; i < kStructures; ++i) {
            sim.addAsset(owner, false, item(1035466600300LL + i, kFirst + i));
        }
    };
    addAssets();
    QString warning;
    ASSERT_TRUE(downloadAssets(1, &warning));
    const int first = structureRequests();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, kStructures);
    EXPECT_GE(client->Limits().ErrorRemain(clock->secsSinceEpoch()), EsiStructures::kErrorReserve);
    EXPECT_EQ(warning, EsiStructures::DeferredWarning(kStructures - first));
    EXPECT_EQ(count(QStringLiteral("foxfetch_tEsiStructure"), QStringLiteral("Refused = 1")),
              first);
    EXPECT_EQ(count(QStringLiteral("twnav_tAssets"),
                    QStringLiteral("locationID >= %1 AND solarSystemID = -1").arg(kFirst)),
              kStructures);

    passHours(2);
    addAssets();  // the world is made anew with the clock
    newCycle();
    ASSERT_TRUE(downloadAssets(1, &warning));
    EXPECT_EQ(structureRequests(), 2 * first);
    for (int i = 0; i < kStructures; ++i) {
        EXPECT_LE(asked(kFirst + i), 1) << i;
    }
}

FOXFETCH_ON_BOTH_BACKENDS(EsiStructuresTest);
