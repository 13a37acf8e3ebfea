#include <gtest/gtest.h>

#include <limits>

#include "esifeed/EsiJournalRows.h"

// A journal page read in one pass: the members the journal uses, texts with and without
// escapes, members it skips (nested ones too), and bodies that are no list of entries or hold
// an entry that cannot be stored: a used member of the wrong type, an id beyond 64 bits, an
// entry without its id, date or ref_type.
TEST(EsiJournalRowsTest, ReadsTheEntriesOfAPage) {
    const QByteArray body = R"([
      {"id": 5000000003, "date": "2026-11-02T09:30:00Z", "ref_type": "bounty_prizes",
       "first_party_id": 1000125, "second_party_id": 90000001, "amount": 1234.5,
       "balance": -0.25, "reason": "23317:1,", "context_id": 30000142,
       "context_id_type": "system_id", "description": "x", "extra": {"a": [1, {"b": "}"}]}},
      {"ref_type":"player_donation","id":5000000000,"reason":"caf\u00e9 \ud83d\ude80 \"q\" \\ \/",
       "amount": null, "tax": 1e2, "date": "2026-11-02T09:29:00Z", "first_party_id": null},
      {"id": 4.5e9, "date": "2026-11-02T09:28:00Z", "ref_type": "bounty_prizes", "reason": null}
    ])";
    EsiJournalRows rows;
    QString error;
    ASSERT_TRUE(rows.Read(body, &error)) << error.toStdString();
    ASSERT_EQ(rows.Rows().size(), 3u);
    const EsiJournalRow& a = rows.Rows()[0];
    EXPECT_EQ(a.id, 5000000003LL);
    EXPECT_EQ(a.date, "2026-11-02T09:30:00Z");
    EXPECT_EQ(a.refType, "bounty_prizes");
    EXPECT_EQ(a.firstPartyID, 1000125);
    EXPECT_EQ(a.secondPartyID, 90000001);
    EXPECT_TRUE(a.hasAmount);
    EXPECT_EQ(a.amount, Money::fromRaw(12345000));
    EXPECT_TRUE(a.hasBalance);
    EXPECT_EQ(a.balance, Money::fromRaw(-2500));
    EXPECT_EQ(a.reason, "23317:1,");
    EXPECT_EQ(a.contextID, 30000142);
    EXPECT_EQ(a.contextType, "system_id");
    const EsiJournalRow& b = rows.Rows()[1];
    EXPECT_EQ(b.id, 5000000000LL);
    EXPECT_EQ(b.reason, "caf\xC3\xA9 \xF0\x9F\x9A\x80 \"q\" \\ /");
    EXPECT_FALSE(b.hasAmount);
    EXPECT_FALSE(b.hasBalance);
    EXPECT_EQ(b.firstPartyID, 0);
    EXPECT_EQ(rows.Rows()[2].id, 4500000000LL);
    EXPECT_TRUE(rows.Rows()[2].reason.empty());

    EXPECT_TRUE(rows.Read(" [ ] ", &error));
    EXPECT_TRUE(rows.Rows().empty());
#define ENTRY(members) "[{\"date\": \"2026-11-02T09:30:00Z\", \"ref_type\": \"bounty\"" members "}]"
    for (const char* bad :
         {"", "{}", "[1]", "[{\"id\": 1}", "[{\"id\" 1}]", "[{\"id\": 1},]",
          "[{\"reason\": \"open}]", "[] []", "[{}]", ENTRY(""), ENTRY(", \"id\": null"),
          ENTRY(", \"id\": \"5\""), ENTRY(", \"id\": 9223372036854775808"), ENTRY(", \"id\": 1e30"),
          ENTRY(", \"id\": 1.5"), ENTRY(", \"id\": 1, \"amount\": \"1\""),
          ENTRY(", \"id\": 1, \"context_id\": [1]"), ENTRY(", \"id\": 1, \"reason\": 5"),
          "[{\"id\": 1, \"date\": 20261102, \"ref_type\": \"bounty\"}]"}) {
        error.clear();
        EXPECT_FALSE(rows.Read(bad, &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
        EXPECT_TRUE(rows.Rows().empty()) << bad;
    }
#undef ENTRY
}

// A number no column can hold refuses the page, with its reason, instead of reading as another
// number (1e400 and NaN read as 0, an id beyond 64 bits as 0, a fraction of an id cut).
TEST(EsiJournalRowsTest, ANumberNoColumnHoldsRefusesThePage) {
    const char* const members[] = {
        R"("amount": 1e400)",
        R"("amount": -1e400)",
        R"("balance": NaN)",
        R"("balance": Infinity)",
        R"("amount": -inf)",
        R"("amount": true)",
        R"("id": 9223372036854775808)",
        R"("id": 1e19)",
        R"("id": 5000000000.5)",
        R"("first_party_id": -9223372036854775809)",
        R"("second_party_id": NaN)",
        R"("context_id": 1e400)",
    };
    EsiJournalRows rows;
    for (const char* member : members) {
        SCOPED_TRACE(member);
        const QByteArray body =
            QByteArray(R"([{"id": 5000000001, "amount": 1.5, "date": "2026-11-02T09:30:00Z",
                           "ref_type": "bounty"},
                          {"date": "2026-11-02T09:30:00Z", "ref_type": "bounty", "id": 5, )") +
            member + "}]";
        QString error;
        EXPECT_FALSE(rows.Read(body, &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("The journal page cannot be read (")))
            << error.toStdString();
        EXPECT_TRUE(rows.Rows().empty());
    }
    // Whole numbers written otherwise, and the ends of the 64-bit range, are read.
    QString error;
    ASSERT_TRUE(rows.Read(R"([{"id": 5e9, "date": "2026-11-02T09:30:00Z", "ref_type": "bounty",
                              "first_party_id": 9223372036854775807,
                              "second_party_id": -9223372036854775808, "context_id": 7.0,
                              "amount": 1e-3, "balance": null}])",
                          &error))
        << error.toStdString();
    const EsiJournalRow& row = rows.Rows().front();
    EXPECT_EQ(row.id, 5000000000LL);
    EXPECT_EQ(row.firstPartyID, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(row.secondPartyID, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(row.contextID, 7);
    EXPECT_EQ(row.amount, Money::fromRaw(10));
    EXPECT_FALSE(row.hasBalance);
}
