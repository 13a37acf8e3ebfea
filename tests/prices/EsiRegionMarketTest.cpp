// The walk over a region's public market: the books of the wanted types against the orders the
// simulator lists, a snapshot changing under the walk, a stop request, failures, and the pages
// read whatever members they carry.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QUrlQuery>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EsiDocuments.h"
#include "EveApiSim.h"
#include "HttpServer.h"
#include "RegionBook.h"
#include "StaticData.h"
#include "app/Clock.h"
#include "app/modGlobal.h"
#include "esi/EsiCache.h"
#include "esi/EsiClient.h"
#include "esi/HttpDate.h"
#include "prices/EsiRegionMarket.h"
#include "tests/support/MarketFiguresText.h"
#include "tests/support/TestDatabase.h"

namespace {

using eveapisim::HttpRequest;
using eveapisim::HttpResponse;

// Every book as its figures, by type: one text to compare.
std::string Text(const QHash<int, TypeBook>& books) {
    // Copied into a QMap so the types come out in ascending order and the text does not depend on
    // hash order.
    QMap<int, TypeBook> sorted;
    for (auto it = books.constBegin(); it != books.constEnd(); ++it) {
        sorted.insert(it.key(), it.value());
    }
    std::string text;
    for (auto it = sorted.constBegin(); it != sorted.constEnd(); ++it) {
        // Each side of the book is reduced to its figures, which Text then prints.
        const TypeFigures figures = FiguresOf(it.value());
        text += std::to_string(it.key()) + " buy " + Text(figures.buy) + " | sell " +
                Text(figures.sell) + "\n";
    }
    return text;
}

// The books of the wanted types, built from a list of orders with Qt's own JSON reader.
QHash<int, TypeBook> BooksOf(const QJsonArray& orders, const QSet<int>& types) {
    // books[typeID] creates an empty book the first time a wanted type appears, so only types that
    // have orders get an entry.
    QHash<int, TypeBook> books;
    for (const QJsonValue& value : orders) {
        const QJsonObject order = value.toObject();
        const int typeID = order.value(QLatin1String("type_id")).toInt();
        // Orders of unwanted types never enter the books, which matches what the market walk is
        // expected to keep.
        if (!types.contains(typeID)) {
            continue;
        }
        TypeBook& book = books[typeID];
        (order.value(QLatin1String("is_buy_order")).toBool() ? book.buy : book.sell)
            .Add(Money::fromDouble(order.value(QLatin1String("price")).toDouble()),
                 order.value(QLatin1String("volume_remain")).toInteger());
    }
    return books;
}

QString Route(int regionID) {
    // The cache key that expectNothingCached builds for each page starts from this route.
    return QStringLiteral("/markets/%1/orders?order_type=all").arg(regionID);
}

class EsiRegionMarketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(database.ok()) << database.error().toStdString();
        QString error;
        ASSERT_TRUE(database.AddOwnTables(&error)) << error.toStdString();
        ASSERT_TRUE(sim.listen()) << sim.errorString().toStdString();
        server.setHandler([this](const HttpRequest& request) { return servePage(request); });
        ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
        // Any stop request left by an earlier test is cleared, so the walk runs.
        RunState.Request = RunStateRecord::Run;

