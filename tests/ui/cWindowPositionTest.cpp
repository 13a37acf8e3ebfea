/*
 * Checks how cWindowPosition restores and saves a top-level window's frame in twips. Values live
 * under the settings group WindowPosition, in keys made of the window's object name followed by
 * Left, Top, Width, Height or State. Before each case the fixture clears that group and places a
 * plain widget named frmMain. Store and Stored write and read the group directly, so a test can
 * set up a saved position or inspect what Save wrote. Load keeps the frame on the primary screen
 * and raises it to the minimums it is given, leaves minimised or maximised windows in place, and
 * INI mode writes a file section instead.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMap>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <climits>

#include "platform/IniProfile.h"
#include "ui/Twips.h"
#include "ui/cWindowPosition.h"

namespace {

// The main window's minimums.
constexpr int kMinHeight = 8310;
// Passed to Load as its minimum height and width, both in twips.
constexpr int kMinWidth = 7785;

// Reads every key of one settings group, so a test can check that Save wrote exactly the expected
// names.
QSettings::SettingsMap Stored(const QString& group = QStringLiteral("WindowPosition")) {
    QSettings settings(QStringLiteral("Tallowick"), QStringLiteral("Foxfetch"));
    settings.beginGroup(group);
    QSettings::SettingsMap values;
    for (const QString& key : settings.childKeys()) {
        values.insert(key, settings.value(key));
    }
    return values;
}

// Writes each value under the frmMain prefix, the object name SetUp gives the window, so that Load
// finds it.
void Store(const QMap<QString, int>& values) {
    QSettings settings(QStringLiteral("Tallowick"), QStringLiteral("Foxfetch"));
    settings.beginGroup(QStringLiteral("WindowPosition"));
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        settings.setValue(QStringLiteral("frmMain") + it.key(), it.value());
    }
}

// The frame's position and size in twips.
QRect FrameTwips(const QWidget& window) {
    // Uses the frame and not the client area, because the frame is what Load places and Save
    // stores.
    const QRect frame = window.frameGeometry();
    return {PixelsToTwips(frame.x()), PixelsToTwips(frame.y()), PixelsToTwips(frame.width()),
            PixelsToTwips(frame.height())};
}

class cWindowPositionTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings settings(QStringLiteral("Tallowick"), QStringLiteral("Foxfetch"));
        // Removing the group makes each case start as a first start. The loop below calls SetUp
        // again for the same reason.
        settings.remove(QStringLiteral("WindowPosition"));
        window.setObjectName(QStringLiteral("frmMain"));
        window.setGeometry(90, 60, 300, 200);
        position.setRegistryKey(cWindowPosition::DefaultRegistryKey());
        // The screen size in twips is the bound Load keeps a restored window inside.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        screenWidth = PixelsToTwips(screen.width());
        screenHeight = PixelsToTwips(screen.height());
    }

    QWidget window;
    cWindowPosition position;
    int screenWidth = 0;
    int screenHeight = 0;
};

TEST_F(cWindowPositionTest, LoadKeepsTheWindowOnTheScreenAndNotBelowTheMinimum) {
    const int right = screenWidth;
    const int bottom = screenHeight;
    // A right edge past the screen pulls the window back so it ends 240 twips inside; for example,
    // Left = right - 3000 with Width 9000 becomes right - 9240. A top of -500 or INT_MIN becomes
    // 0, a missing corner gives 0, 0, and a size of 3000 by 1500 rises to the minimums.
    const struct {
        const char* name;
        bool resizable;
        QMap<QString, int> stored;
        QRect expected;  // left, top, width, height in twips
    } cases[] = {
        {"first start, fixed main window", false, {}, {0, 0, kMinWidth, kMinHeight}},
        {"first start, resizable", true, {}, {0, 0, kMinWidth, kMinHeight}},
        {"top of -500",
         true,
         {{"Left", 1500}, {"Top", -500}, {"Width", 9000}, {"Height", 8400}},
         {1500, 0, 9000, 8400}},
        {"right edge beyond the screen",
         true,
         {{"Left", right - 3000}, {"Top", 300}, {"Width", 9000}, {"Height", 8400}},
         {right - (9000 + 240), 300, 9000, 8400}},
        {"fixed window, right edge beyond the screen",
         false,
         {{"Left", right - 1500}, {"Top", 300}, {"Width", kMinWidth}, {"Height", kMinHeight}},
         {right - (kMinWidth + 240), 300, kMinWidth, kMinHeight}},
        {"bottom edge beyond the screen",
         true,
         {{"Left", 300}, {"Top", bottom - 150}, {"Width", 9000}, {"Height", 8400}},
         {300, bottom - (8400 + 240), 9000, 8400}},
        {"stored size below the minimum",
         true,
         {{"Left", 450}, {"Top", 600}, {"Width", 3000}, {"Height", 1500}},
         {450, 600, kMinWidth, kMinHeight}},
        {"missing corner", true, {{"Width", 9000}, {"Height", 8400}}, {0, 0, 9000, 8400}},
        {"values beyond any screen",
         true,
         {{"Left", INT_MAX}, {"Top", INT_MIN}, {"Width", 9000}, {"Height", 8400}},
         {right - (9000 + 240), 0, 9000, 8400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture runs SetUp once per test. Running it again for each case clears the stored
        // values and the geometry the previous case left behind.
        SetUp();
        if (c.resizable) {
            window.setMinimumSize(0, 0);
            window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        } else {
            // A fixed size makes the minimum and maximum sizes equal, and the last check expects
            // Load to keep them equal.
            window.setFixedSize(513, 506);  // the main window's design size
        }
        Store(c.stored);

        ASSERT_TRUE(position.Load(&window, kMinHeight, kMinWidth));

        // Both the window itself and the values the object reports must match the expected twips.
        EXPECT_EQ(FrameTwips(window), c.expected);
        EXPECT_EQ(QRect(position.Left(), position.Top(), position.Width(), position.Height()),
                  c.expected);
        // Load leaves a fixed window fixed and a resizable one resizable.
        EXPECT_EQ(window.minimumSize() == window.maximumSize(), !c.resizable);
    }
}

TEST_F(cWindowPositionTest, MinimisedOrMaximisedWindowIsLeftAlone) {
    // Stored states 1 and 2 both make Load report success and the stored state while keeping the
    // window where it is. A maximised window saves 2, as the save test shows.
    for (int state : {1, 2}) {
        SCOPED_TRACE(state);
        Store({{"Left", 1500}, {"Top", 1500}, {"Width", 9000}, {"Height", 8400}, {"State", state}});
        const QRect before = window.frameGeometry();
        EXPECT_TRUE(position.Load(&window, kMinHeight, kMinWidth));
        EXPECT_EQ(window.frameGeometry(), before);
        EXPECT_EQ(position.WindowState(), state);
    }
}

TEST_F(cWindowPositionTest, SavedPositionComesBackInTwips) {
    // The expected values assume 15 twips per pixel: 60 px gives 900, 40 gives 600, 600 gives 9000
    // and 500 gives 7500.
    window.setGeometry(60, 40, 600, 500);
    ASSERT_TRUE(position.Save(&window));
    const QSettings::SettingsMap stored = Stored();
    const QSettings::SettingsMap expected = {
        {"frmMainLeft", 900},    {"frmMainTop", 600}, {"frmMainWidth", 9000},
        {"frmMainHeight", 7500}, {"frmMainState", 0},
    };
    // The keys are compared first, so Save writes no more and no fewer than these five.
    ASSERT_EQ(stored.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        EXPECT_EQ(stored.value(it.key()).toInt(), it.value().toInt()) << it.key().toStdString();
    }

    // Shown windows have a frame: the frame is what is saved and what comes back.
    QWidget reopened;
    reopened.setObjectName(QStringLiteral("frmMain"));
    reopened.setGeometry(10, 10, 300, 300);
    window.show();
    reopened.show();
    // Lets both windows get their frames before Save reads one.
    QCoreApplication::processEvents();
    ASSERT_TRUE(position.Save(&window));
    cWindowPosition restore;
    restore.setRegistryKey(cWindowPosition::DefaultRegistryKey());
    // The minimums, 3930 high and 7935 wide, lie below the saved 7500 by 9000. Load therefore does
    // not resize, and the frame comes back as it was saved.
    ASSERT_TRUE(restore.Load(&reopened, 3930, 7935));
    QCoreApplication::processEvents();
    EXPECT_EQ(reopened.frameGeometry(), window.frameGeometry());
    EXPECT_EQ(reopened.size(), window.size());

    // A maximised window is saved as such and not moved when it comes back.
    window.setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(position.Save(&window));
    // A maximised window is saved with state 2.
    EXPECT_EQ(Stored().value("frmMainState").toInt(), 2);
    // Moved first, so an unchanged frame shows that Load skipped the window rather than restoring
    // an earlier place.
    reopened.move(20, 20);
    const QRect before = reopened.frameGeometry();
    ASSERT_TRUE(restore.Load(&reopened, 3930, 7935));
    EXPECT_EQ(reopened.frameGeometry(), before);
}

TEST_F(cWindowPositionTest, IniModeWritesTheSectionAndNeverRestores) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Ledgerfox.ini"));
    Store({{"Left", 1500}, {"Top", 1500}, {"Width", 9000}, {"Height", 8400}});
    // Mode 1 makes Save write the INI file. The registry values stored above stay as they are,
    // which shows that the registry is left alone.
    position.setStorageMode(1);
    position.setINIFile(file);

    window.setGeometry(60, 40, 600, 500);
    ASSERT_TRUE(position.Save(&window));
    const IniProfile ini(file);
    const QStringList words = {"Left", "Top", "Height", "Width", "State"};
    // Listed in the order of the words: 60, 40, 500 and 600 px give 900, 600, 7500 and 9000 twips.
    const QStringList values = {"900", "600", "7500", "9000", "0"};
    for (int i = 0; i < words.size(); ++i) {
        EXPECT_EQ(ini.value("WindowPosition", "frmMain" + words[i]), values[i]);
    }
    EXPECT_EQ(Stored().value("frmMainLeft").toInt(), 1500);  // the registry is not touched

    window.setGeometry(30, 30, 400, 400);
    // In this mode Load reports false and leaves the window where it is, even though values are
    // stored in the registry.
    EXPECT_FALSE(position.Load(&window, kMinHeight, kMinWidth));
    EXPECT_EQ(window.frameGeometry(), QRect(30, 30, 400, 400));

    position.setINISection(QStringLiteral("Positions"));
    ASSERT_TRUE(position.Save(&window));
    // The new section is used at once; a width of 400 px gives 6000 twips.
    EXPECT_EQ(IniProfile(file).value("Positions", "frmMainWidth"), QStringLiteral("6000"));
}

TEST_F(cWindowPositionTest, OnlyTopLevelWindowsUnderAValidKeyAreHandled) {
    // Has the same object name as the window, so only being a child sets it apart.
    QWidget child(&window);
    child.setObjectName(QStringLiteral("frmMain"));
    Store({{"Left", 1500}, {"Top", 1500}, {"Width", 9000}, {"Height", 8400}});
    const QRect before = window.frameGeometry();
    const struct {
        const char* name;
        QWidget* target;
        QString key;
    } cases[] = {
        {"no window", nullptr, cWindowPosition::DefaultRegistryKey()},
        {"child widget", &child, cWindowPosition::DefaultRegistryKey()},
        {"no key", &window, QString()},
        {"key outside Software", &window, QStringLiteral("Tallowick\\Foxfetch\\WindowPosition")},
    };
    // A missing window, a child widget, an empty key and a key not under Software are each refused
    // by both Load and Save.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cWindowPosition refused;
        refused.setRegistryKey(c.key);
        EXPECT_FALSE(refused.Load(c.target, kMinHeight, kMinWidth));
        EXPECT_FALSE(refused.Save(c.target));
    }
    // None of the refused calls moved the window or overwrote the stored Left.
    EXPECT_EQ(window.frameGeometry(), before);
    EXPECT_EQ(Stored().value("frmMainLeft").toInt(), 1500);
}

}  // namespace
