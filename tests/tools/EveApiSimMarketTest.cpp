// eveapi-sim's region market over real HTTP: the generated orders of a region's book in ESI's
// pages, a newer snapshot in the middle of a walk, and the Fuzzwork aggregates computed from the
// same books.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QtMath>
#include <algorithm>
#include <functional>
#include <iterator>

#include "EsiHttp.h"
#include "EveApiSim.h"
#include "MarketAggregates.h"
#include "SimJsonHttp.h"
#include "StaticData.h"

using eveapisim::FindType;
using eveapisim::MarketTypes;
using eveapisim::SimType;
using eveapisim::Types;

namespace {

// Region IDs used as books below: kTheForge carries the generated orders at kJitaStation and one
// other location, and kDomain is walked at a large depth.
constexpr int kTheForge = 10000002;
constexpr int kDomain = 10000043;
constexpr qint64 kJitaStation = 60003760;
// Generated orders take IDs from this value up, so any ID below it belongs to one of the world's
// own orders; the tests split books on that line.
constexpr qint64 kFirstGeneratedID = 6000000000LL;
// The regions whose books are summed when an aggregate query names no place, as the "types=34,36"
// case expects.
constexpr int kRegions[] = {10000002, 10000043, 10000032, 10000030, 10000042};

QString RegionPath(int regionID) {
    return QStringLiteral("/markets/%1/orders").arg(regionID);
}

class MarketTest : public ::testing::Test {
protected:
    // The world clock is pinned so every run builds the same world, and listen must succeed before
    // any request or the test stops here.
    void SetUp() override {
        WorldConfig config;
        config.now = QDateTime(QDate(2026, 11, 2), QTime(9, 30), Qt::UTC);
        sim.setWorld(config);
        ASSERT_TRUE(sim.listen());
    }
    // Every request goes through the shared manager to the simulator's base URL, so pathAndQuery
    // must begin with a slash.
    JsonReply get(const QString& pathAndQuery) {
        return SimEsiGet(nam, sim.baseUrl() + pathAndQuery);
    }
    // Every page of a region's orders (query without page), checking that the pages agree on
    // their count and snapshot.
    QList<QJsonObject> walk(int regionID, const QString& query = QStringLiteral("order_type=all")) {
        QList<QJsonObject> orders;
        const QString base = RegionPath(regionID) + QLatin1Char('?') + query;
        // Page 1 is fetched without a page parameter; its X-Pages and Last-Modified are what every
        // later page is checked against.
        const JsonReply first = get(base);
        EXPECT_EQ(first.status, 200) << qPrintable(base);
        // With X-Pages absent or zero, toInt gives 0 and the loop below collects no orders.
        const int pages = first.header("X-Pages").toInt();
        for (int page = 1; page <= pages; ++page) {
            const JsonReply reply =
                page == 1 ? first : get(base + QStringLiteral("&page=%1").arg(page));
            EXPECT_EQ(reply.status, 200) << page;
            EXPECT_EQ(reply.header("X-Pages").toInt(), pages) << page;
            // A consistent walk needs every page from one snapshot; a differing Last-Modified
            // means the book changed under the walk.
            EXPECT_EQ(reply.header("Last-Modified"), first.header("Last-Modified")) << page;
            const QJsonArray rows = reply.json().array();
            // Every page but the last must be full at 1000 rows; only the last may hold fewer.
            if (page < pages) {
                EXPECT_EQ(rows.size(), 1000) << page;
            }
            for (const QJsonValue& row : rows) {
                orders << row.toObject();
            }
        }
        return orders;
    }

