// An account's corporation key answers every corporation document with its own corporation's,
// whichever character asks. A character of another corporation gets no corporation documents
// through it (one line a cycle), and a key whose corporation cannot be read fails the
// corporation steps instead of guessing.
#include <QRegularExpression>
#include <string>

#include "accounts/cEVEChar.h"
#include "app/config/cApplication.h"
#include "app/modGlobal.h"
#include "cycle/cDownloadCycle.h"
#include "tests/support/CycleFixture.h"

namespace {

const QString kCharacters = QStringLiteral("/account/Characters.xml.aspx");

std::string text(const QStringList& lines) {
    return lines.join(u'\n').toStdString();
}

// One account of three characters: the first two (and the corporation key, made with the
// first) in corporation A, the third in corporation B. Every kind is downloaded, both sides.
class CorporationKeyWorld : public CycleTest {
protected:
    WorldConfig worldConfig() const override {
        WorldConfig world = CycleTest::worldConfig();
        world.characterCounts = {3};
        return world;
    }

    void SetUp() override {
        CycleTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        loadCharacters(3);
        ASSERT_EQ(EVEChars->Item(1)->EVECorpID(), corporationA());
        ASSERT_EQ(EVEChars->Item(2)->EVECorpID(), corporationA());
        ASSERT_NE(EVEChars->Item(3)->EVECorpID(), corporationA());
        for (const int flag : {4, 5, 6}) {
            Application->setUpdateFlag(flag, 0);  // the hourly block
        }
    }

    int corporationA() const {
        const World& world = sim.world();
        return world.character(world.accounts().at(0).corpKeyCharacterID)->corporationID;
    }
    int corporationKey() const { return sim.world().accounts().at(0).keyIDCorp; }

    // One cycle after `seconds`; the requests it made, as "path characterID".
    QStringList cycle(int seconds) {
        clock->advanceSeconds(seconds);
        sim.clearRequests();
        sink.clear();
        task->Cycle().MainGetAPI();
        QStringList made;
        for (const RecordedRequest& request : sim.requests()) {
            made << request.path + u' ' + request.param(u"characterID");
        }
        return made;
    }

    QStringList failedSteps() const {
        QStringList steps;
        for (const CycleOutcome::Step& failed : task->Cycle().Outcome().failedSteps) {
            steps << failed.character + QStringLiteral(" - ") + failed.step;
        }
        return steps;
    }
};

class CorporationKeyTest : public CorporationKeyWorld,
                           public ::testing::WithParamInterface<TestDatabase::Backend> {
protected:
    TestDatabase::Backend backend() const override { return GetParam(); }
};

// The wallets of A are walked once and stored under A only; B is asked for nothing, its steps
// are done, and one line a cycle says why. The second cycle, within the characters document's
// cache time, reads it from the cache.
TEST_P(CorporationKeyTest, OtherCorporationGetsNothingThroughTheKey) {
    const cEVEChar& other = *EVEChars->Item(3);
    const QString line =
        QStringLiteral(
            "status: Corporation documents of %1 skipped for %2: the corporation key "
            "%3 of the account serves %4 only.")
            .arg(other.EVECorpName(), other.EVECharName())
            .arg(corporationKey())
            .arg(EVEChars->Item(1)->EVECorpName());
    const QString otherID = QString::number(other.EVEcharID());
    const struct {
        int seconds;
        int charactersRequests;
    } cycles[] = {{0, 1}, {20 * 60, 0}};
    for (const auto& c : cycles) {
        SCOPED_TRACE(c.seconds);
        const QStringList made = cycle(c.seconds);
        EXPECT_EQ(made.filter(kCharacters).size(), c.charactersRequests);
        EXPECT_EQ(text(made.filter(QRegularExpression(u"^/corp/.* "_qs + otherID + u'$'))), "");
        EXPECT_EQ(sink.lines.count(line), 1) << text(sink.lines);
        EXPECT_EQ(text(failedSteps()), "");
        EXPECT_TRUE(sink.lines.contains(u"history: "_qs + charText(3) +
                                        u" - Wallet journal - Corporation"_qs));
        EXPECT_TRUE(
            sink.lines.contains(u"wallet: 3 | "_qs + charText(3) + u" | corporation | n/a"_qs));
    }
    const QString wrongOwner =
        QStringLiteral("CharOrCorp = 2 AND corpID <> %1").arg(corporationA());
    for (const char* table :
         {"twnav_tWalletJournal", "twnav_tWalletTransactions", "twnav_tAssets"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count(QLatin1String(table), wrongOwner), 0);
    }
    // Each of A's seven divisions once.
    const WorldConfig world = worldConfig();
    EXPECT_EQ(count(u"twnav_tWalletJournal"_qs, u"CharOrCorp = 2"_qs),
              7 * world.journalRowsPerWallet);
    EXPECT_EQ(count(u"twnav_tWalletTransactions"_qs, u"CharOrCorp = 2"_qs),
              7 * world.transactionRowsPerWallet);
    EXPECT_EQ(count(u"twnav_tMarketOrders"_qs, u"CharOrCorp = 2 AND characterID = "_qs + otherID),
              0);
    EXPECT_GT(count(u"twnav_tMarketOrders"_qs, u"CharOrCorp = 2"_qs), 0);
}

// When the key's characters document cannot be had, every corporation step of the account
// fails with the reason, said once a cycle, and no corporation document is asked for; the
// personal side is downloaded as ever.
struct UnreadableCase {
    const char* name;
    Fault fault;
    const char* reason;
};

class UnreadableKeyTest : public CorporationKeyWorld,
                          public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableKeyTest, CorporationStepsFailWithTheReason) {
    const UnreadableCase& c = GetParam();
    sim.setFault(kCharacters, c.fault);
    const QStringList made = cycle(0);
    EXPECT_EQ(text(made.filter(u"/corp/"_qs)), "");
    EXPECT_FALSE(made.filter(u"/char/WalletJournal"_qs).isEmpty());
    const QStringList lines = sink.lines.filter(
        u"status: The corporation of the EVE API key "_qs + QString::number(corporationKey()) +
        u" could not be read ("_qs + QLatin1String(c.reason));
    EXPECT_EQ(lines.size(), 1) << text(sink.lines);
    const QStringList failed = failedSteps();
    for (int position = 1; position <= 3; ++position) {
        SCOPED_TRACE(position);
        for (const char* step : {"Wallet balance", "Wallet transactions", "Wallet journal",
                                 "Market orders", "Assets"}) {
            EXPECT_TRUE(failed.contains(charText(position) + u" - "_qs + QLatin1String(step) +
                                        u" - Corporation"_qs))
                << step;
            EXPECT_FALSE(failed.contains(charText(position) + u" - "_qs + QLatin1String(step) +
                                         u" - Personal"_qs))
                << step;
        }
    }
}

const UnreadableCase kUnreadableCases[] = {
    {"AuthenticationFailure", Fault::ApiError(203), "203, Authentication failure."},
    {"ServerError", Fault::Html(503), "503, "},
    {"NotXml", Fault::Malformed(), ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableKeyTest, ::testing::ValuesIn(kUnreadableCases),
                         [](const auto& p) { return std::string(p.param.name); });

FOXFETCH_ON_BOTH_BACKENDS(CorporationKeyTest);

}  // namespace
