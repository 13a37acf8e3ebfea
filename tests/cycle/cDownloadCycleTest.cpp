#include <QFile>

#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"
#include "cycle/cDownloadCycle.h"
#include "tests/support/CycleFixture.h"

namespace {

QStringList historyTexts(const RecordingSink& sink) {
    QStringList out;
    for (const QString& line : sink.matching(QStringLiteral("history: "))) {
        out << line.mid(9);
    }
    return out;
}

}  // namespace

// The first tick starts a cycle at once: every character, both sides of every kind in the
// order transactions, journal, orders, assets, then the hourly block and the purge.
TEST_P(CycleBackendTest, FirstTickRunsEveryKindThenTheHourlyBlockAndThePurge) {
    loadCharacters(3);
    task->Tick();

    const QStringList history = historyTexts(sink);
    const QString t = charText(1);
    const QStringList expectedFirst = {
        t + " - Wallet transactions - Personal",
        t + " - Wallet transactions - Corporation",
        t + " - Wallet journal - Personal",
        t + " - Wallet journal - Corporation",
        t + " - Market orders - Personal",
        t + " - Market orders - Corporation",
        t + " - Assets - Personal",
        t + " - Assets - Corporation",
    };
    ASSERT_GE(history.size(), 27);
    EXPECT_EQ(history.mid(0, 8), expectedFirst);
    EXPECT_EQ(history.mid(24),
              (QStringList{"All characters - EVE Central", "All characters - EVE API descriptions",
                           "All characters - (Player build) Outposts"}));
    EXPECT_EQ(task->Cycle().DownloadCount(), 24);
    EXPECT_TRUE(
        sink.lines.contains("status: Downloading " + t + " - Wallet journal - Corporation ..."));
    const qsizetype clearing = sink.lines.indexOf("status: Clearing XML cache ...");
    ASSERT_GE(clearing, 0);
    EXPECT_EQ(sink.lines.value(clearing + 1), "status: XML cache cleared.");
    EXPECT_TRUE(sink.lines.last().startsWith("step: Idle ... next update at "));

    EXPECT_GT(count("twnav_tWalletJournal"), 0);
    EXPECT_GT(count("twnav_tWalletTransactions"), 0);
    EXPECT_GT(count("twnav_tMarketOrders"), 0);
    EXPECT_GT(count("twnav_tAssets"), 0);
    EXPECT_EQ(RunState.Activity, RunStateRecord::Idle);
    EXPECT_EQ(RunState.Request, RunStateRecord::Run);
    EXPECT_EQ(task->LastCycleEnd(), clock->now());
    EXPECT_EQ(task->Cycle().LastHourlyRun(), clock->now());
    // The virtual character (position 4) gets no row; the real ones both sides.
    EXPECT_EQ(sink.matching("wallet: ").size(), 6);
    EXPECT_TRUE(sink.matching("wallet: 4 ").isEmpty());
    EXPECT_TRUE(logText().contains(t + " - Wallet balance - Personal"));
}

FOXFETCH_ON_BOTH_BACKENDS(CycleBackendTest);

// With QueryPause 3 a cycle that ended at 10:00:00 is followed by one at the first tick after
// 10:03:00, and the hourly block then waits for its second clock-hour boundary.
TEST_F(CycleTest, NextCycleStartsAtTheFirstTickAfterQueryPause) {
    loadCharacters(3);
    Application->setQueryPause(3);
    for (int flag = 0; flag <= 6; ++flag) {
        Application->setUpdateFlag(flag, 0);
    }
    task->Tick();
    ASSERT_EQ(task->LastCycleEnd(), QDateTime(QDate(2011, 4, 1), QTime(10, 0, 0)));
    const int balancesPerCycle = sink.matching("wallet: ").size();

    clock->set(QDateTime(QDate(2011, 4, 1), QTime(10, 3, 0)));
    task->Tick();
    EXPECT_EQ(sink.matching("wallet: ").size(), balancesPerCycle) << "10:03:00 is not after";
    clock->set(QDateTime(QDate(2011, 4, 1), QTime(10, 3, 1)));
    task->Tick();
    EXPECT_EQ(sink.matching("wallet: ").size(), 2 * balancesPerCycle);
    EXPECT_EQ(task->LastCycleEnd(), clock->now());
}

