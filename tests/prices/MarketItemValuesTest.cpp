// The hourly item values from living market data on a real database, against eveapi-sim: the
// nine figures of every asset type computed from ESI's region orders or read from the Fuzzwork
// aggregates of the same world, ESI's average and adjusted prices, and the runs that stop, fail
// or find a type that nothing prices.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTimeZone>
#include <cmath>
#include <functional>
#include <memory>

#include "EsiDocuments.h"
#include "EveApiSim.h"
#include "MarketAggregates.h"
#include "RegionBook.h"
#include "StaticData.h"
#include "app/Clock.h"
#include "app/StatusSink.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"
#include "esi/EsiClient.h"
#include "prices/EsiMarketPrices.h"
#include "prices/EsiRegionMarket.h"
#include "prices/FuzzworkAggregates.h"
#include "prices/MarketItemValues.h"
#include "prices/cEVEItemValue.h"
#include "prices/cEVEItemValues.h"
#include "tests/support/DatabaseApplication.h"
#include "tests/support/StopAtStatusLine.h"
#include "tests/support/TestDatabase.h"

namespace {

constexpr int kTheForge = 10000002;
constexpr int kDepth = 6000;     // generated orders of every region: six pages
constexpr int kBlueprint = 691;  // no order book lists it; ESI's market prices do
constexpr int kOffice = 27;      // nothing prices it

// Value type v is figure v / 3 (average, median, percentile) of group v % 3 (all, buy, sell).
Money FigureOf(const TypeFigures& figures, int valueType) {
    const MarketFigures& group = valueType % 3 == 0   ? figures.all
                                 : valueType % 3 == 1 ? figures.buy
                                                      : figures.sell;
    return valueType / 3 == 0 ? group.average
                              : (valueType / 3 == 1 ? group.median : group.percentile);
}

class LiveItemValues : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        sim.setRegionDepth(kDepth);
        ASSERT_TRUE(sim.listen());
        RunState.Request = RunStateRecord::Run;
        StatusSink::install(&status);
        for (const eveapisim::SimType& type : eveapisim::Types()) {
            types << type.typeID;
            ASSERT_TRUE(db().Execute(
                u"INSERT INTO invTypes (typeID, groupID, typeName) VALUES (%1, 18, '%2')"_qs
                    .arg(type.typeID)
                    .arg(QString::fromLatin1(type.name))));
            ASSERT_TRUE(db().Execute(
                u"INSERT INTO twnav_tAssets (itemID, typeID, characterID) VALUES (%1, %1, 1)"_qs
                    .arg(type.typeID)))
                << ErrorText(db()).toStdString();
        }
        std::sort(types.begin(), types.end());
    }
    void TearDown() override {
        StatusSink::install(nullptr);
        RunState.Request = RunStateRecord::Run;
        app.reset();
        Clock::install(nullptr);
        clock.reset();
        DatabaseTest::TearDown();
    }

    // The program's clock stands at 09:00:30 and moves only when told; the simulator's stays
    // there, on the same snapshots.
    void holdClocks() {
        QString error;
        ASSERT_TRUE(database().AddOwnTables(&error)) << error.toStdString();
        clock = std::make_unique<ManualClock>(kNine);
        Clock::install(clock.get());
        WorldConfig world = sim.world().config();
        world.now = kNine;
        sim.setWorld(world);
    }
    void start(const QString& priceSource, QMap<QString, QString> settings = {}) {
        app.reset();
        settings.insert(u"EVEApi/ECBaseURL"_qs, sim.baseUrl());
        settings.insert(u"EVEApi/FuzzworkBaseURL"_qs, sim.baseUrl());
        settings.insert(u"EVEApi/PriceSource"_qs, priceSource);
        settings.insert(u"ESI/BaseURL"_qs, sim.baseUrl());
        app = std::make_unique<DatabaseApplication>(database().connectionString(), settings);
        ASSERT_EQ(app->initResult(), 0) << app->logText().toStdString();
    }
    std::int64_t count(const QString& where) {
        cDBRecordset rs =
            db().OpenRecordset(u"SELECT COUNT(*) AS n FROM twnav_tItemValue WHERE "_qs + where);
        const std::int64_t n = rs.AtEnd() ? -1 : rs.GetInt64(u"n"_qs, 0);
        rs.Close();
        return n;
    }
    std::optional<Money> stored(int typeID, int source, int valueType) {
        cEVEItemValue row;
        if (!row.Load(typeID, source, valueType)) {
            return std::nullopt;
        }
        EXPECT_EQ(row.UserSet(), 0) << typeID << " " << valueType;
        return row.ItemValue();
    }
    // Every item value with its date, one line a row: what a run wrote, to compare.
    std::string itemValueRows() {
        cDBRecordset rs = db().OpenRecordset(
            u"SELECT typeID, ValueSource, ValueType, ItemValue, ValueDateTime, UserSet FROM "
            "twnav_tItemValue ORDER BY typeID, ValueSource, ValueType"_qs);
        std::string text;
        while (!rs.AtEnd()) {
            text += QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                        .arg(rs.GetInt64(u"typeID"_qs, 0))
                        .arg(rs.GetInt64(u"ValueSource"_qs, 0))
                        .arg(rs.GetInt64(u"ValueType"_qs, 0))
                        .arg(rs.GetMoney(u"ItemValue"_qs).toString())
                        .arg(rs.GetDate(u"ValueDateTime"_qs).toString(Qt::ISODate))
                        .arg(rs.GetInt64(u"UserSet"_qs, 0))
                        .toStdString();
            rs.MoveNext();
        }
        rs.Close();
        return text;
    }
    // The figures of a type as the simulator's region book lists its orders.
    TypeFigures regionFigures(int typeID, int regionID = kTheForge, int depth = kDepth) {
        TypeBook book;
        eveapisim::RegionOrderFilter filter;
        filter.typeID = typeID;
        eveapisim::RegionBook(sim.world().config().seed, regionID, depth, 0)
            .forEach(filter, [&book](const eveapisim::SimMarketOrder& order) {
                (order.buy ? book.buy : book.sell)
                    .Add(Money::fromRaw(order.price * 100), order.volRemaining);
            });
        return FiguresOf(book);
    }
    int requests(const QString& path) { return sim.requestCount(path); }

    const QDateTime kNine{QDate(2026, 11, 2), QTime(9, 0, 30), QTimeZone::utc()};
    EveApiSim sim;
    StopAtStatusLine status;
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<DatabaseApplication> app;
    QList<std::int32_t> types;  // every type of the world, one asset each
};