    EveApiSim sim;
    QNetworkAccessManager nam;
};

// Read as a 64-bit integer, since generated IDs start above the 32-bit range.
qint64 Id(const QJsonObject& order) {
    return order.value(QLatin1String("order_id")).toInteger();
}

QList<qint64> IdsOf(const QList<QJsonObject>& orders) {
    QList<qint64> ids;
    for (const QJsonObject& order : orders) {
        ids << Id(order);
    }
    return ids;
}

// Comparing its size with the list's size reveals any repeated ID.
QSet<qint64> IdSet(const QList<QJsonObject>& orders) {
    const QList<qint64> ids = IdsOf(orders);
    return QSet<qint64>(ids.cbegin(), ids.cend());
}

// Keeps the input order, so a filtered list can be compared element by element with a filtered
// walk.
QList<QJsonObject> Where(const QList<QJsonObject>& orders,
                         const std::function<bool(const QJsonObject&)>& keep) {
    QList<QJsonObject> kept;
    std::copy_if(orders.cbegin(), orders.cend(), std::back_inserter(kept), keep);
    return kept;
}

// The rows of one page as served, without any paging.
QList<QJsonObject> Rows(const JsonReply& reply) {
    QList<QJsonObject> rows;
    for (const QJsonValue& row : reply.json().array()) {
        rows << row.toObject();
    }
    return rows;
}

bool IsBuy(const QJsonObject& order) {
    return order.value(QLatin1String("is_buy_order")).toBool();
}

int TypeOf(const QJsonObject& order) {
    return order.value(QLatin1String("type_id")).toInt();
}

// The aggregates of one side worked out here from the orders, by the service's definitions.
struct Side {
    // Stays true when the side has no orders; ExpectSide then wants every figure as a numeric
    // zero.
    bool empty = true;
    qint64 volume = 0;
    // Counts distinct price levels, not orders, since Expected fills it from the level list.
    qint64 orderCount = 0;
    double weightedAverage = 0, max = 0, min = 0, median = 0, stddev = 0, percentile = 0;
};

// Orders of the chosen side are merged into price levels keyed in whole cents. Min, max, median
// and population stddev use the level prices unweighted. The weighted average and the 5 %
// percentile weigh each level by its volume and leave out far-off levels.
Side Expected(const QList<QJsonObject>& orders, bool buy) {
    QMap<qint64, qint64> levels;  // cents -> volume
    for (const QJsonObject& order : orders) {
        if (IsBuy(order) == buy) {
            // Rounding to cents merges orders whose prices differ only by float error, so two
            // orders at 4.10 form one level holding their summed volume.
            levels[qRound64(order.value(QLatin1String("price")).toDouble() * 100)] +=
                order.value(QLatin1String("volume_remain")).toInteger();
        }
    }
    Side side;
    if (levels.isEmpty()) {
        return side;
    }
    side.empty = false;
    QList<double> prices;
    // QMap iterates keys in ascending order, so prices run cheapest first and first and last give
    // min and max.
    for (auto it = levels.cbegin(); it != levels.cend(); ++it) {
        prices << it.key() / 100.0;
        side.volume += it.value();
    }
    side.orderCount = prices.size();
    side.min = prices.first();
    side.max = prices.last();
    const qsizetype n = prices.size();
    // Median of the level prices: for levels 1, 2, 200 it is prices[1] = 2; for the two levels 1
    // and 100 it is (1 + 100) / 2 = 50.5.
    side.median = n % 2 ? prices[n / 2] : (prices[n / 2 - 1] + prices[n / 2]) / 2;
    double mean = 0;
    for (const double p : prices) {
        // Population form, divided by n rather than n - 1, with the mean built up as a sum of p /
        // n.
        mean += p / n;
    }
    double variance = 0;
    for (const double p : prices) {
        variance += (p - mean) * (p - mean) / n;
    }
    side.stddev = qSqrt(variance);
    // orders at far-off prices weigh nothing in the average and the percentile
    QList<QPair<double, double>> weighted;  // price, volume; best first
    for (auto it = levels.cbegin(); it != levels.cend(); ++it) {
        // Sell: a level is far off when its cents exceed 100 times the cheapest level's cents,
        // e.g. 20000 > 100 x 100. Buy: far off when 100 times its cents is below the dearest
        // level, e.g. 100 x 100 < 50000. Exactly 100x, 10000 against 100, still counts.
        const bool farOff =
            buy ? it.key() * 100 < levels.lastKey() : it.key() > levels.firstKey() * 100;
        if (!farOff) {
            weighted << qMakePair(it.key() / 100.0, static_cast<double>(it.value()));
        }
    }
    // Buys are best at the highest price, so the ascending list is reversed to put the best level
    // first for the percentile walk.
    if (buy) {
        std::reverse(weighted.begin(), weighted.end());
    }
    double volume = 0, value = 0;
    for (const auto& [price, v] : weighted) {
        volume += v;
        value += price * v;
    }
    // The best level is never far off from itself, so weighted always holds it; e.g. levels 1.00 x
    // 10 and 2.00 x 30 give 70 / 40 = 1.75.
    side.weightedAverage = value / volume;
    // The percentile is the average price of the best 5 % of the weighted volume: with 1 unit at
    // 1.00 and 99 at 3.00, wanted is 5, filled by 1 at 1.00 and 4 at 3.00, so 13 / 5 = 2.6.
    double wanted = volume / 20, best = 0;
    for (const auto& [price, v] : weighted) {
        // Once wanted reaches zero, part is zero and the remaining levels add nothing.
        const double part = std::min(v, wanted);
        best += price * part;
        wanted -= part;
    }
    side.percentile = best / (volume / 20);
    return side;
}

// An empty side must answer every figure as a JSON number equal to 0; a side with orders answers
// them as strings, which are parsed and then compared.
void ExpectSide(const QJsonObject& answer, const Side& expected, const QString& where) {
    static const char* const kFigures[] = {"weightedAverage", "max",        "min",    "stddev",
                                           "median",          "orderCount", "volume", "percentile"};
    if (expected.empty) {
        for (const char* figure : kFigures) {
            const QJsonValue value = answer.value(QLatin1String(figure));
            EXPECT_TRUE(value.isDouble() && value.toDouble() == 0) << qPrintable(where) << figure;
        }
        return;
    }
    const auto number = [&](const char* figure) {
        const QJsonValue value = answer.value(QLatin1String(figure));
        EXPECT_TRUE(value.isString()) << qPrintable(where) << figure;
        return value.toString().toDouble();
    };
    // Volume is compared as the exact decimal string, so no float rounding can hide a difference.
    EXPECT_EQ(answer.value(QLatin1String("volume")).toString(), QString::number(expected.volume))
        << qPrintable(where);
    EXPECT_EQ(number("orderCount"), expected.orderCount) << qPrintable(where);
    const QList<QPair<const char*, double>> prices = {{"weightedAverage", expected.weightedAverage},
                                                      {"max", expected.max},
                                                      {"min", expected.min},
                                                      {"median", expected.median},
                                                      {"stddev", expected.stddev},
                                                      {"percentile", expected.percentile}};
    for (const auto& [figure, value] : prices) {
        // The tolerance is 1e-9 relative for values above 1 and 1e-9 absolute below.
        EXPECT_NEAR(number(figure), value, 1e-9 * std::max(1.0, value))
            << qPrintable(where) << figure;
    }
}

}  // namespace