// Clock-hour boundaries between the last hourly run and now: the block runs when more than one.
TEST(cDownloadCycle, HourlyBlockWaitsForTheSecondClockHourBoundary) {
    struct Case {
        QTime last;
        QTime now;
        bool runs;
    } cases[] = {
        {QTime(10, 59), QTime(11, 59, 59), false}, {QTime(10, 59), QTime(12, 0), true},
        {QTime(10, 0), QTime(11, 59, 59), false},  {QTime(10, 0), QTime(12, 0), true},
        {QTime(10, 30), QTime(10, 31), false},
    };
    const QDate day(2011, 4, 1);
    for (const Case& c : cases) {
        EXPECT_EQ(cDownloadCycle::HourBoundaries(QDateTime(day, c.last), QDateTime(day, c.now)) > 1,
                  c.runs)
            << c.last.toString().toStdString() << " -> " << c.now.toString().toStdString();
    }
    EXPECT_GT(cDownloadCycle::HourBoundaries(ZeroDateTime(), QDateTime(day, QTime(0, 0))), 1);
}

TEST_F(CycleTest, HourlyBlockRunsAgainFromTwelveWhenItLastRanAt1059) {
    loadCharacters(3);
    for (int flag = 0; flag <= 3; ++flag) {
        Application->setUpdateFlag(flag, 0);
    }
    task->Cycle().setLastHourlyRun(QDateTime(QDate(2011, 4, 1), QTime(10, 59)));
    clock->set(QDateTime(QDate(2011, 4, 1), QTime(11, 59, 59)));
    task->Tick();
    EXPECT_TRUE(sink.matching("history: All characters").isEmpty());
    clock->set(QDateTime(QDate(2011, 4, 1), QTime(12, 3, 0)));
    task->Tick();
    EXPECT_EQ(sink.matching("history: All characters").size(), 3);
    EXPECT_EQ(task->Cycle().LastHourlyRun(), clock->now());
}

// Per-character flags: no entry gives "n/a" and nothing else; flags 1 fetch both balances but
// only personal downloads; every kind switched off fetches balances only.
TEST_F(CycleTest, CharacterFlagsAndKindSwitchesChooseTheDownloads) {
    loadCharacters(3, {1});  // the first character has no entry
    Application->SetUpdateCharFlags(EVEChars->Item(2)->ID(), 1);
    for (int flag = 4; flag <= 6; ++flag) {
        Application->setUpdateFlag(flag, 0);
    }
    task->Tick();

    const QString first = charText(1);
    EXPECT_EQ(sink.matching("wallet: 1 "),
              QStringList{"wallet: 1 | " + first + " | corporation | n/a"});
    EXPECT_TRUE(sink.matching("history: " + first).isEmpty());
    EXPECT_TRUE(sink.matching("step: Wallet balance - Personal | " + first).isEmpty());

    const QString second = charText(2);
    EXPECT_EQ(sink.matching("wallet: 2 ").size(), 2);
    EXPECT_EQ(sink.matching("history: " + second).size(), 4);
    EXPECT_TRUE(sink.matching("history: " + second).filter("Corporation").isEmpty());
    EXPECT_EQ(sink.matching("history: " + charText(3)).size(), 8);
    EXPECT_EQ(task->Cycle().DownloadCount(), 12);

    // Every kind off: balances only, the cache is still purged and the count stays.
    for (int flag = 0; flag <= 3; ++flag) {
        Application->setUpdateFlag(flag, 0);
    }
    sink.clear();
    clock->advanceSeconds(3600);
    task->Tick();
    EXPECT_TRUE(sink.matching("history: ").isEmpty());
    EXPECT_EQ(sink.matching("wallet: ").size(), 5);
    EXPECT_TRUE(sink.lines.contains("status: XML cache cleared."));
    EXPECT_EQ(task->Cycle().DownloadCount(), 12);
}