TEST_P(LiveItemValues, EsiPricesEveryTypeFromTheRegionsOrdersAndAddsItsMarketPrices) {
    start(u"ESI"_qs);
    cEVEItemValues values;
    values.SetIVForTypeID(kBlueprint, Money());
    EXPECT_EQ(values.CalculateIVFromEVECentral(-1), types.size());
    EXPECT_FALSE(values.Failed()) << app->logText().toStdString();

    int priced = 0;
    for (const int typeID : types) {
        const TypeFigures expected = regionFigures(typeID);
        if (expected.empty()) {
            // Nothing prices it: its rows of source 1 stay as they were.
            EXPECT_EQ(count(u"ValueSource = 1 AND UserSet = 0 AND typeID = %1"_qs.arg(typeID)), 0)
                << typeID;
            continue;
        }
        ++priced;
        for (int valueType = 0; valueType < 9; ++valueType) {
            EXPECT_EQ(stored(typeID, 1, valueType), FigureOf(expected, valueType))
                << typeID << " value type " << valueType;
        }
    }
    EXPECT_EQ(priced, eveapisim::MarketTypes().size());
    EXPECT_EQ(count(u"typeID = %1 AND ValueSource = 1 AND UserSet = 1 AND ItemValue = 0"_qs.arg(
                  kBlueprint)),
              6);
    EXPECT_EQ(count(u"typeID = %1"_qs.arg(kOffice)), 0);

    // ESI's market prices of every type that has them, the blueprint among them.
    int withPrices = 0;
    for (const QJsonValue& entry : eveapisim::EsiMarketPricesJson(sim.world().config().seed)) {
        const QJsonObject row = entry.toObject();
        const int typeID = row.value(u"type_id"_qs).toInt();
        ++withPrices;
        EXPECT_EQ(stored(typeID, EsiMarketPrices::kValueSource, EsiMarketPrices::kAverage),
                  Money::fromDouble(row.value(u"average_price"_qs).toDouble()));
        EXPECT_EQ(stored(typeID, EsiMarketPrices::kValueSource, EsiMarketPrices::kAdjusted),
                  Money::fromDouble(row.value(u"adjusted_price"_qs).toDouble()));
    }
    EXPECT_GT(withPrices, priced);
    EXPECT_EQ(count(u"ValueSource = 3"_qs), 2 * withPrices);

    const qint64 orders =
        eveapisim::RegionBook(sim.world().config().seed, kTheForge, kDepth, 0).count({});
    EXPECT_EQ(requests(u"/markets/%1/orders"_qs.arg(kTheForge)), (orders + 999) / 1000);
    EXPECT_EQ(requests(u"/markets/prices"_qs), 1);
    EXPECT_EQ(requests(u"/api/marketstat"_qs), 0);
    EXPECT_TRUE(status.lines.contains(u"Retrieving data from EVE Central ... part 1"_qs));
}

