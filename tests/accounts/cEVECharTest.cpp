// Characters: loading, the default-character rule, virtual characters and their members, the
// collection and the HexID of the rows they download.
#include <gtest/gtest.h>

#include "AccountsFixture.h"
#include "accounts/cEVEChar.h"
#include "accounts/cEVEChars.h"

namespace {

TEST(cEVEChar, HexIDJoinsBothNumbersWithoutLeadingZeros) {
    struct Case {
        std::int32_t user;
        std::int32_t character;
        const char* hex;
    };
    // Each number is written in hex without leading zeros and the two are joined, user first: 10
    // gives A and 90000001 gives 55D4A81, 0 gives 0 and 255 gives FF, and a negative value shows
    // its 32-bit pattern, -1 as FFFFFFFF and the lowest int as 80000000.
    const Case cases[] = {
        {10, 90000001, "A55D4A81"},
        {0, 255, "0FF"},
        {-1, 16, "FFFFFFFF10"},
        {1, -2147483647 - 1, "180000000"},
    };
    for (const Case& c : cases) {
        cEVEChar character;
        character.setEVEUserID(c.user);
        character.setEVEcharID(c.character);
        EXPECT_EQ(character.HexID(), QString::fromLatin1(c.hex)) << c.user << " " << c.character;
    }
    cEVEChar character;
    character.setEVEUserID(10);
    character.setEVEcharID(90000001);
    // ColID is built from the EVE character id, not from the row ID.
    EXPECT_EQ(character.ColID(), QStringLiteral("CHAR90000001"));
    EXPECT_EQ(character.HexID(), QStringLiteral("A55D4A81"));
    character.setEVEUserID(11);  // kept from the first read on
    EXPECT_EQ(character.HexID(), QStringLiteral("A55D4A81"));
}

class cEVECharDB : public AccountsTest {};

TEST_P(cEVECharDB, LoadsTheRowItsAccountAndItsOwnIdsAsMemberLists) {
    const int account = addAccount(10);
    const int id = addChar(10, 90000001, QStringLiteral("Ann"));
    cEVEChar character;
    ASSERT_TRUE(character.Load(id));
    EXPECT_EQ(character.EVECharName(), QStringLiteral("Ann"));
    EXPECT_EQ(character.EVEcharID(), 90000001);
    EXPECT_EQ(character.EVECorpID(), 98000001);
    EXPECT_EQ(character.EVECorpName(), QStringLiteral("Corp 98000001"));
    // IDAPIKey is the ID of the account row with the character's EVEUserID, here the one
    // addAccount(10) returned.
    EXPECT_EQ(character.IDAPIKey(), account);
    EXPECT_EQ(character.SLAccounting(), 0);  // NULL skills stay 0
    EXPECT_FALSE(character.IsVirtualChar());
    // A real character's member lists hold only its own ids, and RealChars stays empty.
    EXPECT_EQ(character.RealCharIDs(), QStringLiteral("90000001"));
    EXPECT_EQ(character.RealUserIDs(), QStringLiteral("10"));
    EXPECT_TRUE(character.RealChars().empty());
    EXPECT_TRUE(character.HasAPIKey());
    EXPECT_EQ(character.HexID(), QStringLiteral("A55D4A81"));
}

TEST_P(cEVECharDB, MissingRowOrMissingAccountFailsTheLoad) {
    addAccount(1);
    const int keyless = addChar(2, 500);
    cEVEChar character;
    // There is no row 777: the load fails and keeps the ID asked for.
    EXPECT_FALSE(character.Load(777));
    EXPECT_EQ(character.ID(), 777);
    // The row exists, but no account has EVEUserID 2, so the load still fails.
    EXPECT_FALSE(character.Load(keyless));
    EXPECT_FALSE(character.HasAPIKey());
}

TEST_P(cEVECharDB, DefaultCharacterClearsOnlyTheOthersOfItsAccount) {
    addAccount(1);
    addAccount(2);
    const int a = addChar(1, 101, QStringLiteral("A"), 1);
    const int b = addChar(1, 102, QStringLiteral("B"), 1);
    const int other = addChar(2, 201, QStringLiteral("C"), 1);
    cEVEChar character;
    // Loading b, flagged in account 1, clears a in the same account, while account 2's flagged row
    // keeps its flag.
    ASSERT_TRUE(character.Load(b));
    EXPECT_TRUE(character.IsDefault());
    const auto flag = [this](int id) {
        return intValue(
            QStringLiteral("SELECT DefaultChar FROM twnav_tEVEChar WHERE ID = %1").arg(id));
    };
    EXPECT_EQ(flag(a), 0);
    EXPECT_EQ(flag(b), 1);
    EXPECT_EQ(flag(other), 1);
}

TEST_P(cEVECharDB, VirtualCharacterListsItsMembers) {
    addAccount(1);
    addAccount(2);
    addAccount(3);
    addChar(1, 900, QStringLiteral("Real one"));
    addChar(2, 901, QStringLiteral("Real two"));
    const int group = addChar(3, 5, QStringLiteral("Group"), 0, 1);
    // addMember takes the virtual row's ID but the member's EVE character id and user number,
    // which is what the lists below hold.
    addMember(group, 900, 1);
    addMember(group, 901, 2);
    addMember(group, 999, 9);  // a member without a row: listed, not loaded
    cEVEChar character;
    ASSERT_TRUE(character.Load(group));
    EXPECT_TRUE(character.IsVirtualChar());
    EXPECT_EQ(character.RealCharIDs(), QStringLiteral("900,901,999"));
    EXPECT_EQ(character.RealUserIDs(), QStringLiteral("1,2,9"));
    // Only members with a character row are loaded, so 999 is absent from RealChars and the second
    // entry is 901's.
    ASSERT_EQ(character.RealChars().size(), 2u);
    EXPECT_EQ(character.RealChars()[1]->EVECharName(), QStringLiteral("Real two"));

    exec(QStringLiteral("DELETE FROM twnav_tRealToVirtChar WHERE IDCharReal = 999"));
    ASSERT_TRUE(character.Load());  // -1: its own ID; the lists are built afresh
    EXPECT_EQ(character.RealCharIDs(), QStringLiteral("900,901"));
    EXPECT_EQ(character.RealUserIDs(), QStringLiteral("1,2"));
}

TEST_P(cEVECharDB, GetEVECharsSkipsACharacterWithoutAccountAndKeepsTheOthers) {
    addAccount(1);
    addChar(1, 101, QStringLiteral("A"));
    addChar(1, 102, QStringLiteral("B"));
    cEVEChars characters;
    ASSERT_TRUE(characters.GetEVEChars());
    // Both rows load; Item(1) counts from 1, so it gives the first row read.
    ASSERT_EQ(characters.Count(), 2);
    EXPECT_EQ(characters.Item(1)->EVECharName(), QStringLiteral("A"));
    EXPECT_NE(characters.Item(QStringLiteral("CHAR102")), nullptr);
    EXPECT_TRUE(characters.SkippedIDs().isEmpty());

    // Account 7 has no row, so this character cannot load.
    const int orphan = addChar(7, 700, QStringLiteral("No account"));
    addChar(1, 103, QStringLiteral("After it"));
    // The walk reports failure yet goes on past the orphan: A, B and the row added after it are
    // kept, and the orphan's row ID, not its EVE id 700, is recorded as skipped.
    EXPECT_FALSE(characters.GetEVEChars(QString(), QStringLiteral("ORDER BY ID")));
    EXPECT_EQ(characters.Count(), 3);
    EXPECT_EQ(characters.Item(QStringLiteral("CHAR700")), nullptr);
    EXPECT_NE(characters.Item(QStringLiteral("CHAR103")), nullptr);
    EXPECT_EQ(characters.SkippedIDs(), QList<std::int32_t>{orphan});

    exec(QStringLiteral("DELETE FROM twnav_tEVEChar WHERE EVEcharID = 700"));
    EXPECT_TRUE(characters.GetEVEChars());  // a new walk forgets the skipped rows
    EXPECT_TRUE(characters.SkippedIDs().isEmpty());
}

FOXFETCH_ON_BOTH_BACKENDS(cEVECharDB);

}  // namespace