// A pause clicked during the third character's journal stops the cycle there: nothing after it,
// no hourly block, no purge; the program is left paused with Request 1.
TEST_F(CycleTest, PauseDuringTheThirdCharactersJournalSkipsTheRest) {
    loadCharacters(3);
    const QString third = charText(3);
    bool paused = false;
    pump.hook = [&] {
        if (!paused && sink.step == "Wallet journal - Personal" && sink.stepChar == third) {
            paused = true;  // what the action button does
            RunState.Request = RunStateRecord::Pause;
            task->SetRunControls(false);
            RunState.Activity = RunStateRecord::Idle;
        }
    };
    task->SetRunControls(true);
    task->Tick();

    ASSERT_TRUE(paused);
    const QStringList history = historyTexts(sink);
    EXPECT_EQ(history.last(), third + " - Wallet journal - Personal");
    EXPECT_TRUE(sink.matching("history: All characters").isEmpty());
    EXPECT_FALSE(sink.lines.contains("status: Clearing XML cache ..."));
    EXPECT_TRUE(sink.matching("step: Wallet journal - Corporation | " + third).isEmpty());
    EXPECT_EQ(RunState.Request, RunStateRecord::Run);
    EXPECT_EQ(RunState.Activity, RunStateRecord::Idle);
    EXPECT_FALSE(task->isActive());
    EXPECT_TRUE(sink.matching("controls: ").endsWith("controls: paused"));
    // The hourly block was skipped, so it is still due.
    EXPECT_EQ(task->Cycle().LastHourlyRun(), ZeroDateTime());
}

// Only one cycle at a time: a tick that arrives inside the cycle's message processing returns,
// also after the pause button already set Activity back to 1.
TEST_F(CycleTest, TickInsideARunningCycleStartsNoSecondOne) {
    loadCharacters(3);
    int nested = 0;
    pump.hook = [&] {
        if (nested++ == 5) {
            RunState.Activity = RunStateRecord::Idle;
            clock->advanceSeconds(3600);
            task->Tick();
        }
    };
    task->Tick();
    EXPECT_EQ(sink.matching("status: Clearing XML cache ...").size(), 1);
}

// A change of day while idle rolls the log over at the next tick; during a cycle at the first
// tick after it.
TEST_F(CycleTest, ChangeOfDayRollsTheLogOverAtTheNextFreeTick) {
    loadCharacters(3);
    for (int flag = 0; flag <= 6; ++flag) {
        Application->setUpdateFlag(flag, 0);
    }
    Application->setStartupDateTime(clock->now());
    clock->set(QDateTime(QDate(2011, 4, 2), QTime(0, 0, 5)));
    const QString logBefore = appLog().LogFilePath();
    ASSERT_FALSE(logBefore.isEmpty());
    const auto fileText = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    ASSERT_FALSE(fileText(logBefore).contains("Date change detected"));
    task->Tick();
    // The tick closed the old file with its line and went on in a new one.
    EXPECT_TRUE(fileText(logBefore).contains("Date change detected, closing down log."));
    EXPECT_NE(appLog().LogFilePath(), logBefore);
    EXPECT_FALSE(logText().contains("Date change detected"));
    EXPECT_TRUE(logText().contains(" old log files deleted."));
    EXPECT_EQ(Application->StartupDateTime(), clock->now());

    // Midnight passes during the next cycle: its own ticks leave the log alone.
    clock->set(QDateTime(QDate(2011, 4, 2), QTime(23, 59, 0)));
    pump.hook = [&] {
        if (clock->now().date() == QDate(2011, 4, 2)) {
            clock->set(QDateTime(QDate(2011, 4, 3), QTime(0, 0, 1)));
            task->Tick();
        }
    };
    task->Tick();
    pump.hook = nullptr;
    EXPECT_EQ(Application->StartupDateTime().date(), QDate(2011, 4, 2));
    task->Tick();
    EXPECT_EQ(Application->StartupDateTime().date(), QDate(2011, 4, 3));
}

// A failing character does not stop the cycle for the others.
TEST_F(CycleTest, FailingCharacterDoesNotStopTheOthers) {
    loadCharacters(3);
    // The first account's personal verification code is wrong.
    ASSERT_TRUE(Application->DBCon()->Execute(
        "UPDATE twnav_tEVEAPIKeys SET VCodeChar = 'wrong' WHERE EVEUserID = 1;"));
    sim.setFault("/corp/WalletJournal.xml.aspx", Fault::Html(503));
    task->Tick();
    const int third = EVEChars->Item(3)->EVEcharID();
    EXPECT_GT(count("twnav_tWalletJournal",
                    QStringLiteral("CharacterID = %1 AND CharOrCorp = 1").arg(third)),
              0);
    EXPECT_EQ(count("twnav_tWalletJournal", "CharOrCorp = 2"), 0);
    EXPECT_GT(count("twnav_tAssets", "CharOrCorp = 2"), 0);
    EXPECT_TRUE(sink.lines.contains("status: XML cache cleared."));
    EXPECT_EQ(task->Cycle().DownloadCount(), 24);
}

