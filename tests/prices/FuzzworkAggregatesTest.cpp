// The reader of the Fuzzwork market aggregates: decimal strings and bare numbers, empty sides,
// the figures of all orders derived from the two sides, and text that is no such answer.
#include <gtest/gtest.h>

#include <QHash>
#include <QStringList>
#include <string>
#include <vector>

#include "app/Money.h"
#include "prices/FuzzworkAggregates.h"
#include "tests/support/MarketFiguresText.h"

namespace {

Money M(const char* text) {
    return Money::parse(QString::fromLatin1(text));
}

QHash<int, TypeFigures> Read(const char* json) {
    QHash<int, TypeFigures> figures;
    QString error;
    EXPECT_TRUE(ParseFuzzworkAggregates(QByteArray(json), &figures, &error)) << error.toStdString();
    return figures;
}

// As the service writes it: decimal strings, an orderCount the store has no column for.
const char kTritanium[] = R"({"34":{
  "buy":{"weightedAverage":"5.50168617928","max":"5.89","min":"0.01","stddev":"1.37945","median":"5.6","volume":"10024734026.0","orderCount":"233","percentile":"5.8409"},
  "sell":{"weightedAverage":"6.4","max":"12","min":"6.01","stddev":"0.5","median":"6.3","volume":"2500000000","orderCount":"120","percentile":"6.05"}}})";

TEST(FuzzworkAggregates, ReadsBothSidesAndDerivesWhatFollowsForAllOrders) {
    const QHash<int, TypeFigures> figures = Read(kTritanium);
    ASSERT_TRUE(figures.contains(34));
    const TypeFigures& type = figures.value(34);
    EXPECT_FALSE(type.empty());
    // five decimals and more are rounded to four
    EXPECT_EQ(Text(type.buy), "10024734026 5.5017 5.89 0.01 5.6 5.8409 1.3794");
    EXPECT_EQ(Text(type.sell), "2500000000 6.4 12 6.01 6.3 6.05 0.5");
    // volume 12524734026; average (5.5017 × 10024734026 + 6.4 × 2500000000) / 12524734026
    // = 71153079190.8442 / 12524734026 = 5.68100...; extremes over both sides; median,
    // percentile and deviation cannot be derived
    EXPECT_EQ(Text(type.all), "12524734026 5.681 12 0.01 0 0 0");
    EXPECT_FALSE(type.allMedianAndPercentile);
}

TEST(FuzzworkAggregates, BareZerosAndMissingSidesReadAsNothing) {
    struct Case {
        const char* name;
        const char* json;
        std::string buy;
        std::string sell;
        std::string all;
    };
    const std::vector<Case> cases = {
        {"a bare 0 for a figure and numbers instead of strings",
         R"({"35":{"buy":{"weightedAverage":0,"max":2.5,"min":0,"stddev":0,"median":"2","volume":40,"percentile":2.25},
                   "sell":{"weightedAverage":"3","max":"3","min":"3","stddev":"0","median":"3","volume":"10","percentile":"3"}}})",
         "40 0 2.5 0 2 2.25 0", "10 3 3 3 3 3 0", "50 0.6 3 0 0 0 0"},
        {"a sell side of 0 and no volume", R"({"35":{"buy":0,"sell":{"volume":"0","max":"9"}}})",
         "0 0 0 0 0 0 0", "0 0 0 0 0 0 0", "0 0 0 0 0 0 0"},
        // the extremes of all orders come from the side with volume only
        {"the buy side missing",
         R"({"35":{"sell":{"weightedAverage":"7.25","max":"8","min":"7","stddev":"0.4","median":"7.2","volume":"4","percentile":"7"}}})",
         "0 0 0 0 0 0 0", "4 7.25 8 7 7.2 7 0.4", "4 7.25 8 7 0 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QHash<int, TypeFigures> figures = Read(c.json);
        ASSERT_TRUE(figures.contains(35));
        const TypeFigures& type = figures.value(35);
        EXPECT_EQ(Text(type.buy), c.buy);
        EXPECT_EQ(Text(type.sell), c.sell);
        EXPECT_EQ(Text(type.all), c.all);
        EXPECT_EQ(type.empty(), c.buy.starts_with("0 ") && c.sell.starts_with("0 "));
    }
}

TEST(FuzzworkAggregates, SkipsWhatIsNoTypeAndRefusesWhatIsNoAnswer) {
    // a key that is no type id, a member the reader does not know, a type that is no object
    QHash<int, TypeFigures> figures = Read(
        R"({"total":{"buy":{"volume":"5"}},"36":{"buy":{"volume":"5","max":"1","extra":[1,2]},"note":"x"},"37":"none"})");
    EXPECT_EQ(figures.size(), 2);
    EXPECT_EQ(figures.value(36).buy.volume, 5);
    EXPECT_EQ(figures.value(36).buy.maximum, M("1"));
    EXPECT_TRUE(figures.value(37).empty());

    // the types of a second answer join those read before
    figures = Read(kTritanium);
    const QHash<int, TypeFigures> before = figures;
    QString error;
    ASSERT_TRUE(ParseFuzzworkAggregates(R"({"38":{"sell":{"volume":"1"}}})", &figures, &error));
    EXPECT_EQ(figures.size(), 2);

    for (const char* garbage : {"<html>502 Bad Gateway</html>", "[1,2]", "0", "{\"34\":", ""}) {
        SCOPED_TRACE(garbage);
        error.clear();
        QHash<int, TypeFigures> untouched = before;
        EXPECT_FALSE(ParseFuzzworkAggregates(QByteArray(garbage), &untouched, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(untouched.size(), 1);
        EXPECT_EQ(untouched.value(34).buy, before.value(34).buy);
    }
}

}  // namespace
