// Accounts: loading, the default-account rule, the collection and the change notices.
#include <gtest/gtest.h>

#include <vector>

#include "AccountsFixture.h"
#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEAPIKeys.h"
#include "app/Secrets.h"

namespace {

class cEVEAPIKeyDB : public AccountsTest {};

TEST_P(cEVEAPIKeyDB, NullKeyIDsReadAsMinusOneAndNullTextsAsEmpty) {
    const int id = addAccount(7, 0, -1, -1);
    exec(QStringLiteral("UPDATE twnav_tEVEAPIKeys SET vCodeCorp = NULL WHERE ID = %1").arg(id));
    cEVEAPIKey account;
    // Set before Load, so the -1 read afterwards shows that Load overwrites the field from the
    // NULL column.
    account.setKeyIDCorp(55);
    ASSERT_TRUE(account.Load(id));
    EXPECT_EQ(account.IDAPIKey(), id);
    EXPECT_EQ(account.EVEUserID(), 7);
    EXPECT_EQ(account.KeyIDChar(), -1);
    EXPECT_EQ(account.KeyIDCorp(), -1);
    EXPECT_EQ(account.VCodeChar(), QStringLiteral("vc"));
    EXPECT_EQ(account.VCodeCorp(), QString());
    // The collection key is "APIK" followed by the row ID, not by the user number.
    EXPECT_EQ(account.ColID(), QStringLiteral("APIK%1").arg(id));

    cEVEAPIKey byNumber;
    // The same row again, found by user number 7 this time.
    ASSERT_TRUE(byNumber.LoadByEVEUserID(7));
    EXPECT_EQ(byNumber.IDAPIKey(), id);
    EXPECT_EQ(byNumber.KeyIDCorp(), -1);
}

TEST_P(cEVEAPIKeyDB, LoadingTheDefaultAccountClearsTheFlagOfEveryOtherRow) {
    // All three rows start flagged as default, so Load(second) must clear the flag on the other
    // two.
    const int first = addAccount(1, 1);
    const int second = addAccount(2, 1);
    addAccount(3, 1);
    cEVEAPIKey account;
    ASSERT_TRUE(account.Load(second));
    EXPECT_TRUE(account.IsDefaultAccount());
    EXPECT_EQ(intValue(QStringLiteral("SELECT COUNT(*) AS N FROM twnav_tEVEAPIKeys WHERE "
                                      "DefaultAccount = 1")),
              1);
    EXPECT_EQ(intValue(QStringLiteral("SELECT DefaultAccount FROM twnav_tEVEAPIKeys WHERE ID = %1")
                           .arg(second)),
              1);
    // A plain account changes nothing.
    ASSERT_TRUE(account.Load(first));
    // first was cleared by the previous load, so loading it clears nothing and second keeps the
    // only flag.
    EXPECT_FALSE(account.IsDefaultAccount());
    EXPECT_EQ(intValue(QStringLiteral("SELECT DefaultAccount FROM twnav_tEVEAPIKeys WHERE ID = %1")
                           .arg(second)),
              1);
}

// A verification code is known once its account is loaded: every request body that carries it
// is masked whole, whatever characters it holds.
TEST_P(cEVEAPIKeyDB, LoadedVerificationCodesAreMaskedWholeInRequests) {
    // The codes hold a space, '&' and ';', characters that also separate the body around them;
    // keys 7 and 8 and character 9 must stay readable while each code becomes ***.
    const int id = addAccount(5, 0, 7, 8, QStringLiteral("Ch ar&x;y"), QStringLiteral("Co&rp z"));
    cEVEAPIKey key;
    ASSERT_TRUE(key.Load(id));
    EXPECT_EQ(MaskSecrets(key.CharRequestBody(9)),
              QStringLiteral("keyID=7&vCode=***&characterID=9"));
    EXPECT_EQ(MaskSecrets(key.CorpRequestBody()), QStringLiteral("keyID=8&vCode=***"));
}

TEST_P(cEVEAPIKeyDB, LoadOfAMissingRowFailsAndKeepsTheIdAskedFor) {
    addAccount(1);
    cEVEAPIKey account;
    account.setAccountName(QStringLiteral("kept"));
    // A failed Load leaves the other fields as they were and stores the id it was asked for.
    EXPECT_FALSE(account.Load(4242));
    EXPECT_EQ(account.IDAPIKey(), 4242);
    EXPECT_EQ(account.AccountName(), QStringLiteral("kept"));
    EXPECT_FALSE(account.LoadByEVEUserID(99));
    EXPECT_EQ(account.EVEUserID(), 99);
}

TEST_P(cEVEAPIKeyDB, GetEVEAPIKeysWithoutClausesLoadsEveryAccount) {
    const int a = addAccount(5);
    const int b = addAccount(6, 0, -1, -1);
    const int c = addAccount(8, 1);
    cEVEAPIKeys accounts;
    // A clause of spaces and a null clause both count as no clause, so every row is read.
    ASSERT_TRUE(accounts.GetEVEAPIKeys(QStringLiteral("  "), QString()));
    ASSERT_EQ(accounts.Count(), 3);
    for (const int id : {a, b, c}) {
        ASSERT_NE(accounts.Item(QStringLiteral("APIK%1").arg(id)), nullptr) << id;
    }
    EXPECT_EQ(accounts.Item(QStringLiteral("APIK%1").arg(b))->KeyIDChar(), -1);

    ASSERT_TRUE(accounts.GetEVEAPIKeys(QStringLiteral("WHERE DefaultAccount = 1"),
                                       QStringLiteral("ORDER BY EVEUserID")));
    ASSERT_EQ(accounts.Count(), 1);
    // Item with a number counts from 1 in the collection's order, so 2 is past the single account.
    EXPECT_EQ(accounts.Item(1)->EVEUserID(), 8);
    EXPECT_EQ(accounts.Item(2), nullptr);
}

// cEVEAPIKeyDB's TEST_P cases run only once instantiated with parameters, which this line
// supplies.
FOXFETCH_ON_BOTH_BACKENDS(cEVEAPIKeyDB);

TEST(cEVEAPIKeys, AddingASecondAccountWithTheSameColIDKeepsTheFirst) {
    cEVEAPIKeys accounts;
    auto first = std::make_unique<cEVEAPIKey>();
    first->setIDAPIKey(3);
    first->setAccountName(QStringLiteral("first"));
    auto second = std::make_unique<cEVEAPIKey>();
    second->setIDAPIKey(3);
    second->setAccountName(QStringLiteral("second"));
    // Both carry ColID APIK3; the second Add leaves the first in place and Count at 1.
    accounts.Add(std::move(first));
    accounts.Add(std::move(second));
    ASSERT_EQ(accounts.Count(), 1);
    EXPECT_EQ(accounts.Item(QStringLiteral("APIK3"))->AccountName(), QStringLiteral("first"));
    // Remove takes the ColID, not a position.
    accounts.Remove(QStringLiteral("APIK3"));
    EXPECT_EQ(accounts.Count(), 0);
}

TEST(cEVEAPIKey, NewAccountHasNoKeysAndIDChangeAnnouncesEveryCodeInOrder) {
    cEVEAPIKey account;
    // -1 is the no-key value, the same that a NULL column gives after Load.
    EXPECT_EQ(account.KeyIDChar(), -1);
    EXPECT_EQ(account.KeyIDCorp(), -1);

    std::vector<std::int32_t> codes;
    const void* seen = nullptr;
    account.Notifier().Connect([&](const void* object, std::int32_t code) {
        seen = object;
        codes.push_back(code);
    });
    // Setting the row ID announces eight codes in one fixed order, each with the account as
    // sender; the three single setters below announce one code each, 8, 5 and 4 in call order.
    account.setIDAPIKey(12);
    EXPECT_EQ(codes, (std::vector<std::int32_t>{1, 2, 3, 4, 7, 8, 5, 6}));
    EXPECT_EQ(seen, &account);

    codes.clear();
    account.setKeyIDCorp(4);
    account.setVCodeChar(QStringLiteral("x"));
    account.setDefaultAccount(0);
    EXPECT_EQ(codes, (std::vector<std::int32_t>{8, 5, 4}));
}

TEST(cNotifier, DeliversToListenersInConnectOrderUntilDisconnected) {
    cNotifier notifier;
    std::vector<int> calls;
    // Connect returns the handle Disconnect takes; after it only the second listener gets code 3,
    // so 103 alone follows 2 and 102.
    const int a = notifier.Connect([&](const void*, std::int32_t code) { calls.push_back(code); });
    notifier.Connect([&](const void*, std::int32_t code) { calls.push_back(100 + code); });
    notifier.Notify(nullptr, 2);
    notifier.Disconnect(a);
    notifier.Notify(nullptr, 3);
    EXPECT_EQ(calls, (std::vector<int>{2, 102, 103}));
}

}  // namespace
