// Several logins' access tokens refreshed together against the simulator's EVE SSO, with a
// round trip of latency: the refreshes overlap, every answer is taken as a single refresh takes
// it, a refused login stays alone in its failure, and a stop sends nothing more.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>

#include "EveApiSim.h"
#include "app/modGlobal.h"
#include "esi/EsiSso.h"
#include "esi/EsiTokenStore.h"
#include "esi/EsiTokens.h"
#include "tests/support/DatabaseApplication.h"
#include "tests/support/EsiSimLogin.h"
#include "tests/support/TestDatabase.h"

namespace {

const QString kTokenRoute = QStringLiteral("/v2/oauth/token");

class EsiTokensTogetherTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        QString error;
        ASSERT_TRUE(database().AddOwnTables(&error)) << error.toStdString();
        WorldConfig world;
        world.characterCounts = {3, 3};
        sim.setWorld(world);
        ASSERT_TRUE(sim.listen()) << sim.errorString().toStdString();
        settings = SimEsiSettings(sim, folder.path());
        app = std::make_unique<DatabaseApplication>(database().connectionString());
        ASSERT_EQ(app->initResult(), 0);
        for (const SimCharacter& character : sim.world().characters()) {
            sim.setSsoCharacter(character.characterID);
            EsiLoginResult login;
            EsiLoginStore::Outcome outcome;
            ASSERT_TRUE(LogInThroughSim(settings, connection(), &login, &outcome, &error))
                << error.toStdString();
            characters << character.characterID;
            refreshTokens << login.refreshToken;
        }
        // Answers a round trip away, so that refreshes sent together are open together.
        sim.setLatencyMs(200);
        sim.clearRequests();
    }

    void TearDown() override {
        RunState.Request = RunStateRecord::Run;
        app.reset();  // before the test database goes
        DatabaseTest::TearDown();
    }

    cDBConnection& connection() { return *app->application().DBCon(); }

    // Every character's row: its sealed refresh token and its LastError.
    std::string rows() {
        QStringList lines;
        EsiTokenStore store(connection());
        for (const qint64 id : characters) {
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
    QList<qint64> characters;
    QStringList refreshTokens;  // as each login left them
};

TEST_P(EsiTokensTogetherTest, RefreshesOverlapAndEveryTokenSpeaksForItsCharacter) {
    EsiTokens tokens(connection(), settings);
    EXPECT_EQ(tokens.AccessTokens(characters, 4), characters);
    EXPECT_EQ(sim.requestCount(kTokenRoute), characters.size());
    EXPECT_GT(sim.maxInFlight(), 1);
    EXPECT_LE(sim.maxInFlight(), 4);

    EsiSso sso(settings);
    for (const qint64 id : characters) {
        SCOPED_TRACE(id);
        const std::optional<QString> held = tokens.HeldToken(id);
        ASSERT_TRUE(held);
        JwtClaims claims;
        QString error;
        ASSERT_TRUE(sso.ValidateAccessToken(*held, &claims, &error)) << error.toStdString();
        EXPECT_EQ(claims.characterID, id);
    }
    // Held tokens are not asked for again.
    EXPECT_EQ(tokens.AccessTokens(characters, 4), characters);
    EXPECT_EQ(sim.requestCount(kTokenRoute), characters.size());

    // The simulator spent the refresh tokens sent: another program, with nothing held, gets in
    // only with the rotated ones the rows hold now.
    EsiTokens otherProgram(connection(), settings);
    for (const qint64 id : characters) {
        QString error;
        EXPECT_TRUE(otherProgram.AccessToken(id, &error)) << id << ' ' << error.toStdString();
    }
    const QString log = app->logText();
    for (const QString& refreshToken : refreshTokens) {
        EXPECT_FALSE(log.contains(refreshToken));
    }
}

TEST_P(EsiTokensTogetherTest, ARefusedLoginIsMarkedAndTheOthersWork) {
    const qint64 revoked = characters.at(2);
    QString error;
    ASSERT_TRUE(EsiSso(settings).Revoke(refreshTokens.at(2), &error)) << error.toStdString();

    EsiTokens tokens(connection(), settings);
    QList<qint64> others = characters;
    others.removeAll(revoked);
    EXPECT_EQ(tokens.AccessTokens(characters, 3), others);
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

// The stop comes as the second refresh arrives, two being open at most: the batch ends without
// waiting for their answers, sends none of the others, and no row changes.
TEST_P(EsiTokensTogetherTest, AStopEndsTheBatchWithNothingStored) {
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
    EXPECT_TRUE(tokens.AccessTokens(characters, 2).isEmpty());
    QObject::disconnect(stopAtSecond);
    EXPECT_EQ(sim.requestCount(kTokenRoute), 2);
    EXPECT_EQ(rows(), before);
    for (const qint64 id : characters) {
        EXPECT_FALSE(tokens.HeldToken(id)) << id;
    }
}

FOXFETCH_ON_BOTH_BACKENDS(EsiTokensTogetherTest);

}  // namespace