TEST_P(LiveItemValues, TheRegionLimitChoosesTheMarketAndAFailedWalkStoresNoFigures) {
    start(u"esi"_qs, {{u"AssetOptions/ItemValueDoLimitRegion"_qs, u"1"_qs},
                      {u"AssetOptions/ItemValueLimitRegion"_qs, u"10000043"_qs}});
    cEVEItemValues values;
    values.CalculateIVFromEVECentral(-1);
    EXPECT_FALSE(values.Failed());
    EXPECT_GT(requests(u"/markets/10000043/orders"_qs), 0);
    EXPECT_EQ(requests(u"/markets/10000002/orders"_qs), 0);
    EXPECT_EQ(stored(34, 1, 1), regionFigures(34, 10000043).buy.average);

    // A region ESI does not know: the step fails with the reason, no figure changes, and the
    // market prices still arrive.
    start(u"ESI"_qs, {{u"AssetOptions/ItemValueDoLimitRegion"_qs, u"1"_qs},
                      {u"AssetOptions/ItemValueLimitRegion"_qs, u"99"_qs}});
    const std::int64_t before = count(u"ValueSource = 1"_qs);
    ASSERT_TRUE(db().Execute(u"DELETE FROM twnav_tItemValue WHERE ValueSource = 3"_qs));
    cEVEItemValues failing;
    EXPECT_EQ(failing.CalculateIVFromEVECentral(-1), 0);
    EXPECT_TRUE(failing.Failed());
    EXPECT_EQ(count(u"ValueSource = 1"_qs), before);
    EXPECT_GT(count(u"ValueSource = 3"_qs), 0);
    EXPECT_TRUE(status.lines.contains(u"Unable to retrieve the ESI orders of region 99"_qs));
    EXPECT_TRUE(app->logText().contains(u"Unable to retrieve the ESI orders of region 99: "_qs));
}

