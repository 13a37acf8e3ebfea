// Balances from ESI against the in-process simulator: the figures the EVE API gives for the same
// world, read once per Expires.
#include <gtest/gtest.h>

#include <QJsonValue>
#include <string>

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
        QJsonValue sent;  // the balance ESI sends instead of the world's; undefined: the world's
        Money expected;
    };
    const Case cases[] = {
        {1, u"/characters/90000001/wallet"_qs, QJsonValue::Undefined,
         xml.GetAccountBalance(&key(), &character(), 1, 1000)},
        {2, u"/corporations/98000001/wallets"_qs, QJsonValue::Undefined, corporation},
        // ESI's amounts carry four decimals: they reach the balance as sent
        {1, u"/characters/90000001/wallet"_qs, 9521557812.1564, Money::parse(u"9521557812.1564")},
        {2, u"/corporations/98000001/wallets"_qs, 9521557812.1564,
         Money::parse(u"66650904685.0948")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " " + std::to_string(c.sent.toDouble()));
        ASSERT_NE(c.expected, Money());
        sim.setEsiBalance(c.charOrCorp == 1 ? character().EVEcharID() : character().EVECorpID(),
                          c.sent);
        const int before = requests(c.path);
        for (int read = 1; read <= 2; ++read) {
            QString error;
            const std::optional<Money> balance = EsiBalances::Read(context(c.charOrCorp), &error);
            ASSERT_TRUE(balance.has_value()) << error.toStdString();
            EXPECT_EQ(*balance, c.expected);
            EXPECT_EQ(requests(c.path), before + 1);
        }
        advance(600);  // beyond the stored answer's Expires: the next case asks again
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
