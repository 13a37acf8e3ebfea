// Balances from ESI against the in-process simulator: the figures the EVE API gives for the same
// world, read once per Expires.
#include <gtest/gtest.h>

#include "EsiTransactionFixture.h"
#include "accounts/cEVEChars.h"
#include "esifeed/EsiBalances.h"

namespace {

class EsiBalancesTest : public EsiWalletTest {};

TEST_P(EsiBalancesTest, BalancesAreTheXmlFiguresAndTheStoredAnswerServesUntilExpires) {
    cEVEChars xml;
    Money corporation;
    for (std::int32_t wallet = 1000; wallet <= 1006; ++wallet) {
        corporation += xml.GetAccountBalance(&key(), &character(), 2, wallet);
    }
    struct Case {
        int charOrCorp;
        QString path;
        Money expected;
    };
    const Case cases[] = {{1, u"/characters/90000001/wallet"_qs,
                           xml.GetAccountBalance(&key(), &character(), 1, 1000)},
                          {2, u"/corporations/98000001/wallets"_qs, corporation}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charOrCorp);
        ASSERT_NE(c.expected, Money());
        for (int read = 1; read <= 2; ++read) {
            QString error;
            const std::optional<Money> balance = EsiBalances::Read(context(c.charOrCorp), &error);
            ASSERT_TRUE(balance.has_value()) << error.toStdString();
            EXPECT_EQ(*balance, c.expected);
            EXPECT_EQ(requests(c.path), 1);
        }
    }
}

TEST_P(EsiBalancesTest, RefusedCorporationWalletsGiveNoBalanceAndTheReason) {
    sim.setEsiCharacterRoles(90000001, {u"Trader"_qs});
    QString error;
    EXPECT_FALSE(EsiBalances::Read(context(2), &error).has_value());
    EXPECT_TRUE(error.contains(u"403"_qs)) << error.toStdString();
}

FOXFETCH_ON_BOTH_BACKENDS(EsiBalancesTest);

}  // namespace
