// A whole login against the simulator's EVE SSO and ESI, stored in a real database, and the
// refreshes that follow it, one at a time or several logins' together.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "EveApiSim.h"
#include "accounts/cEVEChar.h"
#include "app/Clock.h"
#include "app/cAppLog.h"
#include "app/modGlobal.h"
#include "esi/EsiSso.h"
#include "esi/EsiTokenStore.h"
#include "esi/EsiTokens.h"
#include "tests/support/DatabaseApplication.h"
#include "tests/support/EsiSimLogin.h"
#include "tests/support/TestDatabase.h"

namespace {

const QString kTokenRoute = QStringLiteral("/v2/oauth/token");

class EsiLoginFlowTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        QString error;
        ASSERT_TRUE(database().AddOwnTables(&error)) << error.toStdString();
        ASSERT_TRUE(sim.listen()) << sim.errorString().toStdString();
        sim.setSsoCharacter(90000003);
        settings = SimEsiSettings(sim, folder.path());
    }

    QString sealedToken(qint64 characterID) {
        EsiTokenStore store(db());
        QString error;
        const auto row = store.Find(characterID, &error);
        return row ? row->sealedRefreshToken : QString();
    }

    void TearDown() override {
        RunState.Request = RunStateRecord::Run;
        app.reset();  // before the test database goes
        DatabaseTest::TearDown();
    }

    // Starts the application on the test database and logs the simulator's character in.
    void logIn() {
        app = std::make_unique<DatabaseApplication>(database().connectionString());
        ASSERT_EQ(app->initResult(), 0);
        QString error;
        ASSERT_TRUE(LogInThroughSim(settings, connection(), &login, &outcome, &error))
            << error.toStdString();
    }
    cDBConnection& connection() { return *app->application().DBCon(); }

    // Starts the application and logs every character of the simulator's world in; then answers
    // come a round trip away, so that refreshes sent together are open together.
    void logInEveryone() {
        app = std::make_unique<DatabaseApplication>(database().connectionString());
        ASSERT_EQ(app->initResult(), 0);
        for (const SimCharacter& character : sim.world().characters()) {
            sim.setSsoCharacter(character.characterID);
            QString error;
            ASSERT_TRUE(LogInThroughSim(settings, connection(), &login, &outcome, &error))
                << error.toStdString();
            everyone << character.characterID;
            refreshTokens << login.refreshToken;
        }
        sim.setLatencyMs(200);
        sim.clearRequests();
    }

    // Every logged-in character's row: its sealed refresh token and its LastError.
    std::string rows() {
        QStringList lines;
        EsiTokenStore store(connection());
        for (const qint64 id : everyone) {
            QString error;
            const std::optional<EsiStoredLogin> row = store.Find(id, &error);
            lines << (row ? QString::number(id) + u' ' + row->sealedRefreshToken + u' ' +
                                row->lastError
                          : error);
        }
        return lines.join(u'\n').toStdString();
    }

    EveApiSim sim;
    QTemporaryDir folder;
    EsiSettings settings;
    std::unique_ptr<DatabaseApplication> app;
    EsiLoginResult login;
    EsiLoginStore::Outcome outcome;
    QList<qint64> everyone;     // by logInEveryone()
    QStringList refreshTokens;  // as each login left them
};

TEST_P(EsiLoginFlowTest, WholeLoginStoresTheCharacterAndTheNewestRefreshToken) {
    ASSERT_NO_FATAL_FAILURE(logIn());
    QString error;

    // The character as the simulator's world names it, stored without an XML key.
    const SimCharacter* expected = sim.world().character(90000003);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(login.identity.characterID, 90000003);
    EXPECT_EQ(outcome.character.name, expected->name);
    EXPECT_EQ(outcome.character.corporationID, expected->corporationID);
    EXPECT_EQ(outcome.character.corporationName,
              sim.world().corporation(expected->corporationID)->name);
    EXPECT_TRUE(outcome.rows.created);
    cEVEChar character;
    ASSERT_TRUE(character.LoadByCharID(90000003));
    EXPECT_EQ(character.EVECharName(), expected->name);

    // The refresh token is stored sealed, never as itself.
    const QString sealed = sealedToken(90000003);
    ASSERT_FALSE(sealed.isEmpty());
    EXPECT_FALSE(sealed.contains(login.refreshToken));

    // A held access token is handed out again until it comes within a minute of its expiry;
    // then it is refreshed before it is handed out. The refresh token the answer brings replaces
    // the stored one, and the simulator refuses the one sent from then on, so a second program
    // (no token held) gets in only with the newest one.
    const int tokenRequests = sim.requestCount(kTokenRoute);
    EsiTokens tokens(connection(), settings);
    const std::optional<QString> first = tokens.AccessToken(90000003, &error);
    ASSERT_TRUE(first.has_value()) << error.toStdString();
    EXPECT_EQ(tokens.AccessToken(90000003, &error), first);
    EXPECT_EQ(sim.requestCount(kTokenRoute), tokenRequests + 1);
    const QString sealedAfterFirst = sealedToken(90000003);
    EXPECT_NE(sealedAfterFirst, sealed);

    ManualClock nearExpiry(QDateTime::currentDateTime().addSecs(1150));
    Clock::install(&nearExpiry);
    const std::unique_ptr<void, void (*)(void*)> restoreClock(
        &nearExpiry, [](void*) { Clock::install(nullptr); });
    const std::optional<QString> second = tokens.AccessToken(90000003, &error);
    ASSERT_TRUE(second.has_value()) << error.toStdString();
    EXPECT_NE(second, first);
    EXPECT_EQ(sim.requestCount(kTokenRoute), tokenRequests + 2);
    EXPECT_NE(sealedToken(90000003), sealedAfterFirst);
    EsiTokens otherProgram(connection(), settings);
    EXPECT_TRUE(otherProgram.AccessToken(90000003, &error).has_value()) << error.toStdString();

    // Neither token reached the log.
    const QString log = app->logText();
    EXPECT_FALSE(log.contains(login.refreshToken));
    EXPECT_FALSE(log.contains(login.accessToken));
}

