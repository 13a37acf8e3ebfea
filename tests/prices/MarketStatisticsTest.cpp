// The figures of a market's price levels against figures worked by hand: volume weighting, the
// median between two levels, the percentile from either end, halves to even, sums beyond 64 bits,
// and "all" over both sides of a book.
#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <vector>

#include "app/Money.h"
#include "prices/MarketStatistics.h"
#include "tests/support/MarketFiguresText.h"

namespace {

Money M(const char* text) {
    return Money::parse(QString::fromLatin1(text));
}

struct Order {
    const char* price;
    qint64 volume;
};

PriceLevels LevelsOf(const std::vector<Order>& orders) {
    PriceLevels levels;
    for (const Order& order : orders) {
        levels.Add(M(order.price), order.volume);
    }
    return levels;
}

std::string Text(qint64 volume, const char* average, const char* maximum, const char* minimum,
                 const char* median, const char* percentile, const char* stddev) {
    MarketFigures f;
    f.volume = volume;
    f.average = M(average);
    f.maximum = M(maximum);
    f.minimum = M(minimum);
    f.median = M(median);
    f.percentile = M(percentile);
    f.stddev = M(stddev);
    return Text(f);
}

TEST(PriceLevels, FiguresAgainstFiguresWorkedByHand) {
    struct Case {
        const char* name;
        std::vector<Order> orders;
        bool fromDearest;
        // volume, average, maximum, minimum, median, percentile, standard deviation
        qint64 volume;
        const char* figures[6];
    };
    const std::vector<Case> cases = {
        // mean 110/4 = 27.5; half (2 of 4) ends exactly on 20: median (20+30)/2 = 25;
        // 5 % of 4 is reached at once at 10; variance (17.5² + 7.5² + 2.5² + 22.5²)/4 = 218.75
        {"even count",
         {{"10", 1}, {"20", 1}, {"30", 1}, {"50", 1}},
         false,
         4,
         {"27.5", "50", "10", "25", "10", "14.7902"}},
        // mean 90/3 = 30; half (1.5 of 3) is passed on 20; variance (400 + 100 + 900)/3
        {"odd count",
         {{"60", 1}, {"10", 1}, {"20", 1}},
         false,
         3,
         {"30", "60", "10", "20", "10", "21.6025"}},
        // one level: every price figure is its price, no spread
        {"one order", {{"12.34", 5}}, false, 5, {"12.34", "12.34", "12.34", "12.34", "12.34", "0"}},
        // two orders at 7.50 make one level of 7 units
        {"one price",
         {{"7.50", 3}, {"7.50", 4}},
         true,
         7,
         {"7.5", "7.5", "7.5", "7.5", "7.5", "0"}},
        // the order at 5 offers nothing: minimum 20, not 5; half (2 of 4) ends on 20
        {"zero volume left out",
         {{"5", 0}, {"20", 2}, {"30", 2}},
         false,
         4,
         {"25", "30", "20", "25", "20", "5"}},
        // mean (1000 + 6000)/400 = 17.5; half (200) is passed on 20 (100, then 400);
        // variance (7.5² × 100 + 2.5² × 300)/400 = 18.75
        {"volume weighted",
         {{"10", 100}, {"20", 300}},
         false,
         400,
         {"17.5", "20", "10", "20", "10", "4.3301"}},
        // 5 % of 100 is 5 units: from the cheapest 10 holds 80 of them
        {"sells: percentile from the cheapest",
         {{"10", 80}, {"20", 16}, {"30", 4}},
         false,
         100,
         {"12.4", "30", "10", "10", "10", "5.1225"}},
        // from the dearest 30 holds 4, 20 brings 20: the 95th percentile is 20;
        // variance (2.4² × 80 + 7.6² × 16 + 17.6² × 4)/100 = 26.24
        {"buys: percentile from the dearest",
         {{"10", 80}, {"20", 16}, {"30", 4}},
         true,
         100,
         {"12.4", "30", "10", "10", "20", "5.1225"}},
        // mean and median 0.00015 → 0.0002 (up to even); deviation 0.00005 → 0 (down to even)
        {"halves up to even",
         {{"0.0001", 1}, {"0.0002", 1}},
         false,
         2,
         {"0.0002", "0.0002", "0.0001", "0.0002", "0.0001", "0"}},
        // mean and median 0.00025 → 0.0002 (down to even)
        {"halves down to even",
         {{"0.0002", 1}, {"0.0003", 1}},
         false,
         2,
         {"0.0002", "0.0003", "0.0002", "0.0002", "0.0002", "0"}},
        // 2 × 10^12 units at 10^9 ISK: price × volume is about 10^25 ten-thousandths, beyond
        // 64 bits; mean and median 1,000,000,000.01, deviation 0.01
        {"sums beyond 64 bits",
         {{"1000000000", 1000000000000}, {"1000000000.02", 1000000000000}},
         false,
         2000000000000,
         {"1000000000.01", "1000000000.02", "1000000000", "1000000000.01", "1000000000", "0.01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MarketFigures figures = LevelsOf(c.orders).Figures(c.fromDearest);
        EXPECT_EQ(Text(figures), Text(c.volume, c.figures[0], c.figures[1], c.figures[2],
                                      c.figures[3], c.figures[4], c.figures[5]));
    }
}

TEST(PriceLevels, OrdersWithoutVolumeLeaveNoLevelAndNoFigures) {
    PriceLevels levels = LevelsOf({{"10", 0}, {"20", -3}});
    EXPECT_TRUE(levels.empty());
    const MarketFigures figures = levels.Figures(false);
    EXPECT_TRUE(figures.empty());
    EXPECT_EQ(figures, MarketFigures());

    levels.Merge(LevelsOf({{"10", 2}, {"30", 1}}));
    levels.Merge(LevelsOf({{"10", 1}}));
    EXPECT_EQ(levels.levelCount(), 2);
    EXPECT_EQ(levels.Figures(false).volume, 4);
}

TEST(FiguresOf, AllOrdersAreBothSidesTogetherWithThePercentileFromTheCheapest) {
    TypeBook book;
    book.buy = LevelsOf({{"9", 10}, {"10", 10}});
    book.sell = LevelsOf({{"11", 10}, {"12", 10}});
    const TypeFigures figures = FiguresOf(book);
    EXPECT_FALSE(figures.empty());
    EXPECT_TRUE(figures.allMedianAndPercentile);
    // buys: 95th percentile from the dearest (10 holds 10 of the 1 unit needed)
    EXPECT_EQ(Text(figures.buy), Text(20, "9.5", "10", "9", "9.5", "10", "0.5"));
    EXPECT_EQ(Text(figures.sell), Text(20, "11.5", "12", "11", "11.5", "11", "0.5"));
    // all: 40 units, mean 420/40 = 10.5; half (20) ends exactly on 10: (10 + 11)/2;
    // 5 % (2 units) from the cheapest: 9; variance (1.5² + 0.5² + 0.5² + 1.5²) × 10/40 = 1.25
    EXPECT_EQ(Text(figures.all), Text(40, "10.5", "12", "9", "10.5", "9", "1.118"));

    // One side only: "all" holds its levels, the percentile still from the cheapest.
    TypeBook buys;
    buys.buy = LevelsOf({{"10", 80}, {"20", 16}, {"30", 4}});
    const TypeFigures buyOnly = FiguresOf(buys);
    EXPECT_TRUE(buyOnly.sell.empty());
    EXPECT_EQ(buyOnly.sell, MarketFigures());
    EXPECT_EQ(buyOnly.buy.percentile, M("20"));
    EXPECT_EQ(buyOnly.all.percentile, M("10"));
    EXPECT_EQ(buyOnly.all.average, buyOnly.buy.average);
    EXPECT_EQ(buyOnly.all.median, buyOnly.buy.median);

    EXPECT_TRUE(FiguresOf(TypeBook()).empty());
}

}  // namespace
