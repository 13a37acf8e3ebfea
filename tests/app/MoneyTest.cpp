/*
 * Checks Money, a fixed-point amount held as a 64-bit raw count of ten-thousandths, so 12.5 is raw
 * 125000. The tests cover parsing text, building from whole numbers, doubles and raw counts,
 * arithmetic, and printing. Every listed way into Money beyond the 64-bit range must throw
 * RunTimeError with kOverflow, while the exact edges of the range stay representable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "app/Money.h"
#include "app/RunTimeError.h"

namespace {

// A text and the raw count it must parse to.
struct ParseCase {
    const char* text;
    std::int64_t raw;
};

class MoneyParse : public ::testing::TestWithParam<ParseCase> {};

// ok stays true even for "" and "abc", which parse to 0. Only a number beyond the range clears it,
// as the next test shows.
TEST_P(MoneyParse, ReadsTheLeadingNumberRoundingHalvesToEven) {
    bool ok = false;
    EXPECT_EQ(Money::parse(QString::fromUtf8(GetParam().text), &ok).raw(), GetParam().raw);
    EXPECT_TRUE(ok);
}

// Rounding to four places sends halves to the even neighbour. "0.00005" is half a raw unit and
// rounds to 0, "0.00015" is 1.5 units and rounds to 2, and "0.000051" is just over half, giving 1.
// "1234.56789" gives raw 12345678.9, which rounds to 12345679.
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
    // A number beyond the range yields raw 0 and clears ok, without throwing.
    EXPECT_EQ(Money::parse(u"99999999999999999999", &ok).raw(), 0);
    EXPECT_FALSE(ok);
}

// Every conversion into Money and every sum checks the range: beyond it is "Overflow", never a
// wrapped value (nor undefined behaviour, which the sanitizer build stops at).
TEST(Money, ConversionsAndSumsBeyondTheRangeRaiseOverflow) {
    // The largest whole amount whose raw count fits: int64 max divided by kScale, which is
    // 922337203685477.
    constexpr std::int64_t kTopWhole = std::numeric_limits<std::int64_t>::max() / Money::kScale;
    const Money top = Money::fromRaw(std::numeric_limits<std::int64_t>::max());
    const Money bottom = Money::fromRaw(std::numeric_limits<std::int64_t>::min());
    struct Case {
        const char* name;
        std::function<Money()> convert;
    };
    // top is 922337203685477.5807. Since toWhole rounds halves to even, that is past the half and
    // rounds up to ...478, which fromWhole cannot hold.
    const Case beyond[] = {
        {"the whole form of the top id", [&] { return Money::fromWhole(top.toWhole()); }},
        {"one whole unit above the top", [] { return Money::fromWhole(kTopWhole + 1); }},
        {"one whole unit below the bottom", [] { return Money::fromWhole(-kTopWhole - 1); }},
        {"1e400", [] { return Money::fromDouble(std::numeric_limits<double>::infinity()); }},
        {"-1e400", [] { return Money::fromDouble(-std::numeric_limits<double>::infinity()); }},
        {"NaN", [] { return Money::fromDouble(std::nan("")); }},
        {"a double just beyond", [] { return Money::fromDouble(922337203685478.0); }},
        {"the top plus its smallest unit", [&] { return top + Money::fromRaw(1); }},
        {"the bottom minus its smallest unit", [&] { return bottom - Money::fromRaw(1); }},
        {"the bottom negated", [&] { return -bottom; }},
        {"a sum that passes the top",
         [&] {
             Money sum = top;
             sum += Money::fromWhole(1);
             return sum;
         }},
    };
    for (const Case& c : beyond) {
        SCOPED_TRACE(c.name);
        try {
            (void)c.convert();
            ADD_FAILURE() << "no failure";
        } catch (const RunTimeError& error) {
            EXPECT_EQ(error.number(), RunTimeError::kOverflow);
            EXPECT_EQ(error.description(), QStringLiteral("Overflow"));
        }
    }
    // tryFromDouble reports NaN as an empty optional instead of throwing.
    EXPECT_FALSE(Money::tryFromDouble(std::nan("")).has_value());
    // The edges themselves stay exact.
    EXPECT_EQ(Money::fromWhole(kTopWhole).toString(), QStringLiteral("922337203685477"));
    EXPECT_EQ(Money::fromWhole(-kTopWhole).toString(), QStringLiteral("-922337203685477"));
    // Stepping down one raw unit and back up lands exactly on int64 max, printed with its four
    // places.
    EXPECT_EQ((top - Money::fromRaw(1) + Money::fromRaw(1)).toFixedString(),
              QStringLiteral("922337203685477.5807"));
    // The double -922337203685477.0 is representable and within range, so it converts back to
    // exactly -kTopWhole.
    EXPECT_EQ(Money::fromDouble(-922337203685477.0).toWhole(), -kTopWhole);
}

TEST(Money, PrintsPlainDecimalText) {
    // toString drops trailing zeros ("-12.5", "100"), while toFixedString always shows four
    // decimal places.
    EXPECT_EQ(Money::fromRaw(-125000).toString(), QStringLiteral("-12.5"));
    EXPECT_EQ(Money::fromWhole(100).toString(), QStringLiteral("100"));
    EXPECT_EQ(Money::fromRaw(12345679).toFixedString(), QStringLiteral("1234.5679"));
    // toWhole rounds halves to even: raw 25000 (2.5) gives 2, and raw 35000 (3.5) gives 4.
    EXPECT_EQ(Money::fromRaw(25000).toWhole(), 2);
    EXPECT_EQ(Money::fromRaw(35000).toWhole(), 4);
}

}  // namespace