TEST_P(EsiLoginFlowTest, RevokedLoginIsRefusedWithTheLineThatAsksForANewLogin) {
    ASSERT_NO_FATAL_FAILURE(logIn());
    QString error;

    for (const auto answer : {eveapisim::SsoService::RevokedAnswer::InvalidGrant,
                              eveapisim::SsoService::RevokedAnswer::InvalidToken}) {
        sim.revokeRefreshTokens();
        sim.setSsoRevokedAnswer(answer);
        EsiTokens tokens(connection(), settings);
        error.clear();
        EXPECT_FALSE(tokens.AccessToken(90000003, &error).has_value());
        EXPECT_TRUE(tokens.LastFailureRefused());
        EXPECT_TRUE(error.contains(QStringLiteral("run foxfetch --Login again")))
            << error.toStdString();
        const auto listed = tokens.Characters(&error);
        ASSERT_TRUE(listed.has_value());
        ASSERT_EQ(listed->size(), 1);
        EXPECT_FALSE(listed->first().lastError.isEmpty());
    }
}

// /universe/names failing once (a server failure; the error limit, which holds every request
// back afterwards, comes last) does not cost the login: the character and its login are stored
// with the corporation's id, its name left for a later cycle, and the line says so.
TEST_P(EsiLoginFlowTest, ACorporationEsiDoesNotNameNowIsStoredWithoutItsName) {
    app = std::make_unique<DatabaseApplication>(database().connectionString());
    ASSERT_EQ(app->initResult(), 0);
    const SimCharacter* expected = sim.world().character(90000003);
    ASSERT_NE(expected, nullptr);
    const struct {
        const char* name;
        Fault fault;
    } cases[] = {{"500", Fault::Status(500).times(1)}, {"420", Fault::EsiErrorLimit().times(1)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.setFault(QStringLiteral("/universe/names"), c.fault);
        QString error;
        ASSERT_TRUE(LogInThroughSim(settings, connection(), &login, &outcome, &error))
            << error.toStdString();
        EXPECT_EQ(outcome.character.corporationID, expected->corporationID);
        EXPECT_TRUE(outcome.character.corporationName.isEmpty());
        EXPECT_FALSE(outcome.unnamed.isEmpty());
        EXPECT_TRUE(outcome.summary().contains(
            QStringLiteral("of corporation %1 (ESI did not name it now: ")
                .arg(expected->corporationID)))
            << outcome.summary().toStdString();
        cEVEChar character;
        ASSERT_TRUE(character.LoadByCharID(90000003));
        EXPECT_EQ(character.EVECorpID(), expected->corporationID);
        EXPECT_TRUE(character.EVECorpName().isEmpty());
        EXPECT_FALSE(sealedToken(90000003).isEmpty());
    }
}

// A token key file its group or others may read (a copy under a common umask) is not used: the
// access token is refused with one line naming the file and the chmod that mends it, the login
// is not marked as refused by EVE SSO, and once mended the same login works.
TEST_P(EsiLoginFlowTest, AKeyFileOthersMayReadIsRefusedWithTheChmodThatMendsIt) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows keeps no mode bits";
#endif
    ASSERT_NO_FATAL_FAILURE(logIn());
    const QString keyFile = EsiTokens::KeyFileOf(settings);
    const QFile::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const struct {
        const char* mode;
        QFile::Permissions permissions;
    } cases[] = {{"0644", owner | QFileDevice::ReadGroup | QFileDevice::ReadOther},
                 {"0640", owner | QFileDevice::ReadGroup},
                 {"0604", owner | QFileDevice::ReadOther}};
    const int tokenRequests = sim.requestCount(kTokenRoute);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(QFile::setPermissions(keyFile, c.permissions));
        EsiTokens tokens(connection(), settings);
        QString error;
        EXPECT_FALSE(tokens.AccessToken(90000003, &error).has_value());
        EXPECT_EQ(error, QStringLiteral("the token key file %1 is open to others than its owner "
                                        "(mode %2); make it its owner's alone: chmod 600 %1")
                             .arg(keyFile, QLatin1String(c.mode)));
        EXPECT_FALSE(tokens.LastFailureRefused());
        const auto listed = tokens.Characters(&error);
        ASSERT_TRUE(listed.has_value());
        ASSERT_EQ(listed->size(), 1);
        EXPECT_TRUE(listed->first().lastError.isEmpty());
    }
    EXPECT_EQ(sim.requestCount(kTokenRoute), tokenRequests);

    ASSERT_TRUE(QFile::setPermissions(keyFile, owner));
    EsiTokens tokens(connection(), settings);
    QString error;
    EXPECT_TRUE(tokens.AccessToken(90000003, &error).has_value()) << error.toStdString();
}