TEST_F(MarketTest, RegionsListTheirGeneratedOrdersAfterTheWorldsOwn) {
    const QList<QJsonObject> own = walk(kTheForge);
    ASSERT_FALSE(own.isEmpty());
    // Each region's book gains this many generated orders, placed after the world's own, which
    // keep their order.
    sim.setRegionDepth(2500);
    const QList<QJsonObject> all = walk(kTheForge);
    ASSERT_EQ(all.size(), own.size() + 2500);
    EXPECT_EQ(IdsOf(all.mid(0, own.size())), IdsOf(own));
    EXPECT_EQ(IdSet(all).size(), all.size()) << "order ids repeat";

    const QList<QJsonObject> generated = all.mid(own.size());
    QSet<qint64> stations;
    for (const QJsonObject& order : generated) {
        EXPECT_GE(Id(order), kFirstGeneratedID);
        EXPECT_GE(order.value(QLatin1String("volume_total")).toInteger(),
                  order.value(QLatin1String("volume_remain")).toInteger());
        EXPECT_EQ(order.value(QLatin1String("system_id")).toInt(), 30000142);
        stations << order.value(QLatin1String("location_id")).toInteger();
        // buys below the type's base price, sells above it
        const double base = FindType(TypeOf(order))->basePriceCents / 100.0;
        const double price = order.value(QLatin1String("price")).toDouble();
        EXPECT_TRUE(IsBuy(order) ? price < base : price > base) << Id(order);
    }
    // The generated orders sit at exactly these two locations, both in the single system checked
    // above.
    EXPECT_EQ(stations, (QSet<qint64>{kJitaStation, 1035466617946LL}));

    // a type's orders and a side of them, as the whole walk has them
    for (const QString& query :
         {QStringLiteral("order_type=all&type_id=34"), QStringLiteral("order_type=sell&type_id=34"),
          QStringLiteral("order_type=buy&type_id=24698"), QStringLiteral("order_type=buy")}) {
        // The query text alone sets the filter: without type_id any type matches, the words "buy"
        // and "sell" pick a side, and order_type=all contains neither, so both sides stay.
        const bool anyType = !query.contains(QLatin1String("type_id"));
        const int type = query.contains(QLatin1String("24698")) ? 24698 : 34;
        const bool buys = query.contains(QLatin1String("buy"));
        const bool sells = query.contains(QLatin1String("sell"));
        const QList<QJsonObject> expected = Where(all, [&](const QJsonObject& o) {
            return (anyType || TypeOf(o) == type) && (!buys || IsBuy(o)) && (!sells || !IsBuy(o));
        });
        ASSERT_FALSE(expected.isEmpty()) << qPrintable(query);
        // A filtered walk must return the same IDs in the same order as filtering the full walk.
        EXPECT_EQ(IdsOf(walk(kTheForge, query)), IdsOf(expected)) << qPrintable(query);
    }
    // about 30 price levels a side: a type's prices repeat
    QSet<double> sellLevels;
    const QList<QJsonObject> tritanium =
        Where(generated, [](const QJsonObject& o) { return TypeOf(o) == 34 && !IsBuy(o); });
    for (const QJsonObject& order : tritanium) {
        sellLevels << order.value(QLatin1String("price")).toDouble();
    }
    EXPECT_LE(sellLevels.size(), 30);
    // Fewer levels than orders means at least two orders share a price.
    EXPECT_LT(sellLevels.size(), tritanium.size());

    // a region without a station of the world has no market
    EXPECT_TRUE(walk(10000001).isEmpty());
}

