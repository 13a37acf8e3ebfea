// The cycle and EVE SSO: a character whose login EVE SSO refuses is skipped with one line and a
// failed step, and the other characters are downloaded as before.
#include <QTemporaryDir>

#include "accounts/cEVEChar.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"
#include "cycle/cDownloadCycle.h"
#include "tests/support/CycleFixture.h"
#include "tests/support/EsiSimLogin.h"

namespace {

// The character the simulator's EVE SSO logs in as during SetUp. It is the one expected to be
// downloaded through ESI rather than the XML API.
constexpr int kLoggedIn = 90000002;

// Three characters are loaded and one of them, kLoggedIn, gains an EVE SSO login before each test.
// The tests can then compare that character's requests with those of the two that only have XML
// keys.
class EsiLoginCycleTest : public CycleTest {
protected:
    void SetUp() override {
        CycleTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        settings = SimEsiSettings(sim, folder.path());
        startApplication(EsiIniSettings(settings));
        loadCharacters(3);
        // Balances only: enough requests to see who was downloaded.
        for (int flag = 0; flag <= 7; ++flag) {
            Application->setUpdateFlag(flag, 0);
        }
        // This must come before LogInThroughSim, because the simulator answers the login for
        // whichever character is set here.
        sim.setSsoCharacter(kLoggedIn);
        EsiLoginResult login;
        EsiLoginStore::Outcome outcome;
        QString error;
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs
        // without a stored login.
        ASSERT_TRUE(LogInThroughSim(settings, *Application->DBCon(), &login, &outcome, &error))
            << error.toStdString();
        ASSERT_FALSE(outcome.rows.created);  // the XML character gained the login
    }

    // This searches EVEChars by its 1-based positions, 1 to Count(). It returns -1 when no loaded
    // character has the id.
    int position(int characterID) const {
        for (int p = 1; p <= EVEChars->Count(); ++p) {
            if (EVEChars->Item(p)->EVEcharID() == characterID) {
                return p;
            }
        }
        return -1;
    }

    // This counts only the XML AccountBalance requests whose characterID parameter matches. ESI
    // wallet requests use another path and are not counted, so a character served by ESI counts 0.
    int balanceRequestsOf(int characterID) const {
        int made = 0;
        for (const RecordedRequest& request : sim.requests()) {
            made += request.path == QStringLiteral("/char/AccountBalance.xml.aspx") &&
                            request.param(u"characterID") == QString::number(characterID)
                        ? 1
                        : 0;
        }
        return made;
    }

    QTemporaryDir folder;
    EsiSettings settings;
};

TEST_F(EsiLoginCycleTest, RefusedLoginSkipsItsCharacterAndTheOthersAreDownloaded) {
    // With the refresh tokens revoked, the login's token refresh is refused during the next Tick.
    sim.revokeRefreshTokens();
    task->Tick();

    // The character text here is what the failed step and the skipped balance line are expected to
    // carry.
    const QString skipped = charText(position(kLoggedIn));
    const QStringList refusals = sink.lines.filter(QStringLiteral("EVE SSO no longer accepts"));
    ASSERT_EQ(refusals.size(), 1) << sink.lines.join(u'\n').toStdString();
    EXPECT_TRUE(refusals.first().startsWith(QStringLiteral("status: ")));
    EXPECT_TRUE(refusals.first().contains(QStringLiteral("run foxfetch --Login again")));
    const auto& failed = task->Cycle().Outcome().failedSteps;
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.front().character, skipped);
    EXPECT_EQ(failed.front().step, QStringLiteral("EVE SSO login"));

    // A count of 0 shows that the refused character does not fall back to the XML balance
    // document.
    EXPECT_EQ(balanceRequestsOf(kLoggedIn), 0);
    EXPECT_FALSE(
        sink.lines.contains(QStringLiteral("step: Wallet balance - Personal | ") + skipped));
    // Each character without a login still gets exactly one XML balance request, so the refusal
    // did not stop the cycle.
    for (const int other : {90000001, 90000003}) {
        EXPECT_EQ(balanceRequestsOf(other), 1) << other;
    }
}

// With the login working, the cycle logs a login step for the character, asks its ESI wallet once,
// and sends no XML balance request for it.
TEST_F(EsiLoginCycleTest, WorkingLoginIsCheckedAndItsCharacterComesFromEsi) {
    task->Tick();
    const QString character = charText(position(kLoggedIn));
    EXPECT_TRUE(sink.lines.contains(QStringLiteral("step: EVE SSO login | ") + character));
    EXPECT_FALSE(task->Cycle().Outcome().Failed()) << sink.lines.join(u'\n').toStdString();
    EXPECT_EQ(balanceRequestsOf(kLoggedIn), 0);
    EXPECT_EQ(sim.requestCount(QStringLiteral("/characters/%1/wallet").arg(kLoggedIn)), 1);
    // Without the roles of its corporation the character's corporation balance is not asked.
    EXPECT_EQ(sim.requestCount(QStringLiteral("/corporations/98000001/wallets")), 0);
    // The missing corporation role is reported once, in a single line, rather than as a failed
    // step.
    EXPECT_EQ(sink.lines.filter(QStringLiteral("lacks the corporation role")).size(), 1)
        << sink.lines.join(u'\n').toStdString();
}

}  // namespace

