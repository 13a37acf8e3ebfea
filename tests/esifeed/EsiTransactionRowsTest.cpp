/*
 * Tests EsiTransactionRows::Read on single-transaction pages built from one well-formed entry with
 * members appended. Overrides must either read to exact column values or make Read refuse the page
 * with its reason and leave no rows behind.
 */
#include <gtest/gtest.h>

#include <QTimeZone>
#include <limits>

#include "esifeed/EsiTransactionRows.h"

namespace {

// One transaction of a character's page with `members` added after (and so overriding) its own.
QByteArray page(const char* members) {
    // With an empty members the page is the base entry alone; page("\"quantity\": 4") ends with
    // "..., \"quantity\": 4}]".
    return QByteArray(R"([{"transaction_id": 5000000001, "date": "2026-11-02T09:30:00Z",
        "quantity": 3, "type_id": 34, "unit_price": 12.5, "client_id": 90000002,
        "location_id": 60003760, "is_buy": false, "is_personal": true,
        "journal_ref_id": 17000000001)") +
           (*members ? QByteArray(", ") + members : QByteArray()) + "}]";
}

// The members of a page as they become the columns' values, read from the JSON text exactly:
// ids beyond 2^53 keep their last digit, prices their four decimals.
TEST(EsiTransactionRowsTest, ReadsEachMemberExactlyFromItsText) {
    EsiTransactionRows rows;
    QString error;
    // false reads a character's page; true, used further down, reads a corporation's.
    ASSERT_TRUE(rows.Read(page(""), false, &error)) << error.toStdString();
    ASSERT_EQ(rows.Rows().size(), 1u);
    const TransactionRow& row = rows.Rows().front();
    EXPECT_EQ(row.transactionID, Money::fromWhole(5000000001));
    // The date text keeps date and time with a space between them and drops the T and the Z.
    EXPECT_EQ(row.dateText, "2026-11-02 09:30:00");
    EXPECT_EQ(row.when, QDateTime(QDate(2026, 11, 2), QTime(9, 30), QTimeZone::utc()));
    EXPECT_EQ(row.quantity, 3);
    EXPECT_EQ(row.typeID, 34);
    EXPECT_EQ(row.price, Money::parse(u"12.5"));
    EXPECT_EQ(row.clientID, 90000002);
    EXPECT_EQ(row.stationID, 60003760);
    EXPECT_EQ(row.transactionType, TransactionRow::Sell);
    EXPECT_EQ(row.transactionFor, TransactionRow::Personal);

    struct Case {
        const char* members;
        Money price;
        std::int64_t clientID;
        std::int64_t locationID;
    };
    const Money base = Money::parse(u"12.5");
    // 0.12345 goes to 0.1234 and 0.12355 to 0.1236, consistent with ties rounded to the even
    // digit. 1.5e3 reads as 1500. 922337203685477.5807 is the largest raw value, qint64 max, at
    // four decimals. 9007199254740993 (2^53 + 1) and its e15 form keep their last digit, and
    // 1035466617946e0 reads as a whole number.
    const Case cases[] = {
        {R"("unit_price": 9521557812.1564)", Money::parse(u"9521557812.1564"), 90000002, 60003760},
        {R"("unit_price": 0.12345)", Money::parse(u"0.1234"), 90000002, 60003760},
        {R"("unit_price": 0.12355)", Money::parse(u"0.1236"), 90000002, 60003760},
        {R"("unit_price": 1.5e3)", Money::fromWhole(1500), 90000002, 60003760},
        {R"("unit_price": 922337203685477.5807)",
         Money::fromRaw(std::numeric_limits<qint64>::max()), 90000002, 60003760},
        {R"("client_id": 9007199254740993)", base, 9007199254740993LL, 60003760},
        {R"("location_id": 9223372036854775807)", base, 90000002,
         std::numeric_limits<std::int64_t>::max()},
        {R"("location_id": 1035466617946e0)", base, 90000002, 1035466617946LL},
        {R"("client_id": 9.007199254740993e15)", base, 9007199254740993LL, 60003760},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        // The same reader is reused; every Read replaces the rows of the one before.
        ASSERT_TRUE(rows.Read(page(c.members), false, &error)) << error.toStdString();
        const TransactionRow& read = rows.Rows().front();
        EXPECT_EQ(read.price, c.price);
        EXPECT_EQ(read.clientID, c.clientID);
        EXPECT_EQ(read.stationID, c.locationID);
    }

    // A purchase; a corporation's rows are its own whatever is_personal says, with no member.
    ASSERT_TRUE(rows.Read(page(R"("is_buy": true, "is_personal": null)"), false, &error));
    EXPECT_EQ(rows.Rows().front().transactionType, TransactionRow::Buy);
    EXPECT_EQ(rows.Rows().front().transactionFor, TransactionRow::Personal);
    ASSERT_TRUE(rows.Read(page(R"("is_personal": false)"), false, &error));
    EXPECT_EQ(rows.Rows().front().transactionFor, TransactionRow::Corporation);
    ASSERT_TRUE(rows.Read(page(""), true, &error));
    EXPECT_EQ(rows.Rows().front().transactionFor, TransactionRow::Corporation);
    EXPECT_EQ(rows.Rows().front().characterID, -1);
    // An empty array, spaces included, is a successful read with no rows.
    ASSERT_TRUE(rows.Read(" [ ] ", false, &error));
    EXPECT_TRUE(rows.Rows().empty());
}

// A transaction that cannot be stored as sent refuses its page, with the reason: a member of
// the wrong type, one left out or null, a number beyond 64 bits or beyond its column.
TEST(EsiTransactionRowsTest, ATransactionThatCannotBeStoredAsSentRefusesThePage) {
    // 922337203685477.5808 is one raw unit above qint64 max. transaction_id 922337203685478 is
    // refused because, read as whole Money, 922337203685478 × 10^4 exceeds that maximum.
    // 9223372036854775808 is 2^63, and quantity 2147483648 is 2^31.
    const char* const members[] = {
        R"("unit_price": "12.5")",
        R"("unit_price": null)",
        R"("unit_price": 1e400)",
        R"("unit_price": NaN)",
        R"("unit_price": 922337203685477.5808)",
        R"("transaction_id": null)",
        R"("transaction_id": "5000000001")",
        R"("transaction_id": 922337203685478)",
        R"("transaction_id": 9223372036854775808)",
        R"("client_id": 5.5)",
        R"("type_id": -9223372036854775809)",
        R"("location_id": [60003760])",
        R"("quantity": 2147483648)",
        R"("is_buy": "true")",
        R"("is_buy": 1)",
        R"("is_personal": "yes")",
        R"("date": "2026-11-02 09:30:00")",
        R"("date": "2026-13-02T09:30:00Z")",
        R"("date": 20261102)",
    };
    EsiTransactionRows rows;
    for (const char* member : members) {
        SCOPED_TRACE(member);
        QString error;
        EXPECT_FALSE(rows.Read(page(member), false, &error));
        EXPECT_TRUE(error.startsWith(u"The transaction page cannot be read ("_qs))
            << error.toStdString();
        // A refused page clears the rows of the earlier successful read.
        EXPECT_TRUE(rows.Rows().empty());
    }
    // is_personal is not in the list: a missing is_personal, like a null one, is not a refusal
    // here.
    for (const char* without : {"transaction_id", "date", "quantity", "type_id", "unit_price",
                                "client_id", "location_id", "is_buy"}) {
        SCOPED_TRACE(without);
        QByteArray body = page("");
        const qsizetype at = body.indexOf(QByteArray("\"") + without + '"');
        // Removes the quoted name through the next comma; every listed member is followed by a
        // comma in the base page, so removing quantity deletes "quantity": 3, and the JSON stays
        // well formed.
        body.remove(at, body.indexOf(',', at) + 1 - at);
        QString error;
        EXPECT_FALSE(rows.Read(body, false, &error));
        EXPECT_TRUE(error.contains(u"an entry without"_qs)) << error.toStdString();
    }
}

}  // namespace
