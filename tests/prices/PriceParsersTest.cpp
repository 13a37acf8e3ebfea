// The readers of the two market services' documents and the median rule, on document text.
#include <gtest/gtest.h>

#include <QList>

#include "app/Money.h"
#include "prices/cEVECentral.h"
#include "prices/cEVEMetrics.h"
#include "prices/twMath.h"

namespace {

// Money keeps four decimals, so longer texts are rounded: 1234.56789 reads as 1234.5679 and
// 2.1234567 as 2.1235.
Money M(const char* text) {
    return Money::parse(QString::fromLatin1(text));
}

// Builds one statistics group with fixed figures; only the element name and avg vary, and the name
// is used for both the opening and the closing tag.
QString group(const char* name, const char* avg) {
    return QStringLiteral(
               "<%1><volume>1000</volume><avg>%2</avg><max>30.5</max><min>1.25</min>"
               "<stddev>2.1234567</stddev><median>10.75</median>"
               "<percentile>9.5</percentile></%1>")
        .arg(QLatin1String(name), QLatin1String(avg));
}

// One marketstat document that lists only type 34: the buy group given by the caller, then fixed
// sell and all groups whose averages differ, so each group's figures can be told apart.
QString marketstat(const QString& buyGroup) {
    return u"<?xml version='1.0'?><!-- Automatically generated data from EVE-Central.com -->"
           "<evec_api version=\"2.0\" method=\"marketstat_xml\"><marketstat><type id=\"34\">"_qs +
           buyGroup + group("sell", "12.5") + group("all", "1234.56789") +
           u"</type></marketstat></evec_api>"_qs;
}

// ParseXML returns the number of groups it read, and Value reads one statistic of one group.
TEST(cEVECentral, ReadsEveryGroupOfTheTypeAndZeroesAMissingType) {
    cEVECentral central;
    const QString doc = marketstat(group("buy", "8.25"));
    ASSERT_EQ(central.ParseXML(doc, 34), 3);
    EXPECT_EQ(central.Value(cEVECentral::Buy, cEVECentral::Avg), M("8.25"));
    EXPECT_EQ(central.Value(cEVECentral::Sell, cEVECentral::Avg), M("12.5"));
    EXPECT_EQ(central.Value(cEVECentral::All, cEVECentral::Avg), M("1234.5679"));
    EXPECT_EQ(central.Value(cEVECentral::Sell, cEVECentral::Volume), M("1000"));
    EXPECT_EQ(central.Value(cEVECentral::Sell, cEVECentral::Max), M("30.5"));
    EXPECT_EQ(central.Value(cEVECentral::Sell, cEVECentral::Min), M("1.25"));
    EXPECT_EQ(central.Value(cEVECentral::Sell, cEVECentral::StdDev), M("2.1235"));
    EXPECT_EQ(central.Value(cEVECentral::Sell, cEVECentral::Median), M("10.75"));
    EXPECT_EQ(central.Value(cEVECentral::Sell, cEVECentral::Percentile), M("9.5"));

    // The first type of the document when no type is named.
    cEVECentral first;
    // Without a type argument the first type in the document is read.
    EXPECT_EQ(first.ParseXML(doc), 3);
    EXPECT_EQ(first.Value(cEVECentral::Buy, cEVECentral::Avg), M("8.25"));

    // A type the document does not list: three groups handled, all 21 values 0.
    ASSERT_EQ(central.ParseXML(doc, 35), 3);
    // The casts assume that Group runs over 0..2 and Statistic over 0..6, so all 3 × 7 pairs are
    // visited.
    for (int g = 0; g < 3; ++g) {
        for (int s = 0; s < 7; ++s) {
            EXPECT_EQ(central.Value(cEVECentral::Group(g), cEVECentral::Statistic(s)), Money())
                << g << "/" << s;
        }
    }
}

// setValue seeds the buy figures first, so the test can show that `<buy></buy>` is neither counted
// (2, not 3) nor allowed to overwrite them.
TEST(cEVECentral, AnEmptyGroupKeepsItsValuesAndIsNotCounted) {
    cEVECentral central;
    central.setValue(cEVECentral::Buy, cEVECentral::Avg, M("3.5"));
    central.setValue(cEVECentral::Buy, cEVECentral::Volume, M("77"));
    EXPECT_EQ(central.ParseXML(marketstat(u"<buy></buy>"_qs), 34), 2);
    EXPECT_EQ(central.Value(cEVECentral::Buy, cEVECentral::Avg), M("3.5"));
    EXPECT_EQ(central.Value(cEVECentral::Buy, cEVECentral::Volume), M("77"));
    EXPECT_EQ(central.Value(cEVECentral::Sell, cEVECentral::Avg), M("12.5"));

    // A group with children but missing or unreadable ones reads those as 0; older output
    // has no percentile.
    EXPECT_EQ(central.ParseXML(marketstat(u"<buy><avg>abc</avg><max>7</max></buy>"_qs), 34), 3);
    EXPECT_EQ(central.Value(cEVECentral::Buy, cEVECentral::Avg), Money());
    EXPECT_EQ(central.Value(cEVECentral::Buy, cEVECentral::Max), M("7"));
    EXPECT_EQ(central.Value(cEVECentral::Buy, cEVECentral::Percentile), Money());
}

// Empty text, a truncated document and plain text all return 0 and leave the value seeded before
// them.
TEST(cEVECentral, TextThatDoesNotParseChangesNothing) {
    cEVECentral central;
    central.setValue(cEVECentral::All, cEVECentral::Median, M("5"));
    for (const QString& bad : {u""_qs, u"<evec_api><marketstat>"_qs, u"EVE Central is down"_qs}) {
        EXPECT_EQ(central.ParseXML(bad, 34), 0);
        EXPECT_EQ(central.Value(cEVECentral::All, cEVECentral::Median), M("5"));
    }
}

// Wraps order rows in one item-orders document with a single rowset.
QString itemOrders(const QString& rows) {
    return u"<?xml version='1.0'?><emd version=\"2\"><currentTime>2011-05-01 12:00:00"
           "</currentTime><result><rowset name=\"orders\" key=\"orderID\">"_qs +
           rows + u"</rowset></result></emd>"_qs;
}

// Each row's volume is taken from volEntered; volRemaining is always 1, so the expected figures
// below follow volEntered (300 + 100 = 400).
QString order(int typeID, const char* buySell, const char* price, const char* entered) {
    return QStringLiteral(
               "<row orderID=\"1\" typeID=\"%1\" buysell=\"%2\" price=\"%3\" "
               "volEntered=\"%4\" volRemaining=\"1\" />")
        .arg(typeID)
        .arg(QLatin1String(buySell), QLatin1String(price), QLatin1String(entered));
}

TEST(cEVEMetrics, TwoBuyOrdersGiveTheirFiguresAndKeepTheSellSide) {
    cEVEMetrics metrics;
    metrics.setValue(cEVEMetrics::Sell, cEVEMetrics::AveragePrice, M("99"));
    metrics.setValue(cEVEMetrics::Sell, cEVEMetrics::TotalVolume, M("5"));
    const QString doc = itemOrders(order(34, "b", "20", "300") + order(34, "b", "10", "100") +
                                   order(35, "s", "50", "1"));
    ASSERT_EQ(metrics.ParseXML(doc, 34), 2);
    // Weighted by volume: (20 × 300 + 10 × 100) / 400 = 7000 / 400 = 17.5.
    EXPECT_EQ(metrics.Value(cEVEMetrics::Buy, cEVEMetrics::AveragePrice), M("17.5"));
    EXPECT_EQ(metrics.Value(cEVEMetrics::Buy, cEVEMetrics::MinimumPrice), M("10"));
    EXPECT_EQ(metrics.Value(cEVEMetrics::Buy, cEVEMetrics::MaximumPrice), M("20"));
    // The median is not volume weighted: the middle of the two prices, (10 + 20) / 2 = 15.
    EXPECT_EQ(metrics.Value(cEVEMetrics::Buy, cEVEMetrics::MedianPrice), M("15"));
    EXPECT_EQ(metrics.Value(cEVEMetrics::Buy, cEVEMetrics::TotalVolume), M("400"));
    EXPECT_EQ(metrics.Value(cEVEMetrics::Buy, cEVEMetrics::Zero), Money());
    EXPECT_EQ(metrics.Value(cEVEMetrics::Sell, cEVEMetrics::AveragePrice), M("99"));
    // Combined averages the two sides' prices, (17.5 + 99) / 2 = 58.25, and adds their volumes,
    // 400 + 5 = 405.
    EXPECT_EQ(metrics.Combined(cEVEMetrics::AveragePrice), M("58.25"));
    EXPECT_EQ(metrics.Combined(cEVEMetrics::TotalVolume), M("405"));

    // A type the document does not list: every figure 0.
    EXPECT_EQ(metrics.ParseXML(doc, 36), 0);
    EXPECT_EQ(metrics.Value(cEVEMetrics::Buy, cEVEMetrics::AveragePrice), Money());
    EXPECT_EQ(metrics.Value(cEVEMetrics::Sell, cEVEMetrics::AveragePrice), Money());
    // Text that does not parse changes nothing.
    metrics.setValue(cEVEMetrics::Sell, cEVEMetrics::MedianPrice, M("4"));
    // Unparseable text returns 0 and keeps the median set just before.
    EXPECT_EQ(metrics.ParseXML(u"<emd>"_qs, 34), 0);
    EXPECT_EQ(metrics.Value(cEVEMetrics::Sell, cEVEMetrics::MedianPrice), M("4"));
}

TEST(cEVEMetrics, RowsNeitherBuyNorSellAreSkipped) {
    cEVEMetrics metrics;
    // The rows with buysell "x" or "" are skipped however large their volume; the two sell rows
    // give (30 × 10 + 10 × 30) / 40 = 15.
    const QString doc = itemOrders(order(34, "s", "30", "10") + order(34, "x", "1", "1000") +
                                   order(34, "", "2", "1000") + order(34, "s", "10", "30"));
    ASSERT_EQ(metrics.ParseXML(doc, 34), 2);
    EXPECT_EQ(metrics.Value(cEVEMetrics::Sell, cEVEMetrics::MinimumPrice), M("10"));
    EXPECT_EQ(metrics.Value(cEVEMetrics::Sell, cEVEMetrics::TotalVolume), M("40"));
    EXPECT_EQ(metrics.Value(cEVEMetrics::Sell, cEVEMetrics::AveragePrice), M("15"));

    // Only unknown sides: no order read, the figures are those of a type without orders.
    EXPECT_EQ(metrics.ParseXML(itemOrders(order(34, "x", "1", "1")), 34), 0);
    EXPECT_EQ(metrics.Value(cEVEMetrics::Sell, cEVEMetrics::MinimumPrice), Money());
}

TEST(twMath, MedianOfAnEvenCountIsTheMeanOfTheTwoMiddleValues) {
    struct Case {
        QList<const char*> values;
        const char* median;
    };
    // An empty list gives 0; even counts take the mean of the two middle values, such as (2 + 4) /
    // 2 = 3 and (3 + 5) / 2 = 4; a half in the fifth decimal goes to the even neighbour, so
    // 0.00015 and 0.00025 both become 0.0002.
    const Case cases[] = {
        {{}, "0"},
        {{"7"}, "7"},
        {{"10", "20"}, "15"},
        {{"1", "2", "9"}, "2"},
        {{"1", "2", "4", "100"}, "3"},
        {{"1", "2", "3", "5", "8", "13"}, "4"},
        {{"0.0001", "0.0002"}, "0.0002"},  // 0.00015, half to the even neighbour
        {{"0.0001", "0.0004"}, "0.0002"},  // 0.00025
    };
    for (const Case& c : cases) {
        QList<Money> values;
        for (const char* v : c.values) {
            values << M(v);
        }
        EXPECT_EQ(twMath::MedianCur(values), M(c.median)) << c.median;
    }
}

TEST(twMath, SortAndProductsStayExactBeyondTheRangeOfTheirFactors) {
    QList<Money> values{M("3"), M("-1"), M("2.5"), M("2.5"), M("0")};
    // Sorts ascending and keeps duplicates.
    twMath::SortCur(values);
    EXPECT_EQ(values, (QList<Money>{M("-1"), M("0"), M("2.5"), M("2.5"), M("3")}));

    // 2,000,000,000 × 1,000 held in ten-thousandths overflows 64 bits before the scale is
    // taken off; the product itself fits.
    EXPECT_EQ(twMath::MulCur(M("2000000000"), M("1000")), M("2000000000000"));
    // 0.0003 × 0.5 = 0.00015, which goes to the even 0.0002.
    EXPECT_EQ(twMath::MulCur(M("0.0003"), M("0.5")), M("0.0002"));
    EXPECT_EQ(twMath::DivCur(M("7000"), M("400")), M("17.5"));
    // 9×10^14 × 100 = 9×10^16, which is 9×10^20 ten-thousandths and does not fit, so the product
    // throws, as does division by zero.
    EXPECT_THROW(twMath::MulCur(M("900000000000000"), M("100")), std::exception);
    EXPECT_THROW(twMath::DivCur(M("1"), Money()), std::exception);
}

}  // namespace
