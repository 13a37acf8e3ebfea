#include "accounts/cEVEChar.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"
#include "cycle/cDownloadCycle.h"
#include "tests/support/CycleFixture.h"

namespace {

const QString kJournal = QStringLiteral("/corp/WalletJournal.xml.aspx");
const QString kTransactions = QStringLiteral("/corp/WalletTransactions.xml.aspx");
// Both walks in the order the cycle makes them, with the step texts of their corporation side.
const struct {
    const QString& path;
    const char* step;
    const char* wallets;
} kWalks[] = {
    {kTransactions, "Wallet transactions - Corporation", "Corporation wallet transactions"},
    {kJournal, "Wallet journal - Corporation", "Corporation wallet journal"},
};
// Each of the seven divisions fits one page in this world.
constexpr int kDivisions = 7;

// Two accounts of one character each, both in one corporation: either account's corporation
// key reaches its wallets. Only the wallet kinds are switched on.
class CorporationWalletsTest : public CycleTest {
protected:
    WorldConfig worldConfig() const override {
        WorldConfig world = CycleTest::worldConfig();
        world.characterCounts = {1, 1};
        return world;
    }

    void SetUp() override {
        CycleTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        loadCharacters(3);
        ASSERT_EQ(EVEChars->Item(1)->EVECorpID(), EVEChars->Item(2)->EVECorpID());
        for (const int flag : {0, 3, 4, 5, 6}) {
            Application->setUpdateFlag(flag, 0);
        }
    }

    // Requests of a path made with the corporation key of the account of the member at a
    // position of EVEChars.
    int requestsThrough(const QString& path, int position) const {
        const World& world = sim.world();
        const int account = world.character(EVEChars->Item(position)->EVEcharID())->account;
        const QString keyID = QString::number(world.account(account)->keyIDCorp);
        int made = 0;
        for (const RecordedRequest& request : sim.requests()) {
            made += request.path == path && request.param(u"keyID") == keyID ? 1 : 0;
        }
        return made;
    }

    QString alreadyLine(const char* wallets, int through) const {
        return QStringLiteral("status: %1 of %2 already downloaded this cycle (through %3).")
            .arg(QLatin1String(wallets), EVEChars->Item(through)->EVECorpName(),
                 EVEChars->Item(through)->EVECharName());
    }

    bool stepFailed(int position, const char* step) const {
        for (const CycleOutcome::Step& failed : task->Cycle().Outcome().failedSteps) {
            if (failed.character == charText(position) && failed.step == QLatin1String(step)) {
                return true;
            }
        }
        return false;
    }
};

// The first member walks the corporation's wallets; the second is told so, makes no request,
// keeps its history line and count, and fails no step. The next cycle walks again.
TEST_F(CorporationWalletsTest, OneWalkOfEachKindPerCycle) {
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        sink.clear();
        clock->advanceSeconds(6 * 3600);  // past every document's cached-until time
        task->Tick();
        for (const auto& walk : kWalks) {
            SCOPED_TRACE(walk.step);
            EXPECT_EQ(requestsThrough(walk.path, 1), cycle * kDivisions);
            EXPECT_EQ(requestsThrough(walk.path, 2), 0);
            EXPECT_EQ(sink.lines.count(alreadyLine(walk.wallets, 1)), 1);
            EXPECT_TRUE(
                sink.lines.contains("history: " + charText(2) + " - " + QLatin1String(walk.step)));
        }
        EXPECT_EQ(sink.lines.filter("already downloaded this cycle").size(), 2);
        EXPECT_FALSE(task->Cycle().Outcome().Failed());
        EXPECT_EQ(task->Cycle().DownloadCount(), cycle * 8);
    }
    EXPECT_GT(count("twnav_tWalletJournal", "CharOrCorp = 2"), 0);
    EXPECT_GT(count("twnav_tWalletTransactions", "CharOrCorp = 2"), 0);
}

// A first member whose walk is not made or fails leaves the wallets to the second member.
struct FirstMemberCase {
    const char* name;
    const char* keyUpdate;  // applied to the first member's account, "" for none
    bool refuseFirstRequest;
    int firstRequests;  // per walk
    bool firstFails;
};

class FirstMemberMissesTest : public CorporationWalletsTest,
                              public ::testing::WithParamInterface<FirstMemberCase> {};

TEST_P(FirstMemberMissesTest, SecondMemberWalks) {
    const FirstMemberCase& c = GetParam();
    if (*c.keyUpdate) {
        ASSERT_TRUE(Application->DBCon()->Execute(
            QStringLiteral("UPDATE twnav_tEVEAPIKeys SET %1 WHERE EVEUserID = %2;")
                .arg(QLatin1String(c.keyUpdate))
                .arg(EVEChars->Item(1)->EVEUserID())));
    }
    if (c.refuseFirstRequest) {
        for (const auto& walk : kWalks) {
            sim.setFault(walk.path, Fault::Html(503).times(1));
        }
    }
    task->Tick();
    for (const auto& walk : kWalks) {
        SCOPED_TRACE(walk.step);
        EXPECT_EQ(requestsThrough(walk.path, 1), c.firstRequests);
        EXPECT_EQ(requestsThrough(walk.path, 2), kDivisions);
        EXPECT_EQ(stepFailed(1, walk.step), c.firstFails);
        EXPECT_FALSE(stepFailed(2, walk.step));
    }
    EXPECT_TRUE(sink.lines.filter("already downloaded this cycle").isEmpty());
    // The division whose first request was refused is stored through the second member.
    EXPECT_GT(count("twnav_tWalletJournal", "CharOrCorp = 2 AND WalletID = 1000"), 0);
    EXPECT_GT(count("twnav_tWalletTransactions", "CharOrCorp = 2"), 0);
}

const FirstMemberCase kFirstMemberCases[] = {
    {"KeyWithoutCorporationPair", "keyIDCorp = NULL", false, 0, false},
    // The key's characters document is refused: its corporation is unknown, nothing is walked.
    {"WrongCorporationCode", "vCodeCorp = 'wrong'", false, 0, true},
    {"FirstRequestRefused", "", true, kDivisions, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, FirstMemberMissesTest, ::testing::ValuesIn(kFirstMemberCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