namespace {

// A character that only ever logged in through EVE SSO (no XML key) is listed and downloaded
// like the others.
class EsiOnlyCharacterCycleTest : public CycleTest {};

// The character's key and character rows are deleted first, so the simulated login must create
// them; the assertion that rows were created checks exactly that.
TEST_F(EsiOnlyCharacterCycleTest, CharacterWithoutXmlKeyIsDownloadedFromEsi) {
    constexpr int kNew = 90000003;
    QTemporaryDir folder;
    const EsiSettings settings = SimEsiSettings(sim, folder.path());
    startApplication(EsiIniSettings(settings));
    // The database knows the character only once it logs in.
    for (const char* statement :
         {"DELETE FROM twnav_tEVEAPIKeys WHERE EVEUserID IN (SELECT EVEUserID FROM "
          "twnav_tEVEChar WHERE EVEcharID = 90000003)",
          "DELETE FROM twnav_tEVEChar WHERE EVEcharID = 90000003"}) {
        // Each deletion is asserted separately, so a failed statement stops the test before any
        // login is made.
        ASSERT_TRUE(Application->DBCon()->Execute(QLatin1String(statement)));
    }
    sim.setSsoCharacter(kNew);
    EsiLoginResult login;
    EsiLoginStore::Outcome outcome;
    QString error;
    ASSERT_TRUE(LogInThroughSim(settings, *Application->DBCon(), &login, &outcome, &error))
        << error.toStdString();
    ASSERT_TRUE(outcome.rows.created);
    loadCharacters(1);
    // The flags set to 0 here include 0, unlike in EsiInFlightCycleTest, which sets only 4 through
    // 7.
    for (const int flag : {0, 3, 4, 5, 6}) {
        Application->setUpdateFlag(flag, 0);  // balances, transactions and the journal
    }

    task->Tick();
    EXPECT_FALSE(task->Cycle().Outcome().Failed()) << sink.lines.join(u'\n').toStdString();
    EXPECT_EQ(sim.requestCount(QStringLiteral("/characters/%1/wallet/journal").arg(kNew)), 1);
    EXPECT_GT(
        count(QStringLiteral("twnav_tWalletJournal"), QStringLiteral("characterID = %1").arg(kNew)),
        0);
    // Only one character is loaded, and it is downloaded from ESI, so exactly one ESI character is
    // expected in the outcome.
    EXPECT_EQ(task->Cycle().Outcome().esiCharacters.size(), 1);
}

// A login whose corporation /universe/names did not name (one failing answer) is stored with the
// corporation's id alone; the next cycle names it before the character's steps, so that the
// corporation's rows carry the name.
TEST_F(EsiOnlyCharacterCycleTest, ACorporationTheLoginCouldNotNameIsNamedByTheCycle) {
    constexpr int kNew = 90000003;
    QTemporaryDir folder;
    const EsiSettings settings = SimEsiSettings(sim, folder.path());
    startApplication(EsiIniSettings(settings));
    for (const char* statement :
         {"DELETE FROM twnav_tEVEAPIKeys WHERE EVEUserID IN (SELECT EVEUserID FROM "
          "twnav_tEVEChar WHERE EVEcharID = 90000003)",
          "DELETE FROM twnav_tEVEChar WHERE EVEcharID = 90000003"}) {
        ASSERT_TRUE(Application->DBCon()->Execute(QLatin1String(statement)));
    }
    sim.setSsoCharacter(kNew);
    // This fails only the first /universe/names request. The login cannot name the corporation,
    // but the cycle's own request later succeeds.
    sim.setFault(QStringLiteral("/universe/names"), Fault::Status(500).times(1));
    EsiLoginResult login;
    EsiLoginStore::Outcome outcome;
    QString error;
    ASSERT_TRUE(LogInThroughSim(settings, *Application->DBCon(), &login, &outcome, &error))
        << error.toStdString();
    // The expected id and name come from the simulator's world rather than being written into the
    // test.
    const int corporation = sim.world().character(kNew)->corporationID;
    const QString name = sim.world().corporation(corporation)->name;
    EXPECT_EQ(outcome.character.corporationID, corporation);
    EXPECT_TRUE(outcome.character.corporationName.isEmpty());
    EXPECT_TRUE(outcome.summary().contains(QStringLiteral("ESI did not name it now")))
        << outcome.summary().toStdString();
    loadCharacters(3);
    // This pointer is kept across Tick, so the test expects the cycle to set the name on the same
    // loaded object.
    const cEVEChar* character = EVEChars->Item(EVEChars->Count());  // the newest row
    ASSERT_EQ(character->EVEcharID(), kNew);
    EXPECT_TRUE(character->EVECorpName().isEmpty());

    task->Tick();
    EXPECT_FALSE(task->Cycle().Outcome().Failed()) << sink.lines.join(u'\n').toStdString();
    EXPECT_EQ(character->EVECorpName(), name);
    EXPECT_EQ(count(QStringLiteral("twnav_tEVEChar"),
                    QStringLiteral("EVEcharID = %1 AND EVECorpName = '%2'").arg(kNew).arg(name)),
              1);
    // Rows with CharOrCorp = 2 and this corpID are the corporation's rows. Comparing the count of
    // named rows with the count of all of them requires every row to carry the name.
    const QString corporationRows =
        QStringLiteral("CharOrCorp = 2 AND corpID = %1").arg(corporation);
    EXPECT_GT(count(QStringLiteral("twnav_tWalletJournal"), corporationRows), 0);
    EXPECT_EQ(count(QStringLiteral("twnav_tWalletJournal"),
                    corporationRows + QStringLiteral(" AND corpName = '%1'").arg(name)),
              count(QStringLiteral("twnav_tWalletJournal"), corporationRows));
}

}  // namespace
