// The feed status window: the rows `foxfetch --Status` prints, read again while a cycle runs
// beside it, and the upgrade line for a database without the table.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QSettings>
#include <QTableWidget>
#include <memory>

#include "FakeTrayShell.h"
#include "app/cCmdLine.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"
#include "feedstatus/FeedStatusReport.h"
#include "start/StatusCommand.h"
#include "start/modAppStart.h"
#include "tests/support/CycleFixture.h"
#include "ui/frmFeedStatus.h"
#include "ui/frmMain.h"

namespace {

class frmFeedStatusTest : public CycleTest {
protected:
    void SetUp() override {
        CycleTest::SetUp();
        QSettings(QStringLiteral("Tallowick"), QStringLiteral("Foxfetch")).clear();
        CmdLine = &cmdLine;
    }
    void TearDown() override {
        window.reset();
        modApp::Shutdown();
        CmdLine = nullptr;
        CycleTest::TearDown();
    }

    frmMain& load() {
        cmdLine.InitFromArguments(
            {QStringLiteral("--NoMinimize"), QStringLiteral("--NoAutostart")});
        window = std::make_unique<frmMain>();
        window->SetupWalletList();
        StatusSink::install(window.get());
        return *window;
    }

    // The window's cells, row by row, each row's cells joined by " | ".
    static QStringList shown(const QTableWidget& table) {
        QStringList rows;
        for (int r = 0; r < table.rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < table.columnCount(); ++c) {
                cells << (table.item(r, c) ? table.item(r, c)->text() : QString());
            }
            rows << cells.join(QStringLiteral(" | "));
        }
        return rows;
    }

    // The rows as `--Status` prints them: the same cells in aligned columns.
    static QStringList printed() {
        const QString out =
            StatusCommand::Render(*Application->DBCon(), Application->Connection(), false).out;
        QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
        if (!lines.isEmpty()) {
            lines.removeFirst();  // the heading
        }
        return lines;
    }

    ScopedFakeTray tray;
    cCmdLine cmdLine;
    std::unique_ptr<frmMain> window;
};

// Opened from the menu before the first cycle, the window follows the cycle step by step and
// ends with the rows `--Status` prints.
TEST_F(frmFeedStatusTest, ShowsTheRowsTheCycleRecordsWhileItRuns) {
    loadCharacters(1);
    sim.setFault(QStringLiteral("/char/WalletJournal.xml.aspx"), Fault::Html(503));
    frmMain& w = load();
    w.show();
    w.SetRunControls(true);
    ASSERT_TRUE(w.feedStatusAction()->isEnabled());
    w.feedStatusAction()->trigger();
    frmFeedStatus* dialog = w.feedStatusWindow();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->RefreshTimerActive());
    EXPECT_EQ(dialog->table()->rowCount(), 0);
    EXPECT_TRUE(dialog->message().isEmpty());
    EXPECT_EQ(dialog->table()->columnCount(), FeedStatusReport::ColumnCount);
    EXPECT_EQ(dialog->table()->horizontalHeaderItem(FeedStatusReport::LastError)->text(),
              QStringLiteral("Last error"));

    // Rows appear while the cycle still runs, not only at its end.
    int seenWhileRunning = 0;
    pump.hook = [&] {
        if (RunState.Activity == RunStateRecord::Busy) {
            seenWhileRunning = std::max(seenWhileRunning, dialog->table()->rowCount());
        }
    };
    w.TaskTimer().Tick();
    pump.hook = nullptr;
    EXPECT_GT(seenWhileRunning, 0);

    const QString connection = Application->Connection();
    const FeedStatusReport::Report report =
        FeedStatusReport::Read(*Application->DBCon(), connection);
    ASSERT_EQ(report.rows.size(), 12);  // three characters, four personal feeds
    const QStringList rows = shown(*dialog->table());
    const QStringList lines = printed();
    ASSERT_EQ(rows.size(), lines.size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(rows[r].toStdString());
        const QStringList cells = FeedStatusReport::Cells(report.rows[r], report.names);
        EXPECT_EQ(rows[r], cells.join(QStringLiteral(" | ")));
        // The printed line holds the same cells, in the same order.
        qsizetype at = 0;
        for (const QString& cell : cells) {
            at = lines[r].indexOf(cell, at);
            EXPECT_GE(at, 0) << lines[r].toStdString();
        }
    }
    EXPECT_EQ(rows.filter(QStringLiteral("HTTP Error: 503, Service Unavailable")).size(), 3);

    w.feedStatusAction()->trigger();  // asked again: the same window
    EXPECT_EQ(w.feedStatusWindow(), dialog);
    dialog->close();
    EXPECT_FALSE(dialog->RefreshTimerActive());
}

// Without the table the window says what `--Status` says, in place of the table.
TEST_F(frmFeedStatusTest, WithoutTheTableShowsTheUpgradeLine) {
    cDBConnection& db = *Application->DBCon();
    ASSERT_TRUE(db.ExecuteNative(QStringLiteral("DROP TABLE foxfetch_tFeedStatus")));
    frmFeedStatus dialog;
    dialog.show();
    const StatusCommand::Output output =
        StatusCommand::Render(db, Application->Connection(), false);
    ASSERT_FALSE(output.err.isEmpty());
    EXPECT_EQ(dialog.message(), output.err);
    EXPECT_EQ(dialog.message(), FeedStatusTable::MissingTableMessage(Application->Connection()));
    EXPECT_FALSE(dialog.table()->isVisible());
    EXPECT_TRUE(db.Errors().isEmpty());
}

}  // namespace
