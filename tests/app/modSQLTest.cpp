/*
 * Tests the SQL text helpers. SQLText trims blanks and doubles apostrophes, optionally adding
 * surrounding quotes. SQLDate writes a 24-hour literal, wrapped in # when asked. An invalid date
 * is written as ZeroDateTime's value.
 */
#include <gtest/gtest.h>

#include "app/db/modSQL.h"

TEST(modSQL, SQLTextTrimsBlanksAndDoublesEveryApostrophe) {
    struct Case {
        QString in;
        bool quote;
        QString out;
    };
    // A null QString with quoting on gives an empty quoted literal. A pair of apostrophes becomes
    // four.
    const Case cases[] = {
        {QStringLiteral("  O'Brien  "), true, QStringLiteral("'O''Brien'")},
        {QStringLiteral("  O'Brien  "), false, QStringLiteral("O''Brien")},
        {QStringLiteral("a''b"), true, QStringLiteral("'a''''b'")},
        {QStringLiteral("'"), false, QStringLiteral("''")},
        {QString(), true, QStringLiteral("''")},
        {QStringLiteral("\tx "), false, QStringLiteral("\tx")},  // blanks only, not tabs
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SQLText(c.in, c.quote), c.out) << c.in.toStdString();
    }
}

TEST(modSQL, SQLDateWritesTheJetLiteralOnTheTwentyFourHourClock) {
    const QDateTime when(QDate(2024, 2, 5), QTime(14, 7, 9));
    EXPECT_EQ(SQLDate(when, true), QStringLiteral("#2024-02-05 14:07:09#"));
    EXPECT_EQ(SQLDate(when, false), QStringLiteral("2024-02-05 14:07:09"));
    // An invalid QDateTime is written as the zero date 1899-12-30, matching ZeroDateTime below.
    EXPECT_EQ(SQLDate(QDateTime(), false), QStringLiteral("1899-12-30 00:00:00"));
    EXPECT_EQ(ZeroDateTime(), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
}