TEST_P(LiveItemValues, AStopDuringTheWalkOrInAPartStoresNothingOfIt) {
    start(u"ESI"_qs);
    struct Case {
        const char* stopAt;
        const char* what;
    };
    const Case cases[] = {
        {"Retrieving the orders of region 10000002 from ESI ... page 2 of", "during the walk"},
        {"Mexallon", "after two types of the part were saved"},
    };
    for (const Case& c : cases) {
        RunState.Request = RunStateRecord::Run;
        status.stopAt = QLatin1String(c.stopAt);
        status.prefix = true;
        cEVEItemValues values;
        values.CalculateIVFromEVECentral(-1);
        EXPECT_FALSE(values.Failed()) << c.what;
        EXPECT_EQ(count(u"1 = 1"_qs), 0) << c.what;
        EXPECT_EQ(requests(u"/markets/prices"_qs), 0) << c.what;
    }
    EXPECT_FALSE(status.lines.contains(u"Isogen"_qs));
}

TEST_P(LiveItemValues, FuzzworkStoresTheServicesFiguresAndWhatFollowsForAllOrders) {
    start(u"Fuzzwork"_qs);
    cEVEItemValues values;
    EXPECT_EQ(values.CalculateIVFromEVECentral(-1), types.size());
    EXPECT_FALSE(values.Failed()) << app->logText().toStdString();
    ASSERT_EQ(requests(u"/aggregates/"_qs), 1);
    QStringList typeTexts;
    for (const int typeID : types) {
        typeTexts << QString::number(typeID);
    }
    const RecordedRequest request = sim.requests().first();
    EXPECT_EQ(request.param(u"region"), QString::number(kTheForge));
    EXPECT_EQ(request.param(u"types"), typeTexts.join(u','));

    // The figures are those the reader takes from the simulator's own answer.
    eveapisim::AggregatesPlace place;
    place.region = kTheForge;
    place.hasRegion = true;
    QHash<int, TypeFigures> answer;
    QString error;
    ASSERT_TRUE(ParseFuzzworkAggregates(
        eveapisim::AggregatesDocument(sim.world().config().seed, kDepth, place, types, 0), &answer,
        &error));
    int priced = 0;
    for (const int typeID : types) {
        const TypeFigures& expected = answer.value(typeID);
        if (expected.empty()) {
            EXPECT_EQ(count(u"ValueSource = 1 AND typeID = %1"_qs.arg(typeID)), 0) << typeID;
            continue;
        }
        ++priced;
        for (int valueType = 0; valueType < 9; ++valueType) {
            if (valueType == 3 || valueType == 6) {
                EXPECT_EQ(stored(typeID, 1, valueType), std::nullopt) << typeID;
            } else {
                EXPECT_EQ(stored(typeID, 1, valueType), FigureOf(expected, valueType))
                    << typeID << " value type " << valueType;
            }
        }
    }
    EXPECT_EQ(priced, eveapisim::MarketTypes().size());
    EXPECT_EQ(app->logText().count(u"value types 3 and 6 of source 1 are not written"_qs), 1);

    // Within the hour the cached answer serves.
    EXPECT_EQ(cEVEItemValues().CalculateIVFromEVECentral(-1), types.size());
    EXPECT_EQ(requests(u"/aggregates/"_qs), 1);
}

