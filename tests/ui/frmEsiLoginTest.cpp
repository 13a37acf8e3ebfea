// Extras -> "Add character (EVE SSO) ...": the browser the dialog opens is a handler of this
// test that follows the address as a browser would, against the simulator's EVE SSO.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QEventLoop>
#include <QTemporaryDir>

#include "FollowingBrowser.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"
#include "esi/EsiTables.h"
#include "tests/support/CycleFixture.h"
#include "tests/support/EsiSimLogin.h"
#include "ui/frmEsiLogin.h"

namespace {

// Runs the login dialog against the simulator, with http addresses handed to a FollowingBrowser
// instead of a real browser.
class frmEsiLoginTest : public CycleTest {
protected:
    void SetUp() override {
        CycleTest::SetUp();
        // Nothing is set up when the base fixture has skipped or failed.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const EsiSettings settings = SimEsiSettings(sim, folder.path());
        startApplication(EsiIniSettings(settings));
        loadCharacters(3);
        // Every http address the dialog asks the desktop to open goes to browser.open, which is
        // called by name.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    }
    void TearDown() override {
        // Removed before the base teardown so that no later open reaches this fixture's browser
        // after it is gone.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        CycleTest::TearDown();
    }

    QTemporaryDir folder;
    FollowingBrowser browser;
};

TEST_F(frmEsiLoginTest, BrowserLoginStoresTheCharacterAndSaysSo) {
    sim.setSsoCharacter(90000003);
    frmEsiLogin dialog;
    ASSERT_TRUE(dialog.Start()) << dialog.StatusText().toStdString();
    // The login completes while events are processed, so the test waits up to 20 seconds, handling
    // events in 50 ms slices.
    const QDeadlineTimer deadline(20000);
    while (!dialog.Stored() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Exactly one address is opened, and it is the authorize page.
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_TRUE(browser.opened.first().path().endsWith(QStringLiteral("/v2/oauth/authorize")));
    EXPECT_TRUE(dialog.Stored()) << dialog.StatusText().toStdString();
    EXPECT_TRUE(dialog.StatusText().startsWith(QStringLiteral("Stored the EVE SSO login of ") +
                                               sim.world().character(90000003)->name))
        << dialog.StatusText().toStdString();
    // One token row is stored for the character that the simulator's SSO signs in.
    EXPECT_EQ(count(QStringLiteral("foxfetch_tEsiToken"), QStringLiteral("CharacterID = 90000003")),
              1);
}

TEST_F(frmEsiLoginTest, DatabaseWithoutTheTablesNamesTheCommandThatAddsThem) {
    // Dropping all three tables makes Start fail before any address is opened, with a status that
    // matches the missing-tables message.
    for (const QString& table : {EsiTables::kTokens, EsiTables::kCache, EsiTables::kRouteState}) {
        ASSERT_TRUE(Application->DBCon()->ExecuteNative(QStringLiteral("DROP TABLE ") + table));
    }
    frmEsiLogin dialog;
    EXPECT_FALSE(dialog.Start());
    EXPECT_EQ(dialog.StatusText(), EsiTables::MissingTablesMessage(Application->Connection()));
    EXPECT_TRUE(browser.opened.isEmpty());
}

}  // namespace