TEST_F(MarketTest, PagesOfALargeRegionHoldEveryOrderOnce) {
    sim.setRegionDepth(20000);
    // The world's own order count for this region comes from a walk, because the test sets only
    // the size of the generated part.
    const int own = static_cast<int>(Where(walk(kDomain), [](const QJsonObject& o) {
                                         return Id(o) < kFirstGeneratedID;
                                     }).size());
    const JsonReply first = get(RegionPath(kDomain) + QStringLiteral("?order_type=all"));
    // Ceiling division by the 1000-row page: with 150 own orders, (150 + 20000 + 999) / 1000 = 21
    // pages.
    EXPECT_EQ(first.header("X-Pages").toInt(), (own + 20000 + 999) / 1000);
    const QList<QJsonObject> all = walk(kDomain);
    EXPECT_EQ(all.size(), own + 20000);
    EXPECT_EQ(IdSet(all).size(), all.size());
    const QList<QJsonObject> buys = walk(kDomain, QStringLiteral("order_type=buy"));
    const QList<QJsonObject> sells = walk(kDomain, QStringLiteral("order_type=sell"));
    // The buy and sell walks together give exactly the full book, and each side holds over 8000 of
    // the 20000 generated orders.
    EXPECT_EQ(IdSet(buys) + IdSet(sells), IdSet(all));
    EXPECT_GT(buys.size(), 8000);
    EXPECT_GT(sells.size(), 8000);
    const int pages = first.header("X-Pages").toInt();
    // A page one past X-Pages is refused with 404 rather than served empty.
    EXPECT_EQ(
        get(RegionPath(kDomain) + QStringLiteral("?order_type=all&page=%1").arg(pages + 1)).status,
        404);
}

TEST_F(MarketTest, PageChangeServesLaterRegionPagesFromANewerSnapshot) {
    sim.setRegionDepth(2500);
    const QString path = RegionPath(kTheForge);
    // With PageChange on this path, a later page is served from a newer snapshot than page 1, as
    // the differing Last-Modified below shows.
    sim.setFault(path, Fault::PageChange());
    const JsonReply page1 = get(path + QStringLiteral("?order_type=all"));
    const JsonReply page2 = get(path + QStringLiteral("?order_type=all&page=2"));
    ASSERT_EQ(page1.status, 200);
    ASSERT_EQ(page2.status, 200);
    EXPECT_NE(page1.header("Last-Modified"), page2.header("Last-Modified"));
    // five new orders on top push page 1's last five onto page 2
    const QList<QJsonObject> rows1 = Rows(page1);
    const QList<qint64> ids1 = IdsOf(rows1);
    const QList<qint64> ids2 = IdsOf(Rows(page2));
    ASSERT_EQ(ids1.size(), 1000);
    EXPECT_EQ(ids2.mid(0, 5), ids1.mid(ids1.size() - 5));
    // a walk started again stays on the newer snapshot, whose new orders come first
    const QList<QJsonObject> again = walk(kTheForge);
    // The restarted walk holds the 2500 generated orders, the 5 added ones and the world's own
    // orders; the own orders are counted from page 1's rows only.
    EXPECT_EQ(again.size(), 2500 + 5 + static_cast<int>(Where(rows1, [](const QJsonObject& o) {
                                                            return Id(o) < kFirstGeneratedID;
                                                        }).size()));
    // The five added orders lead the new book, and none of them was on the first page.
    for (const qint64 id : IdsOf(again.mid(0, 5))) {
        EXPECT_FALSE(ids1.contains(id)) << id;
    }
    EXPECT_EQ(IdSet(again).size(), again.size());
}