// The market's routes follow their Expires and ETags across runs and restarts: within Expires
// nothing is asked; after it every request carries its ETag, and an unchanged market leaves the
// values as they were (not one row written again). A book that grew deeper changes the later
// pages only: the first ones answer 304 beside them, and the values are still those a fresh walk
// of the whole book gives.
TEST_P(LiveItemValues, TheMarketFollowsItsExpiresAndETagsAndAnUnchangedOneKeepsTheValues) {
    ASSERT_NO_FATAL_FAILURE(holdClocks());
    start(u"ESI"_qs);

    const QString region = u"/markets/%1/orders"_qs.arg(kTheForge);
    const auto pagesOf = [this](int depth) {
        const eveapisim::RegionBook book(sim.world().config().seed, kTheForge, depth, 0);
        return static_cast<int>((book.count({}) + 999) / 1000);
    };
    const auto run = [&]() {
        sim.clearRequests();
        cEVEItemValues values;
        EXPECT_EQ(values.CalculateIVFromEVECentral(-1), types.size());
        EXPECT_FALSE(values.Failed()) << app->logText().toStdString();
    };
    run();
    ASSERT_EQ(requests(region), pagesOf(kDepth));
    ASSERT_GT(pagesOf(kDepth + 1500), pagesOf(kDepth));

    enum class Asked { Nothing, EveryPageWithItsETag, TheChangedBook };
    struct Step {
        const char* name;
        qint64 seconds;  // the program's clock moves on
        bool restart;    // a new application and client on the same database
        int depth;       // of the simulator's region book
        Asked asked;
    };
    // the region's pages expire at 09:05, the prices at 10:00
    const Step steps[] = {
        {"within Expires", 60, false, kDepth, Asked::Nothing},
        {"a restart within Expires", 60, true, kDepth, Asked::Nothing},
        {"after Expires, unchanged", 3600, false, kDepth, Asked::EveryPageWithItsETag},
        {"after Expires, a deeper book", 60, false, kDepth + 1500, Asked::TheChangedBook},
        {"a restart, the deeper book unchanged", 60, true, kDepth + 1500,
         Asked::EveryPageWithItsETag},
    };
    std::string before = itemValueRows();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        clock->advanceSeconds(step.seconds);
        if (step.restart) {
            start(u"ESI"_qs);
        }
        sim.setRegionDepth(step.depth);
        run();
        int conditional = 0;
        for (const RecordedRequest& request : sim.requests()) {
            conditional += request.header("If-None-Match").isEmpty() ? 0 : 1;
        }
        const std::string after = itemValueRows();
        switch (step.asked) {
            case Asked::Nothing:
                EXPECT_EQ(sim.requestCount(), 0);
                EXPECT_TRUE(after == before) << "item values written again";
                break;
            case Asked::EveryPageWithItsETag:
                EXPECT_EQ(requests(region), pagesOf(step.depth));
                EXPECT_EQ(requests(u"/markets/prices"_qs), 1);
                EXPECT_EQ(conditional, sim.requestCount());
                // not one row written again: the clock moved, so their dates would show it
                EXPECT_TRUE(after == before) << "item values written again";
                break;
            case Asked::TheChangedBook:
                // the first pages answered 304 beside the changed ones
                EXPECT_GT(conditional, 1);
                EXPECT_TRUE(after != before);
                for (const int typeID : types) {
                    const TypeFigures expected = regionFigures(typeID, kTheForge, step.depth);
                    for (int valueType = 0; !expected.empty() && valueType < 9; ++valueType) {
                        EXPECT_EQ(stored(typeID, 1, valueType), FigureOf(expected, valueType))
                            << typeID << " value type " << valueType;
                    }
                }
                break;
        }
        before = after;
    }
}