// Three logins refreshed together, two at a time: the simulator sees two refreshes open at once,
// never three, and every access token speaks for its own character.
TEST_P(EsiLoginFlowTest, LoginsRefreshedTogetherOverlapAndEachTokenSpeaksForItsCharacter) {
    ASSERT_NO_FATAL_FAILURE(logInEveryone());
    EsiTokens tokens(connection(), settings);
    EXPECT_EQ(tokens.AccessTokens(everyone, 2), everyone);
    EXPECT_EQ(sim.requestCount(kTokenRoute), everyone.size());
    EXPECT_EQ(sim.maxInFlight(), 2);

    EsiSso sso(settings);
    for (const qint64 id : everyone) {
        SCOPED_TRACE(id);
        const std::optional<QString> held = tokens.HeldToken(id);
        ASSERT_TRUE(held);
        JwtClaims claims;
        QString error;
        ASSERT_TRUE(sso.ValidateAccessToken(*held, &claims, &error)) << error.toStdString();
        EXPECT_EQ(claims.characterID, id);
    }
    // Held tokens are not asked for again.
    EXPECT_EQ(tokens.AccessTokens(everyone, 2), everyone);
    EXPECT_EQ(sim.requestCount(kTokenRoute), everyone.size());

    // The simulator spent the refresh tokens sent: another program, with nothing held, gets in
    // only with the rotated ones the rows hold now.
    EsiTokens otherProgram(connection(), settings);
    for (const qint64 id : everyone) {
        QString error;
        EXPECT_TRUE(otherProgram.AccessToken(id, &error)) << id << ' ' << error.toStdString();
    }
    const QString log = app->logText();
    for (const QString& refreshToken : refreshTokens) {
        EXPECT_FALSE(log.contains(refreshToken));
    }
}

// One of three logins refreshed together was revoked: it alone is marked with its LastError and
// the line that asks for a new login; the others hold their tokens.
TEST_P(EsiLoginFlowTest, ARefusedLoginAmongThoseRefreshedTogetherIsMarkedAndTheOthersWork) {
    ASSERT_NO_FATAL_FAILURE(logInEveryone());
    const qint64 revoked = everyone.at(2);
    QString error;
    ASSERT_TRUE(EsiSso(settings).Revoke(refreshTokens.at(2), &error)) << error.toStdString();

    EsiTokens tokens(connection(), settings);
    QList<qint64> others = everyone;
    others.removeAll(revoked);
    EXPECT_EQ(tokens.AccessTokens(everyone, 3), others);
    const std::optional<QList<EsiCharacterEntry>> listed = tokens.Characters(&error);
    ASSERT_TRUE(listed) << error.toStdString();
    for (const EsiCharacterEntry& entry : *listed) {
        SCOPED_TRACE(entry.characterID);
        EXPECT_EQ(entry.lastError.isEmpty(), entry.characterID != revoked)
            << entry.lastError.toStdString();
        EXPECT_EQ(tokens.HeldToken(entry.characterID).has_value(), entry.characterID != revoked);
    }
    EXPECT_TRUE(app->logText().contains(QStringLiteral("run foxfetch --Login again")));
}

// The stop comes as the second refresh arrives, two being open at most: the refreshes end
// without waiting for their answers, the third is never sent, and no row changes.
TEST_P(EsiLoginFlowTest, AStopEndsTheRefreshesTogetherWithNothingStored) {
    ASSERT_NO_FATAL_FAILURE(logInEveryone());
    const std::string before = rows();
    sim.setLatencyMs(20000);
    int arrived = 0;
    const QMetaObject::Connection stopAtSecond = QObject::connect(
        &sim, &EveApiSim::requestReceived, [&arrived](const RecordedRequest& request) {
            if (request.path == kTokenRoute && ++arrived == 2) {
                RunState.Request = RunStateRecord::Exit;
            }
        });
    EsiTokens tokens(connection(), settings);
    EXPECT_TRUE(tokens.AccessTokens(everyone, 2).isEmpty());
    QObject::disconnect(stopAtSecond);
    EXPECT_EQ(sim.requestCount(kTokenRoute), 2);
    EXPECT_EQ(rows(), before);
    for (const qint64 id : everyone) {
        EXPECT_FALSE(tokens.HeldToken(id)) << id;
    }
}

FOXFETCH_ON_BOTH_BACKENDS(EsiLoginFlowTest);

}  // namespace
