// A step that another program on the same PostgreSQL database holds is skipped with one line,
// stores nothing, fails nothing and takes no feed status row; the hourly block likewise. Once
// the other program lets go, the next cycle runs them.
#include "accounts/cEVEChar.h"
#include "app/config/cApplication.h"
#include "app/db/cDBAdvisoryLock.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"
#include "cycle/cDownloadCycle.h"
#include "tests/support/CycleFixture.h"

namespace {

class StepLockCycleTest : public CycleTest {
protected:
    // Only PostgreSQL is used, because the test takes the locks through a second connection to the
    // same database that stands for another program.
    TestDatabase::Backend backend() const override { return TestDatabase::Backend::PostgreSQL; }
};

TEST_F(StepLockCycleTest, AStepAnotherInstanceHoldsIsSkippedWithOneLine) {
    loadCharacters(3);
    const cEVEChar& first = *EVEChars->Item(1);
    const QString corporation = QString::number(first.EVECorpID());
    QStringList skipped;  // the lines of the members of the first character's corporation
    int characters = 0;
    for (int position = 1; position <= EVEChars->Count(); ++position) {
        const cEVEChar& character = *EVEChars->Item(position);
        if (!character.IsVirtualChar()) {
            ++characters;
        }
        // The corporation journal lock taken below for the first character covers every real
        // member of that corporation, so each member expects its own skip line.
        if (!character.IsVirtualChar() && character.EVECorpID() == first.EVECorpID()) {
            skipped << QStringLiteral(
                           "status: Wallet journal - Corporation of %1 is being downloaded by "
                           "another instance; skipped.")
                           .arg(character.EVECharName());
        }
    }
    const QString corporationJournal = QStringLiteral("CharOrCorp = 2 AND corpID = ") + corporation;
    const QString hourlyLine = QStringLiteral(
        "status: Item values and reference data are being downloaded by another instance; "
        "skipped.");

    cDBConnection other;
    ASSERT_TRUE(other.Open(Application->DBCon()->ConnectionString()));
    {
        // The side 2 here matches the CharOrCorp = 2 of corporationJournal.
        const auto [owner, journalTask] =
            cDownloadCycle::StepLock(cDownloadCycle::Kind::WalletJournal, first, 2);
        const cDBAdvisoryLock journal(&other, owner, journalTask);
        const auto [hourlyOwner, hourlyTask] = cDownloadCycle::HourlyLock();
        const cDBAdvisoryLock hourly(&other, hourlyOwner, hourlyTask);
        // Both locks live only in this block; the tick after it expects the steps to run again.
        ASSERT_TRUE(journal.Held() && hourly.Held());
        task->Tick();
        for (const QString& line : skipped) {
            EXPECT_EQ(sink.lines.count(line), 1) << line.toStdString();
        }
        EXPECT_EQ(sink.lines.count(hourlyLine), 1);
        // The only "another instance" lines are the members' skip lines plus the single hourly
        // line.
        EXPECT_EQ(sink.lines.filter(QStringLiteral("another instance")).size(), skipped.size() + 1);
        EXPECT_FALSE(task->Cycle().Outcome().Failed());
        EXPECT_EQ(task->Cycle().DownloadCount(), characters * 8 - skipped.size());
        EXPECT_EQ(count(QStringLiteral("twnav_tWalletJournal"), corporationJournal), 0);
        EXPECT_GT(count(QStringLiteral("twnav_tWalletJournal"), QStringLiteral("CharOrCorp = 1")),
                  0);
        // A skipped step leaves no feed status row behind.
        EXPECT_EQ(count(QStringLiteral("foxfetch_tFeedStatus"),
                        QStringLiteral("Feed = 'Wallet journal - Corporation' AND CharacterID = ") +
                            QString::number(first.EVEcharID())),
                  0);
    }

    sink.clear();
    // Six hours on, a new cycle is due, and more than one clock-hour boundary has passed, so the
    // hourly block runs too.
    clock->advanceSeconds(6 * 3600);
    task->Tick();
    EXPECT_TRUE(sink.lines.filter(QStringLiteral("another instance")).isEmpty());
    EXPECT_FALSE(task->Cycle().Outcome().Failed());
    EXPECT_GT(count(QStringLiteral("twnav_tWalletJournal"), corporationJournal), 0);
}

}  // namespace
