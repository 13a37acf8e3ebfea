#include <gtest/gtest.h>

#include "esifeed/EsiJson.h"

TEST(EsiJsonTest, ValuesReadAsTheXmlApiWroteThem) {
    EXPECT_EQ(EsiJson::ApiDateTime(u"2026-12-01T12:34:56Z"), QStringLiteral("2026-12-01 12:34:56"));
    EXPECT_EQ(EsiJson::ApiDateTime(u"2026-12-01T12:34:56.250Z"),
              QStringLiteral("2026-12-01 12:34:56"));
    EXPECT_TRUE(EsiJson::ApiDateTime(u"2026-12-01 12:34:56").isEmpty());
    EXPECT_EQ(EsiJson::Isk(-1234.5), QStringLiteral("-1234.50"));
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