// A character whose account row is gone: each download of each kind says so with one failure
// line, and the other characters are downloaded as usual.
TEST_F(CycleTest, CharacterWithoutALoadableKeyGetsOneFailureLinePerDownload) {
    loadCharacters(1);
    const cEVEChar& keyless = *EVEChars->Item(3);
    ASSERT_TRUE(Application->DBCon()->Execute(
        QStringLiteral("DELETE FROM twnav_tEVEAPIKeys WHERE ID = %1;").arg(keyless.IDAPIKey())));
    int sharing = 0;
    for (int i = 1; i <= EVEChars->Count(); ++i) {
        if (!EVEChars->Item(i)->IsVirtualChar() &&
            EVEChars->Item(i)->IDAPIKey() == keyless.IDAPIKey()) {
            ++sharing;
        }
    }
    task->Tick();
    const QString log = logText();
    for (const char* kind : {"WalletTransaction", "WalletJournal", "MarketOrder", "Asset"}) {
        SCOPED_TRACE(kind);
        const QString line = QStringLiteral(
                                 "frmMainHelper:MainCharAPI%1->91, Foxfetch, The API key "
                                 "of %2 (account row %3) cannot be loaded")
                                 .arg(QLatin1String(kind), charText(3))
                                 .arg(keyless.IDAPIKey());
        EXPECT_EQ(log.count(line), 1) << log.toStdString();
        EXPECT_EQ(
            log.count(QStringLiteral("frmMainHelper:MainCharAPI%1->91, ").arg(QLatin1String(kind))),
            sharing);
    }
    EXPECT_GT(count("twnav_tWalletJournal",
                    QStringLiteral("CharacterID = %1").arg(EVEChars->Item(1)->EVEcharID())),
              0);
    EXPECT_TRUE(sink.lines.contains("status: XML cache cleared."));
}

TEST_F(CycleTest, HangingRequestTimesOutAndTheCycleGoesOn) {
    startApplication({{"EVEApi/XMLConnectTO", "1"}, {"EVEApi/XMLReceiveTO", "1"}});
    loadCharacters(1);
    Fault hang = Fault::NoAnswer();
    hang.remaining = 1;
    sim.setFault("/char/WalletJournal.xml.aspx", hang);
    task->Tick();
    EXPECT_EQ(count("twnav_tWalletJournal",
                    QStringLiteral("CharacterID = %1").arg(EVEChars->Item(1)->EVEcharID())),
              0);
    EXPECT_GT(count("twnav_tWalletJournal",
                    QStringLiteral("CharacterID = %1").arg(EVEChars->Item(3)->EVEcharID())),
              0);
    EXPECT_TRUE(sink.lines.contains("status: XML cache cleared."));
}

// A virtual character before real ones: every row carries its character's own position.
TEST_F(CycleTest, WalletRowsKeepTheirCharactersPositionsBehindAVirtualOne) {
    chars.Clear();
    cEVEChars all;
    ASSERT_TRUE(all.GetEVEChars(QString(), QStringLiteral("ORDER BY IsVirtual DESC, ID")));
    ASSERT_TRUE(all.Item(1)->IsVirtualChar());
    for (const auto& c : all.Items()) {
        auto copy = std::make_unique<cEVEChar>();
        ASSERT_TRUE(copy->Load(c->ID()));
        chars.Add(std::move(copy));
    }
    EVEChars = &chars;
    for (int i = 2; i <= chars.Count(); ++i) {
        Application->AddUpdateChar(chars.Item(i)->ID(), 3);
    }
    for (int flag = 0; flag <= 6; ++flag) {
        Application->setUpdateFlag(flag, 0);
    }
    task->Tick();
    const QStringList rows = sink.matching("wallet: ");
    ASSERT_EQ(rows.size(), 6);
    for (int i = 2; i <= 4; ++i) {
        EXPECT_EQ(sink.matching(QStringLiteral("wallet: %1 | ").arg(i)).size(), 2);
        EXPECT_TRUE(
            sink.matching(QStringLiteral("wallet: %1 | ").arg(i)).first().contains(charText(i)));
    }
}