// The pages of a market answered unchanged leave the stored values standing only when they are
// that market's figures for every type asked for; otherwise the pages are read again, also
// within their Expires.
TEST_P(LiveItemValues, UnchangedPagesComputeAgainWhatTheStoredValuesDoNotHold) {
    ASSERT_NO_FATAL_FAILURE(holdClocks());
    constexpr int kMexallon = 36;
    struct Case {
        const char* name;
        std::function<void()> before;  // before the first run, with ESI and The Forge
        std::function<void()> between;
    };
    const Case cases[] = {
        {"a type new among the assets",
         [&] {
             ASSERT_TRUE(
                 db().Execute(u"DELETE FROM twnav_tAssets WHERE typeID = %1"_qs.arg(kMexallon)));
         },
         [&] {
             ASSERT_TRUE(db().Execute(
                 u"INSERT INTO twnav_tAssets (itemID, typeID, characterID) VALUES (%1, %1, 1)"_qs
                     .arg(kMexallon)));
         }},
        {"Fuzzwork's figures in between", [] {},
         [&] {
             start(u"Fuzzwork"_qs);
             cEVEItemValues().CalculateIVFromEVECentral(-1);
         }},
        {"another region's figures in between", [] {},
         [&] {
             start(u"ESI"_qs, {{u"AssetOptions/ItemValueDoLimitRegion"_qs, u"1"_qs},
                               {u"AssetOptions/ItemValueLimitRegion"_qs, u"10000043"_qs}});
             cEVEItemValues().CalculateIVFromEVECentral(-1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db().Execute(u"DELETE FROM twnav_tItemValue"_qs));
        ASSERT_TRUE(db().Execute(u"DELETE FROM foxfetch_tEsiCache"_qs));
        ASSERT_NO_FATAL_FAILURE(c.before());
        start(u"ESI"_qs);
        cEVEItemValues first;
        first.CalculateIVFromEVECentral(-1);
        ASSERT_FALSE(first.Failed()) << app->logText().toStdString();
        ASSERT_NO_FATAL_FAILURE(c.between());
        clock->advanceSeconds(60);

        start(u"ESI"_qs);
        cEVEItemValues again;
        EXPECT_EQ(again.CalculateIVFromEVECentral(-1), types.size());
        EXPECT_FALSE(again.Failed()) << app->logText().toStdString();
        for (const int typeID : types) {
            const TypeFigures expected = regionFigures(typeID);
            for (int valueType = 0; !expected.empty() && valueType < 9; ++valueType) {
                EXPECT_EQ(stored(typeID, 1, valueType), FigureOf(expected, valueType))
                    << typeID << " value type " << valueType;
            }
        }
    }
}

FOXFETCH_ON_BOTH_BACKENDS(LiveItemValues);

// For one world the two living sources agree on every figure they define alike: the volume, the
// cheapest and dearest price and the weighted average of each side. Their medians and
// percentiles differ by definition.
TEST(LiveSources, EsiAndFuzzworkAgreeOnTheFiguresTheyShare) {
    EveApiSim sim;
    sim.setRegionDepth(20000);
    ASSERT_TRUE(sim.listen());
    RunState.Request = RunStateRecord::Run;
    EsiSettings settings;
    settings.baseURL = sim.baseUrl();
    EsiClient client(settings, nullptr);
    QSet<int> wanted;
    QList<int> typeIDs;
    for (const eveapisim::SimType& type : eveapisim::MarketTypes()) {
        wanted.insert(type.typeID);
        typeIDs << type.typeID;
    }
    EsiRegionMarket market(client);
    ASSERT_TRUE(market.Walk(kTheForge, wanted)) << market.error().toStdString();

    eveapisim::AggregatesPlace place;
    place.region = kTheForge;
    place.hasRegion = true;
    QHash<int, TypeFigures> fuzzwork;
    QString error;
    ASSERT_TRUE(ParseFuzzworkAggregates(
        eveapisim::AggregatesDocument(sim.world().config().seed, 20000, place, typeIDs, 0),
        &fuzzwork, &error));
    for (const int typeID : typeIDs) {
        const TypeFigures esi = FiguresOf(market.books().value(typeID));
        ASSERT_FALSE(esi.empty()) << typeID;
        for (const bool buy : {true, false}) {
            const MarketFigures& a = buy ? esi.buy : esi.sell;
            const MarketFigures& b = buy ? fuzzwork.value(typeID).buy : fuzzwork.value(typeID).sell;
            const std::string side = std::to_string(typeID) + (buy ? " buy" : " sell");
            EXPECT_EQ(a.volume, b.volume) << side;
            EXPECT_EQ(a.minimum, b.minimum) << side;
            EXPECT_EQ(a.maximum, b.maximum) << side;
            // The service writes its average as a double: it agrees to its last digits.
            EXPECT_NEAR(a.average.toDouble(), b.average.toDouble(),
                        1e-4 + std::abs(a.average.toDouble()) * 1e-12)
                << side;
        }
    }
}

}  // namespace