TEST_F(MarketTest, AggregatesFollowTheDefinitionsOverTheRegionBooks) {
    struct Case {
        int depth;
        const char* query;
        QList<int> regions;  // whose orders count
        qint64 location;     // 0: all of them; else the station or solar system
    };
    // Every market type, for the last case, which asks for all of them in one query.
    QList<int> marketTypes;
    for (const SimType& type : MarketTypes()) {
        marketTypes << type.typeID;
    }
    const QList<int> every(std::begin(kRegions), std::end(kRegions));
    // Cases: a region with the unknown type 999999, whose sides are both empty; a station; a
    // number passed as region that the expected filter matches as a solar system; a region and a
    // station together, where the expected figures take the whole Domain book, so the station does
    // not narrow it; no place, summing every region in kRegions; and every market type at depth 0.
    const QList<Case> cases = {
        {3000, "region=10000002&types=34,24698,16213,999999", {kTheForge}, 0},
        {3000, "station=60003760&types=34,587", {kTheForge}, kJitaStation},
        {3000, "region=30000142&types=34", {kTheForge}, 30000142},
        {3000, "region=10000043&station=60003760&types=35", {kDomain}, 0},
        {800, "types=34,36", every, 0},
        {0, "region=10000030&types=", {10000030}, 0},  // every market type: some one-sided
    };
    int oneSided = 0;
    for (const Case& c : cases) {
        sim.setRegionDepth(c.depth);
        QString query = QLatin1String(c.query);
        QList<int> types;
        // A query ending in types= has every market type appended, which leaves a trailing comma
        // after the last one.
        if (query.endsWith(QLatin1String("types="))) {
            types = marketTypes;
            for (const int type : types) {
                query += QString::number(type) + QLatin1Char(',');
            }
        } else {
            // Otherwise the types are the text after types=, split on commas.
            for (const QString& id : query.section(QLatin1String("types="), 1).split(u',')) {
                types << id.toInt();
            }
        }
        const JsonReply reply = get(QStringLiteral("/aggregates/?") + query);
        ASSERT_EQ(reply.status, 200) << c.query;
        const QJsonObject answer = reply.json().object();
        // One entry per requested type, the unknown one included.
        EXPECT_EQ(answer.size(), types.size()) << c.query;
        for (const int type : types) {
            QList<QJsonObject> orders;
            for (const int region : c.regions) {
                // The expected book is rebuilt from per-type walks of each counted region, then
                // cut to the location when one is set; an order stays if either its location_id or
                // its system_id matches.
                orders += Where(
                    walk(region, QStringLiteral("order_type=all&type_id=%1").arg(type)),
                    [&](const QJsonObject& o) {
                        return c.location == 0 ||
                               o.value(QLatin1String("location_id")).toInteger() == c.location ||
                               o.value(QLatin1String("system_id")).toInteger() == c.location;
                    });
            }
            const QJsonObject figures = answer.value(QString::number(type)).toObject();
            const QString where =
                QStringLiteral("%1 type %2").arg(QLatin1String(c.query)).arg(type);
            const Side buy = Expected(orders, true);
            const Side sell = Expected(orders, false);
            ExpectSide(figures.value(QLatin1String("buy")).toObject(), buy, where);
            ExpectSide(figures.value(QLatin1String("sell")).toObject(), sell, where);
            // Counts types where exactly one side has orders, which proves the empty-side branch
            // of ExpectSide has run.
            oneSided += buy.empty != sell.empty ? 1 : 0;
        }
    }
    EXPECT_GT(oneSided, 0) << "no type with one side empty was compared";

    // Depth goes back to 3000, because the last case left it at 0.
    sim.setRegionDepth(3000);
    // the station leaves out the orders of Jita's market structure
    const auto sellVolume = [&](const char* query) {
        return get(QLatin1String("/aggregates/?") + QLatin1String(query))
            .json()
            .object()
            .value(QLatin1String("34"))
            .toObject()
            .value(QLatin1String("sell"))
            .toObject()
            .value(QLatin1String("volume"))
            .toString()
            .toLongLong();
    };
    EXPECT_LT(sellVolume("station=60003760&types=34"), sellVolume("region=10000002&types=34"));
    // The station's ID passed as region gives the same volume as passing it as station.
    EXPECT_EQ(sellVolume("station=60003760&types=34"), sellVolume("region=60003760&types=34"));
    EXPECT_EQ(sellVolume("station=99999999&types=34"), 0);

    // not an ESI path: its own cache headers and none of ESI's
    const JsonReply reply = get(QStringLiteral("/aggregates/?region=10000002&types=34"));
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "*");
    // Expires lies 300 seconds after Date.
    EXPECT_EQ(eveapisim::ReadHttpDate(reply.header("Expires")),
              eveapisim::ReadHttpDate(reply.header("Date")) + 300);
    EXPECT_FALSE(reply.hasHeader("X-Pages"));
    EXPECT_FALSE(reply.hasHeader("X-Ratelimit-Group"));
    EXPECT_FALSE(reply.hasHeader("X-ESI-Error-Limit-Remain"));
}