        // The region of the simulated world with the most orders.
        seed = sim.world().config().seed;
        // Each station's region is read at snapshot time now(), and the region listing the most
        // orders is kept.
        for (const eveapisim::SimStation& station : eveapisim::Stations()) {
            const eveapisim::RegionBook book(seed, station.regionID, 0, now());
            const QJsonArray orders =
                QJsonDocument::fromJson(eveapisim::EsiRegionOrdersText(book.slice({}, 0, 1000)))
                    .array();
            if (orders.size() > regionOrders.size()) {
                regionID = station.regionID;
                regionOrders = orders;
            }
        }
        // At least seven orders are needed, so three scripted pages each hold at least one order.
        ASSERT_GE(regionOrders.size(), 7);
        // Every type of the region but the first, and one the region does not trade.
        for (const QJsonValue& order : regionOrders) {
            wanted.insert(order.toObject().value(QLatin1String("type_id")).toInt());
        }
        // The first order's type is left out, so the region always trades a type the walk must
        // skip.
        wanted.remove(regionOrders.first().toObject().value(QLatin1String("type_id")).toInt());
        // A type id the region never trades: the walk must not make an empty book for it.
        wanted.insert(99999999);
        // the order a newer snapshot adds is of a wanted type
        ASSERT_TRUE(wanted.contains(
            regionOrders.last().toObject().value(QLatin1String("type_id")).toInt()));
    }
    // Withdraws any stop request a test made, for the tests that follow.
    void TearDown() override { RunState.Request = RunStateRecord::Run; }

    static qint64 now() { return Clock::current().secsSinceEpoch(); }

    std::unique_ptr<EsiClient> clientOf(const QString& baseURL) {
        EsiSettings settings;
        settings.baseURL = baseURL;
        settings.appVersion = QStringLiteral("1.4.0");
        settings.contact = QStringLiteral("ops@example.com");
        settings.compatibilityDate = QStringLiteral("2026-08-18");
        auto client = std::make_unique<EsiClient>(settings, &database.connection());
        // A 1 ms backoff and a waiter that returns at once keep any retry from delaying the test.
        client->setRetryBackoffMs(1);
        client->setWaiter([](qint64) { return true; });
        return client;
    }
    std::unique_ptr<EsiClient> scriptedClient() {
        return clientOf(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    }

    // The scripted server: the region's orders in pages of `pageSize`, from a snapshot that
    // moves on (one order more on top) when page 2 is asked while `changesLeft` is above 0.
    // `body`, when set, is the only page.
    HttpResponse servePage(const HttpRequest& request) {
        // A request without a page parameter reads as page 0.
        const int page = QUrlQuery(QString::fromUtf8(request.query))
                             .queryItemValue(QStringLiteral("page"))
                             .toInt();
        asked.push_back(page);
        // The snapshot moves on only when page 2 is asked, and at most changesLeft times, which
        // simulates a market that changes in the middle of a walk.
        if (page == 2 && changesLeft > 0) {
            --changesLeft;
            ++snapshot;
        }
        QByteArray text = body;
        int pages = 1;
        // When body is set it becomes the only page, and X-Pages stays 1.
        if (text.isNull()) {
            const QJsonArray orders = ordersOfSnapshot(snapshot);
            // Ceiling division: with 8 orders and a page size of 3, (8 + 2) / 3 = 3 pages.
            pages = static_cast<int>((orders.size() + pageSize - 1) / pageSize);
            // A page past the last one gets the same 404 body ESI sends.
            if (page > pages) {
                return json(404, R"({"error":"Requested page does not exist!"})", {});
            }
            QJsonArray rows;
            // Page p holds the orders from (p − 1) × pageSize up to the end of the list or p ×
            // pageSize, whichever comes first.
            for (qsizetype i = (page - 1) * pageSize;
                 i < std::min<qsizetype>(orders.size(), page * pageSize); ++i) {
                rows.append(orders.at(i));
            }
            text = QJsonDocument(rows).toJson(QJsonDocument::Compact);
        }
        // Each snapshot is 10 seconds newer than the one before. This differing Last-Modified is
        // how the walk can tell that a page belongs to a newer snapshot.
        const qint64 lastModified = started - 60 + 10 * snapshot;
        return json(200, text,
                    {{"Expires", HttpDate::Format(lastModified + 300)},
                     {"Last-Modified", HttpDate::Format(lastModified)},
                     {"X-Pages", QByteArray::number(pages)}});
    }
    // Each generation puts one more copy of the last order on top, with its own order id and
    // price, so generation g lists g more orders.
    QJsonArray ordersOfSnapshot(int generation) const {
        QJsonArray orders = regionOrders;
        for (int n = 0; n < generation; ++n) {
            QJsonObject newer = regionOrders.last().toObject();
            newer.insert(QStringLiteral("order_id"), 5000000000LL + n);
            newer.insert(QStringLiteral("price"), 1234.56 + n);
            newer.insert(QStringLiteral("volume_remain"), 77);
            orders.prepend(newer);
        }
        return orders;
    }
    static HttpResponse json(int status, QByteArray text, eveapisim::HeaderList headers) {
        HttpResponse response;
        response.status = status;
        response.contentType = "application/json; charset=UTF-8";
        response.body = std::move(text);
        response.headers = std::move(headers);
        return response;
    }

    // No page of the walk left a row in the cache.
    void expectNothingCached(int pages) {
        // A page the walk had stored would show up here under its route with the page number.
        EsiCache cache(database.connection());
        for (int page = 1; page <= pages; ++page) {
            EXPECT_FALSE(cache.Load(0, EsiRequest(Route(regionID), 0, page).routeWithPage()))
                << "page " << page;
        }
    }

    TestDatabase database{TestDatabase::Backend::SQLite};
    EveApiSim sim;
    eveapisim::HttpServer server;
    quint64 seed = 0;
    int regionID = 0;
    QJsonArray regionOrders;
    QSet<int> wanted;

    // Set when the fixture is built, so every page's dates are counted from the same start.
    const qint64 started = now();
    qsizetype pageSize = 1000;
    int snapshot = 0;
    int changesLeft = 0;
    QByteArray body;
    std::vector<int> asked;
};

