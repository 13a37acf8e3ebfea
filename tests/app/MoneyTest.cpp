#include <gtest/gtest.h>

#include "app/Money.h"

namespace {

struct ParseCase {
    const char* text;
    std::int64_t raw;
};

class MoneyParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(MoneyParse, ReadsTheLeadingNumberRoundingHalvesToEven) {
    bool ok = false;
    EXPECT_EQ(Money::parse(QString::fromUtf8(GetParam().text), &ok).raw(), GetParam().raw);
    EXPECT_TRUE(ok);
}

INSTANTIATE_TEST_SUITE_P(Texts, MoneyParse,
                         ::testing::Values(ParseCase{"", 0}, ParseCase{"abc", 0},
                                           ParseCase{"12.5", 125000}, ParseCase{"-12.5", -125000},
                                           ParseCase{"  7", 70000},
                                           ParseCase{"1234.56789", 12345679},
                                           ParseCase{"0.00005", 0}, ParseCase{"0.00015", 2},
                                           ParseCase{"0.000051", 1},
                                           ParseCase{"123456.78xyz", 1234567800}));

TEST(Money, NumbersBeyondTheRangeFail) {
    bool ok = true;
    EXPECT_EQ(Money::parse(u"99999999999999999999", &ok).raw(), 0);
    EXPECT_FALSE(ok);
}

TEST(Money, PrintsPlainDecimalText) {
    EXPECT_EQ(Money::fromRaw(-125000).toString(), QStringLiteral("-12.5"));
    EXPECT_EQ(Money::fromWhole(100).toString(), QStringLiteral("100"));
    EXPECT_EQ(Money::fromRaw(12345679).toFixedString(), QStringLiteral("1234.5679"));
    EXPECT_EQ(Money::fromRaw(25000).toWhole(), 2);
    EXPECT_EQ(Money::fromRaw(35000).toWhole(), 4);
}

}  // namespace
