/*
 * Drives the locations dialog through its row accessors. Each test builds a dialog, fills it or
 * moves it, simulates clicks or keys with QTest and checks the result. The first test feeds three
 * sets of four paths and compares what a FolderRecorder captured for each row's button with the
 * expected folder. The second checks that each closing shortcut hides the dialog and that a later
 * instance opens at the saved position.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <QToolButton>

#include "tests/support/FolderRecorder.h"
#include "ui/frmLocations.h"

namespace {

// Each row's button opens the folder of its row: rows 0 and 1 show folders, rows 2 and 3 show
// files (the database and the configuration file), whose folder opens.
TEST(frmLocations, ButtonOpensTheFolderOfItsRowWithoutTrailingSeparator) {
    // Paired arrays per case: opened[row] is the folder expected from shown[row], so both need
    // exactly kRows entries.
    struct Case {
        QString shown[frmLocations::kRows];
        QString opened[frmLocations::kRows];
    };
    // The first case has backslash paths with trailing separators, and the second has POSIX paths,
    // one of them with a space. For example, the database path in row 2 of the first case must
    // open its containing folder with no trailing backslash, while a root such as 'D:\' stays
    // 'D:\'.
    const Case cases[] = {
        {{QStringLiteral("C:\\Program Files\\Foxfetch\\"),
          QStringLiteral("C:\\ProgramData\\Ledgerfox\\LOGS\\"),
          QStringLiteral("C:\\data\\Ledgerfox.mdb"),
          QStringLiteral("C:\\ProgramData\\Ledgerfox\\Ledgerfox.ini")},
         {QStringLiteral("C:\\Program Files\\Foxfetch"),
          QStringLiteral("C:\\ProgramData\\Ledgerfox\\LOGS"), QStringLiteral("C:\\data"),
          QStringLiteral("C:\\ProgramData\\Ledgerfox")}},
        {{QStringLiteral("/opt/foxfetch/"), QStringLiteral("/var/lib/Ledgerfox/LOGS"),
          QStringLiteral("/srv/ledger data/wallet.sqlite"), QStringLiteral("/etc/Ledgerfox.ini")},
         {QStringLiteral("/opt/foxfetch"), QStringLiteral("/var/lib/Ledgerfox/LOGS"),
          QStringLiteral("/srv/ledger data"), QStringLiteral("/etc")}},
        // A root keeps its separator.
        {{QStringLiteral("D:\\"), QStringLiteral("/"), QStringLiteral("D:\\Ledgerfox.mdb"),
          QStringLiteral("/Ledgerfox.ini")},
         {QStringLiteral("D:\\"), QStringLiteral("/"), QStringLiteral("D:\\"),
          QStringLiteral("/")}},
    };
    // Giving the owner an icon of its own means equal cache keys show that the dialog took its
    // icon from its parent.
    QWidget owner;
    QPixmap blue(16, 16);
    blue.fill(Qt::blue);
    owner.setWindowIcon(QIcon(blue));
    for (const Case& c : cases) {
        // A fresh dialog per case, so nothing from the previous case's rows carries over.
        frmLocations locations(&owner);
        EXPECT_EQ(locations.windowIcon().cacheKey(), owner.windowIcon().cacheKey());
        for (int row = 0; row < frmLocations::kRows; ++row) {
            locations.SetLocation(row, c.shown[row]);
        }
        locations.show();
        for (int row = 0; row < frmLocations::kRows; ++row) {
            SCOPED_TRACE(c.shown[row].toStdString());
            EXPECT_EQ(locations.txtLocation(row)->text(), c.shown[row]);
            EXPECT_TRUE(locations.txtLocation(row)->isReadOnly());
            EXPECT_EQ(locations.cmdOpen(row)->toolTip(),
                      QStringLiteral("Open location in Windows Explorer"));
            // A new recorder per click, so its list holds only what this click requested; a second
            // entry or a leftover separator fails the comparison.
            FolderRecorder recorder;
            QTest::mouseClick(locations.cmdOpen(row), Qt::LeftButton);
            EXPECT_EQ(recorder.opened, QStringList{c.opened[row]});
        }
        // Closes the dialog before the next case builds another one on the same owner.
        locations.reject();
    }
}

// Esc, Ctrl+F4 and Ctrl+W close the window; the next one opens where it closed.
TEST(frmLocations, ClosingKeysCloseAndSaveThePosition) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QPoint at;
    };
    const Case cases[] = {
        {Qt::Key_Escape, Qt::NoModifier, QPoint(150, 90)},
        {Qt::Key_F4, Qt::ControlModifier, QPoint(40, 200)},
        {Qt::Key_W, Qt::ControlModifier, QPoint(210, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        {
            // This dialog is destroyed at the end of the block, before the reopened one is built,
            // so the position can only come from what was saved on closing.
            frmLocations locations;
            locations.show();
            locations.activateWindow();
            // The shortcut is sent only once the window is active, so the check does not race
            // window activation.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&locations));
            locations.move(c.at);
            // Keys go to the first row's text box, so the shortcuts must work while a child
            // control has the focus.
            QTest::keyClick(locations.txtLocation(0), c.key, c.modifiers);
            EXPECT_FALSE(locations.isVisible());
        }
        frmLocations reopened;
        EXPECT_EQ(reopened.pos(), c.at);
    }
}

}  // namespace