TEST_F(EsiRegionMarketTest, BooksOfTheWantedTypesAreTheOrdersTheSimulatorLists) {
    // Against the simulator itself, whose one page holds the whole region.
    const std::unique_ptr<EsiClient> client = clientOf(sim.baseUrl());
    EsiRegionMarket market(*client);
    std::vector<std::pair<int, int>> progress;
    const auto onPage = [&progress](int page, int pages) { progress.push_back({page, pages}); };
    const std::string expected = Text(BooksOf(regionOrders, wanted));

    ASSERT_TRUE(market.Walk(regionID, wanted, onPage)) << market.error().toStdString();
    EXPECT_EQ(Text(market.books()), expected);
    EXPECT_FALSE(market.books().contains(99999999));
    EXPECT_FALSE(market.stopped());
    EXPECT_EQ(market.pages(), 1);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 1}}));
    // The walk stores none of its pages in the cache.
    expectNothingCached(1);

    // Nothing held back the next walk: the region is asked again and read alike.
    market.clear();
    EXPECT_TRUE(market.books().isEmpty());
    ASSERT_TRUE(market.Walk(regionID, wanted)) << market.error().toStdString();
    EXPECT_EQ(Text(market.books()), expected);
    // Two requests, one per walk: the second walk asked the simulator again.
    EXPECT_EQ(sim.requestCount(QStringLiteral("/markets/%1/orders").arg(regionID)), 2);
}

TEST_F(EsiRegionMarketTest, APageOfANewerSnapshotBeginsTheBooksAgainOnce) {
    struct Case {
        const char* name;
        int changes;
        bool completes;
        int restarts;
        std::vector<int> asked;
    };
    const std::vector<Case> cases = {
        {"one snapshot", 0, true, 0, {1, 2, 3}},
        {"changes once", 1, true, 1, {1, 2, 1, 2, 3}},
        {"changes twice", 2, false, 1, {1, 2, 1, 2}},
    };
    // With 7 orders this gives a page size of 3, and 7, 8 or 9 orders all make three pages.
    pageSize = (regionOrders.size() + 3) / 3;  // three pages, also with one order more
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        snapshot = 0;
        // After two changes the restarted walk meets a newer snapshot again on page 2 and gives
        // up, as the third case expects.
        changesLeft = c.changes;
        asked.clear();
        const std::unique_ptr<EsiClient> client = scriptedClient();
        EsiRegionMarket market(*client);
        std::vector<int> progress;
        const bool completed =
            market.Walk(regionID, wanted, [&progress](int page, int) { progress.push_back(page); });
        EXPECT_EQ(completed, c.completes) << market.error().toStdString();
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(market.restarts(), c.restarts);
        EXPECT_FALSE(market.stopped());
        if (c.completes) {
            // the books of the last snapshot alone: page 1 of the first is not counted twice
            EXPECT_EQ(Text(market.books()), Text(BooksOf(ordersOfSnapshot(c.changes), wanted)));
            EXPECT_EQ(market.pages(), 3);
            EXPECT_EQ(progress.back(), 3);
            EXPECT_TRUE(market.error().isEmpty());
        } else {
            EXPECT_TRUE(market.books().isEmpty());
            EXPECT_FALSE(market.error().isEmpty());
        }
        expectNothingCached(3);
    }
}

