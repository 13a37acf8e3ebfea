// Corporation roles from ESI against the in-process simulator: which feeds they allow, and that
// they are asked at most once a day.
#include <gtest/gtest.h>

#include "EsiTransactionFixture.h"
#include "esifeed/EsiRoles.h"

namespace {

const QString kRolesPath = QStringLiteral("/characters/90000001/roles");
constexpr qint64 kHour = 3600;

class EsiRolesTest : public EsiWalletTest {
protected:
    std::optional<bool> allows(EsiRoles::Feed feed, int index = 0) {
        EsiRoles roles(*shared);
        QString error;
        const std::optional<bool> allowed = roles.Allows(character(index), feed, &error);
        EXPECT_EQ(allowed.has_value(), error.isEmpty()) << error.toStdString();
        return allowed;
    }
};

TEST_P(EsiRolesTest, EachFeedNeedsItsRolesAndADirectorHoldsThemAll) {
    EXPECT_EQ(EsiRoles::Needed(EsiRoles::Feed::Wallet), u"Accountant or Junior_Accountant"_qs);
    EXPECT_EQ(EsiRoles::Needed(EsiRoles::Feed::Orders), u"Accountant or Trader"_qs);
    EXPECT_EQ(EsiRoles::Needed(EsiRoles::Feed::Assets), u"Director"_qs);
    struct Case {
        QStringList roles;
        bool wallet;
        bool orders;
        bool assets;
    };
    const Case cases[] = {
        {{}, false, false, false},
        {{u"Station_Manager"_qs}, false, false, false},
        {{u"Junior_Accountant"_qs}, true, false, false},
        {{u"Trader"_qs}, false, true, false},
        {{u"Accountant"_qs}, true, true, false},
        {{u"Director"_qs}, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.roles.join(u',').toStdString());
        sim.setEsiCharacterRoles(90000001, c.roles);
        // A new day: the roles are asked again, once for every feed.
        advance(24 * kHour);
        const int before = requests(kRolesPath);
        EXPECT_EQ(allows(EsiRoles::Feed::Wallet), c.wallet);
        EXPECT_EQ(allows(EsiRoles::Feed::Orders), c.orders);
        EXPECT_EQ(allows(EsiRoles::Feed::Assets), c.assets);
        EXPECT_EQ(requests(kRolesPath), before + 1);
    }
}

TEST_P(EsiRolesTest, RolesAreAskedOnceADayEvenWhenEsiAnswersUnchanged) {
    // Hours since the first ask, and the requests made by then. ESI's answer expires after an
    // hour; the day runs from the last answer, a 304 included (at 25 hours), whether or not
    // the 304 renews Expires.
    const QList<QPair<int, int>> asks = {{0, 1}, {2, 1}, {23, 1}, {25, 2}, {47, 2}, {49, 3}};
    for (const bool renews : {true, false}) {
        SCOPED_TRACE(renews ? "304 renews Expires" : "304 without Expires");
        sim.setEsiNotModifiedRenewsExpires(renews);
        execute(u"DELETE FROM foxfetch_tEsiCache;"_qs);
        sim.clearRequests();
        int hours = 0;
        for (const auto& [at, made] : asks) {
            SCOPED_TRACE(at);
            advance((at - hours) * kHour);
            hours = at;
            EXPECT_EQ(allows(EsiRoles::Feed::Wallet), true);
            EXPECT_EQ(requests(kRolesPath), made);
        }
        QList<QByteArray> tags;
        for (const RecordedRequest& request : sim.requests()) {
            if (request.path == kRolesPath) {
                tags << request.header("If-None-Match");
            }
        }
        ASSERT_EQ(tags.size(), 3);
        EXPECT_TRUE(tags[0].isEmpty());
        EXPECT_FALSE(tags[1].isEmpty());
    }
}

TEST_P(EsiRolesTest, CharacterWithoutLoginCannotBeAsked) {
    EXPECT_EQ(allows(EsiRoles::Feed::Wallet, 1), std::nullopt);
    EXPECT_EQ(requests(u"/characters/90000002/roles"_qs), 0);
}

FOXFETCH_ON_BOTH_BACKENDS(EsiRolesTest);

}  // namespace
