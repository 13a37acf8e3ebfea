/*
 * Checks the about dialog's texts, its icon taken from the owner, the Ctrl-click that shows a
 * programmer's message, and its OK button, which answers both Return and Escape. The fixture sets
 * the application version and a red window icon on the owner, and puts the version back afterwards
 * because it is process-wide.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "tests/support/MessageRecorder.h"
#include "ui/frmAbout.h"

namespace {

class frmAboutTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousVersion = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.37"));
        // A filled pixmap gives the owner a non-null icon, so the dialog's picture check and the
        // cache-key match below test something real.
        QPixmap red(32, 32);
        red.fill(Qt::red);
        owner.setWindowIcon(QIcon(red));
    }
    void TearDown() override { QCoreApplication::setApplicationVersion(m_previousVersion); }

    QWidget owner;

private:
    QString m_previousVersion;
};

TEST_F(frmAboutTest, ShowsTitleVersionDescriptionAndTheOwnersIcon) {
    frmAbout about(&owner);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("Info about Foxfetch"));
    EXPECT_EQ(about.lblVersion()->text(), QStringLiteral("Version 1.0.37"));
    EXPECT_EQ(about.lblTitle()->text(), QStringLiteral("Foxfetch"));
    EXPECT_TRUE(about.lblTitle()->font().bold());
    EXPECT_TRUE(
        about.lblDescription()->text().startsWith(QStringLiteral("LFX Auto Data Downloader\n")));
    // One line break means exactly two lines.
    EXPECT_EQ(about.lblNotice()->text().count(u'\n'), 1);  // two notice lines
    EXPECT_FALSE(about.picIcon()->pixmap().isNull());
    EXPECT_EQ(about.windowIcon().cacheKey(), owner.windowIcon().cacheKey());
    // Only major, minor and revision count.
    EXPECT_EQ(frmAbout::VersionText(QStringLiteral("2.5.9.1")), QStringLiteral("Version 2.5.9"));
}

// Only a left-button release with Ctrl alone shows the credits.
TEST_F(frmAboutTest, CtrlClickOnTheIconAloneShowsTheProgrammersInfo) {
    struct Case {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        bool shows;
    };
    const Case cases[] = {
        {Qt::LeftButton, Qt::NoModifier, false},
        {Qt::LeftButton, Qt::ControlModifier, true},
        {Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, false},
        {Qt::LeftButton, Qt::AltModifier, false},
        {Qt::RightButton, Qt::ControlModifier, false},
    };
    frmAbout about(&owner);
    about.show();
    for (const Case& c : cases) {
        // A number built from the modifiers and the button tells the cases apart when one fails.
        SCOPED_TRACE(static_cast<int>(c.modifiers.toInt()) * 10 + static_cast<int>(c.button));
        MessageRecorder recorder;
        QTest::mouseClick(about.picIcon(), c.button, c.modifiers);
        // Exactly one message is expected for the Ctrl-alone case and none for every other case.
        ASSERT_EQ(recorder.messages.size(), c.shows ? 1 : 0);
        if (c.shows) {
            EXPECT_EQ(recorder.messages[0].kind, MessageKind::Information);
            EXPECT_EQ(recorder.messages[0].title, QStringLiteral("Progammer's info"));
            EXPECT_FALSE(recorder.messages[0].text.isEmpty());
        }
    }
    // Showing the message does not close the dialog.
    EXPECT_TRUE(about.isVisible());
}

TEST_F(frmAboutTest, OkIsTheDefaultAndTheCancelButton) {
    // A new dialog is made for each key, since the first key press hides the dialog.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        frmAbout about(&owner);
        about.show();
        EXPECT_TRUE(about.cmdOK()->isDefault());
        QTest::keyClick(&about, key);
        EXPECT_FALSE(about.isVisible()) << key;
    }
}

}  // namespace