TEST(MarketAggregateSide, FarOffPricesWeighNothingInTheAverageAndThePercentile) {
    struct Case {
        const char* name;
        bool buy;
        std::map<qint64, qint64> levels;  // cents -> volume
        double weightedAverage, percentile, median, min, max;
        qint64 volume;
    };
    const Case cases[] = {
        // 200.00 is above 100 x 1.00: counted in the volume and the levels only
        {"sell above 100x",
         false,
         {{100, 10}, {200, 30}, {20000, 5}},
         1.75,
         1.0,
         2.0,
         1.0,
         200.0,
         45},
        // exactly 100 x the cheapest still weighs
        {"sell at 100x", false, {{100, 10}, {10000, 10}}, 50.5, 1.0, 50.5, 1.0, 100.0, 20},
        // 1.00 is below a hundredth of 500.00
        {"buy below 1/100",
         true,
         {{100, 1000}, {40000, 16}, {50000, 4}},
         420.0,
         500.0,
         400.0,
         1.0,
         500.0,
         1020},
        // the best 5 % (5 of 100 units) reach over two levels: 1 at 1.00 and 4 at 3.00
        {"sell percentile over levels",
         false,
         {{100, 1}, {300, 99}},
         2.98,
         2.6,
         2.0,
         1.0,
         3.0,
         100},
        {"buy percentile over levels", true, {{100, 99}, {300, 1}}, 1.02, 1.4, 2.0, 1.0, 3.0, 100},
    };
    // AggregateSide takes the same cents-to-volume levels that Expected builds, so these
    // hand-worked cases pin the service's arithmetic directly. For the buy percentile case the
    // best 5 units are 1 at 3.00 and 4 at 1.00, giving 7 / 5 = 1.4.
    for (const Case& c : cases) {
        const eveapisim::AggregateFigures f = eveapisim::AggregateSide(c.levels, c.buy);
        EXPECT_NEAR(f.weightedAverage, c.weightedAverage, 1e-9) << c.name;
        EXPECT_NEAR(f.percentile, c.percentile, 1e-9) << c.name;
        EXPECT_NEAR(f.median, c.median, 1e-9) << c.name;
        EXPECT_DOUBLE_EQ(f.min, c.min) << c.name;
        EXPECT_DOUBLE_EQ(f.max, c.max) << c.name;
        EXPECT_EQ(f.volume, c.volume) << c.name;
        // orderCount equals the number of levels, far-off ones included.
        EXPECT_EQ(f.orderCount, static_cast<qint64>(c.levels.size())) << c.name;
    }
    // No levels at all give an empty result.
    EXPECT_TRUE(eveapisim::AggregateSide({}, false).empty());
}

TEST_F(MarketTest, MarketPricesCoverEveryTypeWithABasePrice) {
    QSet<int> expected;
    for (const SimType& type : Types()) {
        // Only types with a positive base price are expected, and types without one must not be
        // listed.
        if (type.basePriceCents > 0) {
            expected << type.typeID;
        }
    }
    QSet<int> listed;
    for (const QJsonValue& row : get(QStringLiteral("/markets/prices")).json().array()) {
        listed << row.toObject().value(QLatin1String("type_id")).toInt();
        // Every listed type must carry a positive adjusted price.
        EXPECT_GT(row.toObject().value(QLatin1String("adjusted_price")).toDouble(), 0);
    }
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(listed.contains(16213)) << "a type no order book prices";
}