TEST_F(EsiRegionMarketTest, AStopRequestEndsTheWalkAfterThePageInHand) {
    // With 7 orders this gives a page size of 3 and three pages.
    pageSize = (regionOrders.size() + 2) / 3;
    const std::unique_ptr<EsiClient> client = scriptedClient();
    EsiRegionMarket market(*client);
    // The stop is requested from the progress callback after page 2 has been read, so page 3 is
    // never asked.
    const bool completed = market.Walk(regionID, wanted, [](int page, int) {
        if (page == 2) {
            RunState.Request = RunStateRecord::Exit;
        }
    });
    EXPECT_FALSE(completed);
    EXPECT_TRUE(market.stopped());
    // Stopping is not a failure: stopped() is set and the error text stays empty.
    EXPECT_TRUE(market.error().isEmpty()) << market.error().toStdString();
    EXPECT_EQ(asked, (std::vector<int>{1, 2}));
    // the books of two pages of three are no market's: none are kept
    EXPECT_TRUE(market.books().isEmpty());

    // The next walk (the stop request withdrawn) starts afresh.
    RunState.Request = RunStateRecord::Run;
    ASSERT_TRUE(market.Walk(regionID, wanted)) << market.error().toStdString();
    EXPECT_FALSE(market.stopped());
    EXPECT_EQ(Text(market.books()), Text(BooksOf(regionOrders, wanted)));
}

TEST_F(EsiRegionMarketTest, AFailingRegionGivesTheReason) {
    const std::unique_ptr<EsiClient> client = clientOf(sim.baseUrl());
    EsiRegionMarket market(*client);
    // region ids lie from 10000000 on: ESI knows no region 99
    EXPECT_FALSE(market.Walk(99, wanted));
    EXPECT_FALSE(market.stopped());
    EXPECT_TRUE(market.books().isEmpty());
    EXPECT_TRUE(market.error().contains(QLatin1String("404"))) << market.error().toStdString();
}

TEST_F(EsiRegionMarketTest, APageIsReadWhateverMembersItCarries) {
    struct Case {
        const char* name;
        const char* page;
        bool read;
        std::string books;  // of types 34 and 35
    };
    const std::vector<Case> cases = {
        {"members in any order, unknown ones skipped whatever they hold",
         R"( [ {"duration":90,"range":"region","note":"a \"quoted\" {brace} [x]",
                "extra":{"a":[1,{"b":"]"}],"c":null},"price":10.5,"volume_remain":3,
                "is_buy_order":true,"order_id":6000000001,"type_id":34,"flag":false},
              {"type_id":34,"is_buy_order":false,"price":1.2e1,"volume_remain":2} ]
         )",
         true, "34 buy 3 10.5 10.5 10.5 10.5 10.5 0 | sell 2 12 12 12 12 12 0\n"},
        // no is_buy_order reads as a sell order; no volume, no price or an unwanted type: none
        {"orders that offer nothing or are not wanted",
         R"([{"type_id":35,"price":4,"volume_remain":5},
             {"type_id":35,"price":9,"volume_remain":0,"is_buy_order":true},
             {"type_id":35,"volume_remain":4,"is_buy_order":true},
             {"type_id":36,"price":4,"volume_remain":5}])",
         true, "35 buy 0 0 0 0 0 0 0 | sell 5 4 4 4 4 4 0\n"},
        {"an empty market", "[]", true, ""},
        {"a broken page", R"([{"type_id":34,"price":,"volume_remain":1}])", false, ""},
        {"a page cut short", R"([{"type_id":34,"price":10,"volume_remain":1},{"type_)", false, ""},
        {"an error object", R"({"error":"Undefined 404 response."})", false, ""},
        {"text after the list", R"([{"type_id":34,"price":10,"volume_remain":1}]<html>)", false,
         ""},
    };
    // One client serves every case, and body is replaced before each walk.
    const std::unique_ptr<EsiClient> client = scriptedClient();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        body = QByteArray(c.page);
        EsiRegionMarket market(*client);
        // Only types 34 and 35 are wanted, so the type 36 order in the second case is dropped.
        EXPECT_EQ(market.Walk(regionID, {34, 35}), c.read);
        EXPECT_EQ(Text(market.books()), c.books);
        // A page that cannot be read fails the walk with a reason and leaves no books, and a page
        // that can be read leaves no error.
        EXPECT_EQ(market.error().isEmpty(), c.read) << market.error().toStdString();
        EXPECT_FALSE(market.stopped());
    }
}

}  // namespace
