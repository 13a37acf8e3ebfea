/*
 * Checks that EsiJson turns ESI values into the texts the XML API wrote, and that ReadArray takes
 * only a whole JSON array. Amounts a currency column cannot hold become texts that ReadCurrency
 * refuses with a RunTimeError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/NumberReader.h"
#include "app/RunTimeError.h"
#include "esifeed/EsiJson.h"

TEST(EsiJsonTest, ValuesReadAsTheXmlApiWroteThem) {
    EXPECT_EQ(EsiJson::ApiDateTime(u"2026-12-01T12:34:56Z"), QStringLiteral("2026-12-01 12:34:56"));
    EXPECT_EQ(EsiJson::ApiDateTime(u"2026-12-01T12:34:56.250Z"),
              QStringLiteral("2026-12-01 12:34:56"));
    // A date without ESI's T and Z form reads as empty.
    EXPECT_TRUE(EsiJson::ApiDateTime(u"2026-12-01 12:34:56").isEmpty());
    EXPECT_EQ(EsiJson::Isk(-1234.5), QStringLiteral("-1234.50"));
    // The added 1e-9 lifts the value above half a cent, so it rounds up to 0.01.
    EXPECT_EQ(EsiJson::Isk(0.005 + 1e-9), QStringLiteral("0.01"));
    EXPECT_EQ(EsiJson::Whole(QJsonValue(qint64(1035466617946))), QStringLiteral("1035466617946"));

    QJsonArray array;
    QString error;
    EXPECT_TRUE(EsiJson::ReadArray("[1, 2]", &array, &error));
    EXPECT_EQ(array.size(), 2);
    EXPECT_FALSE(EsiJson::ReadArray("{\"a\": 1}", &array, &error));
    EXPECT_FALSE(EsiJson::ReadArray("[1,", &array, &error));
    EXPECT_FALSE(error.isEmpty());
}

// An ESI amount goes through the XML reader as the text the XML API would have written: one no
// currency column holds is refused there, never read as 0.
TEST(EsiJsonTest, AnAmountNoCurrencyHoldsIsRefusedByTheReader) {
    const double inf = std::numeric_limits<double>::infinity();
    // 922337203685477.6 lies just past the largest amount the currency holds; 922337203685477.0
    // below is still read whole.
    for (const double value : {inf, -inf, std::nan(""), 1e300, -1e300, 922337203685477.6}) {
        SCOPED_TRACE(value);
        EXPECT_THROW((void)ReadCurrency(EsiJson::Isk(value)), RunTimeError);
    }
    EXPECT_EQ(ReadCurrency(EsiJson::Isk(922337203685477.0)).toWhole(), 922337203685477LL);
}
