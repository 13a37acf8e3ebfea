/*
 * Exercises the main window on top of the cycle fixture's database and simulator. Each test loads
 * a window with given command-line switches, installs it as the status sink, then drives run
 * control, closing, the tray, history, wallet rows, the running light and the status bar. Several
 * tests set the fixture's pump hook, which is called while the task timer's Tick runs a cycle, to
 * act in the middle of a download. They then check that the window waits for the cycle to unwind.
 * RunState, the update flags, CmdLine and the stored settings are global, so SetUp resets them and
 * TearDown shuts down in order.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "FakeTrayShell.h"
#include "app/cCmdLine.h"
#include "app/config/cApplication.h"
#include "app/modGlobal.h"
#include "start/modAppStart.h"
#include "tests/support/CycleFixture.h"
#include "ui/Twips.h"
#include "ui/frmMain.h"

namespace {

// A main window over the cycle fixture's database and simulator, with a fake notification
// area, installed as the status sink like the program does it.
class frmMainTest : public CycleTest {
protected:
    void SetUp() override {
        CycleTest::SetUp();
        // Clears stored window settings, so position and size start from nothing; the first-start
        // test depends on this.
        QSettings(QStringLiteral("Tallowick"), QStringLiteral("Foxfetch")).clear();
        // CmdLine is a global pointer to this fixture's member, so TearDown must clear it before
        // the member is destroyed.
        CmdLine = &cmdLine;
        // Everything but the balances off, so an idle cycle only purges the cache.
        for (int kind = 0; kind < 8; ++kind) {
            // Kinds 0 to 7 are all switched off; tests that need downloads switch kinds 1 or 2
            // back on after this.
            Application->setUpdateFlag(kind, 0);
        }
    }

    // Teardown runs in reverse of load: the window first, then application shutdown, then the
    // global CmdLine, and the base fixture last.
    void TearDown() override {
        window.reset();
        modApp::Shutdown();
        CmdLine = nullptr;
        CycleTest::TearDown();
    }

    // Splits the switches on spaces and skips empty pieces, so the default empty string yields no
    // switches. It then builds the window, fills its wallet list and installs it as the status
    // sink. The returned reference stays valid until TearDown resets the window.
    frmMain& load(const QString& switches = QString()) {
        cmdLine.InitFromArguments(switches.split(u' ', Qt::SkipEmptyParts));
        window = std::make_unique<frmMain>();
        window->SetupWalletList();
        StatusSink::install(window.get());
        return *window;
    }

    // Stands in for the notification area for the fixture's lifetime; record() shows which icons
    // are up and lets a test refuse them.
    ScopedFakeTray tray;
    cCmdLine cmdLine;
    std::unique_ptr<frmMain> window;
};

// The action button toggles between Pause and Continue. Pausing stops both the task timer and the
// light timer and leaves the cycle idle. Pressing Esc again requests Run and restarts both timers.
TEST_F(frmMainTest, EscPausesAndPressedAgainContinues) {
    frmMain& w = load();
    w.SetRunControls(true);
    ASSERT_EQ(w.actionButton()->text(), QStringLiteral("&Pause"));
    // The options and the login wait for a pause; the feed status does not.
    ASSERT_EQ(w.pausedOnlyActions().size(), 2);
    for (const QAction* action : w.pausedOnlyActions()) {
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    }
    EXPECT_TRUE(w.extrasMenuAction()->isEnabled());
    EXPECT_TRUE(w.feedStatusAction()->isEnabled());

    // Esc reaches the window from whichever control has the focus.
    QTest::keyClick(w.historyList(), Qt::Key_Escape);
    EXPECT_EQ(w.actionButton()->text(), QStringLiteral("&Continue"));
    EXPECT_EQ(RunState.Request, RunStateRecord::Pause);
    EXPECT_EQ(RunState.Activity, RunStateRecord::Idle);
    // At a pause request the timers are stopped, not merely ignored.
    EXPECT_FALSE(w.TaskTimer().isActive());
    EXPECT_FALSE(w.LEDTimerActive());
    for (const QAction* action : w.pausedOnlyActions()) {
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    }
    EXPECT_TRUE(w.feedStatusAction()->isEnabled());

    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_EQ(w.actionButton()->text(), QStringLiteral("&Pause"));
    EXPECT_EQ(RunState.Request, RunStateRecord::Run);
    EXPECT_TRUE(w.TaskTimer().isActive());
    EXPECT_TRUE(w.LEDTimerActive());
}

TEST_F(frmMainTest, ClosingDuringADownloadKeepsTheWindowOpenAndStopsTheCycle) {
    loadCharacters(3);
    Application->setUpdateFlag(1, 1);  // wallet transactions
    Application->setUpdateFlag(2, 1);  // wallet journal
    frmMain& w = load(QStringLiteral("--NoMinimize --NoAutostart"));
    w.show();
    QCoreApplication::processEvents();
    w.SetRunControls(true);
    bool closed = true;
    bool asked = false;
    // The hook is called on every pump during Tick. The asked flag makes close() run once, at the
    // first download, while the cycle is still on the stack.
    pump.hook = [&] {
        if (!asked && w.DownloadCount() == 1) {
            asked = true;
            // The test expects this close attempt to be refused, returning false.
            closed = w.close();
        }
    };
    // Tick runs a whole cycle in this call, pumping events through the hook as it goes.
    w.TaskTimer().Tick();
    pump.hook = nullptr;

    ASSERT_TRUE(asked);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(w.IsLoaded());
    EXPECT_TRUE(w.isVisible());
    // Three characters with two kinds and two sides would be twelve downloads.
    EXPECT_LT(w.DownloadCount(), 12);
    // The refused close leaves the window paused: the button offers Continue and the cycle has
    // gone idle.
    EXPECT_EQ(w.actionButton()->text(), QStringLiteral("&Continue"));
    EXPECT_EQ(RunState.Activity, RunStateRecord::Idle);
}

TEST_F(frmMainTest, ExitDuringADownloadEndsOnceTheCycleHasStopped) {
    loadCharacters(3);
    Application->setUpdateFlag(2, 1);  // wallet journal
    frmMain& w = load(QStringLiteral("--NoMinimize --NoAutostart"));
    QSignalSpy unloaded(&w, &frmMain::unloaded);
    w.show();
    QCoreApplication::processEvents();
    w.SetRunControls(true);
    // ExitCommand is called at the first download while the window is still loaded and running.
    // The extra conditions stop a second call once the exit has taken effect.
    pump.hook = [&] {
        if (w.DownloadCount() == 1 && w.IsLoaded() && w.actionButton()->text() == "&Pause") {
            w.ExitCommand();
        }
    };
    w.TaskTimer().Tick();
    pump.hook = nullptr;
    // The window did not go while the cycle was below it on the call stack.
    EXPECT_EQ(unloaded.count(), 0);
    // Only the journal kind is on, so a full cycle would be three characters times two sides, six
    // downloads; fewer shows the cycle stopped early.
    EXPECT_LT(w.DownloadCount(), 6);
    // The unload happens later from the event loop, so the test waits up to five seconds for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.IsLoaded(); }, 5000));
    EXPECT_EQ(unloaded.count(), 1);
}

TEST_F(frmMainTest, ExitWhileIdleClosesAfterAWaitAndRemovesTheTrayIcon) {
    frmMain& w = load();
    QSignalSpy unloaded(&w, &frmMain::unloaded);
    w.SetRunControls(true);
    w.show();
    w.showMinimized();
    QCoreApplication::processEvents();
    // Minimising with a working tray hides the window and shows an icon under kTrayIconID.
    ASSERT_TRUE(tray.record().shown.contains(frmMain::kTrayIconID));
    EXPECT_EQ(tray.record().shown.value(frmMain::kTrayIconID), QStringLiteral("Foxfetch"));
    EXPECT_FALSE(w.isVisible());

    QElapsedTimer elapsed;
    elapsed.start();
    w.ExitCommand();
    // ExitCommand must block for at least 200 ms before unloading; the elapsed timer measures that
    // wait.
    EXPECT_GE(elapsed.elapsed(), 200);
    EXPECT_FALSE(w.IsLoaded());
    EXPECT_EQ(unloaded.count(), 1);
    // Unloading takes the tray icon down.
    EXPECT_TRUE(tray.record().shown.isEmpty());
    EXPECT_EQ(RunState.Request, RunStateRecord::Exit);
    // The position was saved on the way out.
    QSettings settings(QStringLiteral("Tallowick"), QStringLiteral("Foxfetch"));
    EXPECT_TRUE(settings.contains(QStringLiteral("WindowPosition/frmMainLeft")));
}

TEST_F(frmMainTest, WithoutANotificationAreaMinimisingKeepsTheWindowReachable) {
    // With refuse set, the fake tray declines the icon, so minimising must not hide the window.
    tray.record().refuse = true;
    frmMain& w = load();
    w.show();
    w.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.isMinimized());
    w.Restore();
    EXPECT_FALSE(w.isMinimized());
}

TEST_F(frmMainTest, TrayClicksRestoreTheWindow) {
    frmMain& w = load();
    w.show();
    w.showMinimized();
    QCoreApplication::processEvents();
    ASSERT_FALSE(w.isVisible());
    // The click has to be delivered before anything else is checked. Afterwards the window is back
    // and the tray icon is gone.
    ASSERT_TRUE(tray.record().mouse(frmMain::kTrayIconID, cSysTray::kLeftButtonUp));
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());
    EXPECT_TRUE(tray.record().shown.isEmpty());
}

// switches as typed on the command line; minimised is the expected state after start; cycleStarted
// says whether a first cycle ran, seen as a non-zero LastCycleEnd.
struct ActivationCase {
    const char* switches;
    bool minimised;
    bool cycleStarted;
};

class frmMainActivation : public frmMainTest,
                          public ::testing::WithParamInterface<ActivationCase> {};

TEST_P(frmMainActivation, SwitchesDecideMinimisingAndTheFirstCycle) {
    const ActivationCase& c = GetParam();
    frmMain& w = load(QString::fromLatin1(c.switches));
    modApp::Init();
    w.show();
    QCoreApplication::processEvents();
    // Two passes of the event loop before checking, so work posted during start-up has run.
    QCoreApplication::processEvents();

    EXPECT_EQ(w.isMinimized(), c.minimised);
    EXPECT_EQ(w.isVisible(), !c.minimised);
    EXPECT_EQ(w.TaskTimer().LastCycleEnd() != ZeroDateTime(), c.cycleStarted);
    EXPECT_EQ(w.actionButton()->text(),
              c.cycleStarted ? QStringLiteral("&Pause") : QStringLiteral("&Continue"));
}

// The last case spells one switch in capitals, so switch parsing must ignore case.
INSTANTIATE_TEST_SUITE_P(
    Switches, frmMainActivation,
    ::testing::Values(ActivationCase{"", true, true}, ActivationCase{"--NoMinimize", false, true},
                      ActivationCase{"--NoAutostart", true, false},
                      ActivationCase{"--NoMinimize --NOAUTOSTART", false, false}));

// With no autostart nothing has run yet; clicking Continue must lead to a first cycle, which the
// test waits up to ten seconds for.
TEST_F(frmMainTest, ContinueAfterNoAutostartStartsTheFirstCycle) {
    frmMain& w = load(QStringLiteral("--NoMinimize --NoAutostart"));
    modApp::Init();
    w.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(w.TaskTimer().LastCycleEnd(), ZeroDateTime());
    w.actionButton()->click();
    // The task timer's next tick starts the cycle.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return w.TaskTimer().LastCycleEnd() != ZeroDateTime(); }, 10000));
}

// Fills the list with 1 up to the limit, then adds one more. The count stays at the limit, the
// newest line is at row 0, and '1' is dropped, so '2' is the last row. Each line is a timestamp,
// then ', ' and the text.
TEST_F(frmMainTest, HistoryKeepsTheNewest32767Lines) {
    frmMain& w = load();
    for (int i = 1; i <= frmMain::kHistoryLimit; ++i) {
        w.AddHistory(QString::number(i));
    }
    ASSERT_EQ(w.historyList()->count(), frmMain::kHistoryLimit);
    w.AddHistory(QStringLiteral("newest"));
    EXPECT_EQ(w.historyList()->count(), frmMain::kHistoryLimit);
    EXPECT_TRUE(w.historyList()->item(0)->text().endsWith(QStringLiteral(", newest")));
    EXPECT_TRUE(
        w.historyList()->item(frmMain::kHistoryLimit - 1)->text().endsWith(QStringLiteral(", 2")));
    // The timestamp is formatted here from Now(), since AddHistory stamps each line with the
    // current time.
    EXPECT_TRUE(w.historyList()->item(0)->text().startsWith(cAppLog::GeneralDateTime(Now())));
}

struct BalanceCase {
    QLocale::Language language;
    QLocale::Territory territory;
    std::int64_t raw;  // ten-thousandths
    const char* shown;
};

TEST_F(frmMainTest, BalancesShowTwoDecimalsInTheLocalesSeparators) {
    // Raw values are ten-thousandths rounded to two decimals. 12345678910 is 1234567.8910, shown
    // as 1,234,567.89, and 12345678950 rounds up to .90. -40 is -0.004, which rounds to zero and
    // shows without a sign.
    const BalanceCase cases[] = {
        {QLocale::English, QLocale::UnitedStates, 12345678910, "1,234,567.89"},
        {QLocale::English, QLocale::UnitedStates, 12345678950, "1,234,567.90"},
        {QLocale::English, QLocale::UnitedStates, -5000, "-0.50"},
        {QLocale::English, QLocale::UnitedStates, -40, "0.00"},
        {QLocale::German, QLocale::Germany, 12345678910, "1.234.567,89"},
    };
    frmMain& w = load();
    for (const BalanceCase& c : cases) {
        // The default locale decides the separators, so it is set before each row update and reset
        // to C at the end so later tests are unaffected.
        QLocale::setDefault(QLocale(c.language, c.territory));
        w.SetWalletRow(1, QStringLiteral("Aria, Ledger Works"), StatusSink::Personal,
                       Money::fromRaw(c.raw));
        EXPECT_EQ(w.walletList()->topLevelItem(0)->text(2), QString::fromUtf8(c.shown)) << c.raw;
    }
    QLocale::setDefault(QLocale::c());
    // Column 3 holds the corporation balance, which this row never set.
    EXPECT_EQ(w.walletList()->topLevelItem(0)->text(3), QStringLiteral("n/a"));
}

TEST_F(frmMainTest, WalletRowsAreFoundByTheirPosition) {
    frmMain& w = load();
    // Position 1 is a virtual character the cycle skips; 3 reports before 2.
    w.SetWalletRow(3, QStringLiteral("C"), StatusSink::Corporation, Money::fromWhole(3));
    w.SetWalletRow(2, QStringLiteral("B"), StatusSink::Personal, Money::fromWhole(2));
    // Setting row 3 again as Personal with no value writes n/a to its personal column and keeps
    // the corporation 3.00 from the first call.
    w.SetWalletRow(3, QStringLiteral("C"), StatusSink::Personal, std::nullopt);
    QTreeWidget* list = w.walletList();
    // Rows are kept in position order: 3 arrived first yet sits below 2.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("2"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("B"));
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("3"));
    EXPECT_EQ(list->topLevelItem(1)->text(2), QStringLiteral("n/a"));
    EXPECT_EQ(list->topLevelItem(1)->text(3), QStringLiteral("3.00"));
    EXPECT_EQ(list->headerItem()->text(3), QStringLiteral("Wallet balance corporation"));
}

TEST_F(frmMainTest, RunningLightRunsBackAndForthOneBoxAtATime) {
    frmMain& w = load();
    QList<int> positions;
    for (int tick = 0; tick < 30; ++tick) {
        w.LEDTick();
        positions << w.LEDPosition();
        int lit = 0;
        for (int i = 0; i < frmMain::kLEDCount; ++i) {
            lit += w.LEDOn(i) ? 1 : 0;
        }
        // Exactly one box is lit on every tick, and it is the one LEDPosition reports.
        ASSERT_EQ(lit, 1) << "tick " << tick;
        ASSERT_TRUE(w.LEDOn(w.LEDPosition()));
    }
    // The first tick turns at box 0 before anything was lit and so lights box 1.
    QList<int> expected{1};
    // One position for the first tick, then 15 going up and 14 coming back down, making the 30
    // recorded positions.
    for (int i = 0; i <= 14; ++i) {
        expected << i;
    }
    for (int i = 13; i >= 0; --i) {
        expected << i;
    }
    EXPECT_EQ(positions, expected);
}

TEST_F(frmMainTest, AnExitRequestStopsTheLightAndTaskTimers) {
    frmMain& w = load();
    w.SetRunControls(true);
    // The request is set to Exit directly; the next light tick sees it and stops both timers.
    RunState.Request = RunStateRecord::Exit;
    w.LEDTick();
    EXPECT_FALSE(w.LEDTimerActive());
    EXPECT_FALSE(w.TaskTimer().isActive());
}

TEST_F(frmMainTest, StatusMessagesAreDroppedWhileMinimised) {
    tray.record().refuse = true;  // stays an ordinary minimised window
    frmMain& w = load();
    w.show();
    // Panel 1 shows the message and the status timer starts; panel 2 holds the count of update
    // attempts.
    modApp::StatusMsg(QStringLiteral("Processed asset #12"));
    EXPECT_EQ(w.statusPanel(1), QStringLiteral("Processed asset #12"));
    EXPECT_TRUE(w.StatusTimerActive());
    EXPECT_EQ(w.statusPanel(2), QStringLiteral("Update attempts: 0"));
    w.showMinimized();
    // Once minimised, the new message is dropped, so panel 1 still shows the first one.
    modApp::StatusMsg(QStringLiteral("Processed asset #13"));
    EXPECT_EQ(w.statusPanel(1), QStringLiteral("Processed asset #12"));
}

TEST_F(frmMainTest, FirstStartOpensTopLeftAtTheMinimumSize) {
    frmMain& w = load();
    // With no saved position the window takes the origin. Sizes are compared in twips after
    // converting from pixels.
    EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(PixelsToTwips(w.frameGeometry().width()), 7785);
    EXPECT_EQ(PixelsToTwips(w.frameGeometry().height()), 8310);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Ledgerfox Auto Data Downloader"));
}

}  // namespace
