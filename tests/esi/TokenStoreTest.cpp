// Access tokens on demand from the stored logins: refresh with rotation, refused logins, the key
// file, logout, and the secrets kept out of the log.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "SsoTestServer.h"
#include "app/Clock.h"
#include "app/cAppLog.h"
#include "app/modGlobal.h"
#include "esi/EsiLogin.h"
#include "esi/EsiSso.h"
#include "esi/EsiTokenStore.h"
#include "esi/EsiTokens.h"
#include "esi/TokenSeal.h"
#include "tests/support/TestDatabase.h"

namespace {

// The corporation stored with every login here; the refresh test checks that the row still holds
// it after each refresh.
constexpr qint64 kCorporation = 98000001;

class TokenStoreTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // When the base setup skipped or failed, nothing else is set up, so no clock is installed
        // for a test that will not run.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // From here on, Clock::current() answers from m_clock, both for the server's tokens and
        // for the store's expiry checks. TearDown installs nullptr again so that no later test
        // reads this fixture's clock after it is destroyed.
        Clock::install(&m_clock);
        ASSERT_TRUE(m_sso.ok());
        // The key file does not exist yet. The tests without tables rely on nothing creating it.
        m_settings = m_sso.Settings(m_keys.filePath(QStringLiteral("token.key")));
    }
    void TearDown() override {
        Clock::install(nullptr);
        DatabaseTest::TearDown();
    }

    // Every test but the one without ESI tables calls this first.
    void addTables() {
        QString error;
        ASSERT_TRUE(database().AddOwnTables(&error)) << error.toStdString();
    }

    // What a finished login hands over: the service's tokens and the validated identity.
    EsiLoginResult login() {
        // Each login resets the service's valid refresh token to this fixed value, so every stored
        // login starts a new rotation chain.
        m_sso.refreshToken = QStringLiteral("rtoken-0-Zmlyc3QgcmVmcmVzaA");
        EsiLoginResult result;
        result.accessToken = m_sso.AccessToken();
        result.refreshToken = m_sso.refreshToken;
        EsiSso sso(m_settings);
        QString error;
        // Validation against the server fills the identity, including expires, owner and scopes,
        // from the signed token. The result then takes its access expiry from that identity.
        EXPECT_TRUE(sso.ValidateAccessToken(result.accessToken, &result.identity, &error))
            << error.toStdString();
        result.accessExpires = result.identity.expires;
        result.ok = true;
        return result;
    }

    // The refresh token the character's row holds, opened.
    QString storedRefreshToken() {
        QString error;
        EsiTokenStore store(db());
        const std::optional<EsiStoredLogin> row = store.Find(SsoTestServer::kCharacterID, &error);
        EXPECT_TRUE(row) << error.toStdString();
        TokenSeal seal(m_settings.tokenKeyFile);
        // Opening needs the row's own characterID because the seal is bound to it. A missing row
        // or a failed open yields an empty string, so the comparison in the test fails instead of
        // dereferencing nothing.
        return row ? seal.Open(row->sealedRefreshToken, row->characterID, &error)
                         .value_or(QString())
                   : QString();
    }

    // Time starts at the real current time and moves only through advanceSeconds.
    ManualClock m_clock{QDateTime::currentDateTime()};
    SsoTestServer m_sso;
    QTemporaryDir m_keys;
    EsiSettings m_settings;
};

}  // namespace

TEST_P(TokenStoreTest, RefreshesBeforeExpiryAndKeepsTheNewestRefreshToken) {
    addTables();
    EsiTokens tokens(db(), m_settings);
    QString error;
    const EsiLoginResult first = login();
    ASSERT_TRUE(tokens.StoreLogin(first, kCorporation, &error)) << error.toStdString();

    // The login's own token serves while it has more than a minute left.
    EXPECT_EQ(tokens.AccessToken(SsoTestServer::kCharacterID, &error), first.accessToken);
    // A fresh login's token has well over a minute left, so no refresh is asked.
    EXPECT_EQ(m_sso.refreshes, 0);

    struct Step {
        const char* name;
        qint64 advance;  // seconds after the previous step
    };
    // Taking 1199 s as the token's lifetime: the first step lands 1199 - 50 s after login, leaving
    // 50 s, under the one-minute margin. The second step lands 1199 + 300 s after that refresh,
    // 300 s past the new token's expiry. Both steps must refresh.
    const QList<Step> steps = {
        {"less than a minute left", 1199 - 50},
        {"past its exp", 1199 + 300},
    };
    QString previousAccess = first.accessToken;
    QString previousRefresh = first.refreshToken;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        m_clock.advanceSeconds(step.advance);
        const std::optional<QString> access =
            tokens.AccessToken(SsoTestServer::kCharacterID, &error);
        ASSERT_TRUE(access) << error.toStdString();
        EXPECT_NE(*access, previousAccess);
        // The service rotated the refresh token; the row holds the newest, refreshed now.
        EXPECT_NE(m_sso.refreshToken, previousRefresh);
        // The row must hold the rotated token, not the one the refresh was made with.
        EXPECT_EQ(storedRefreshToken(), m_sso.refreshToken);
        const std::optional<EsiStoredLogin> row =
            EsiTokenStore(db()).Find(SsoTestServer::kCharacterID, &error);
        ASSERT_TRUE(row);
        // dateRefreshed is written from the manual clock at the moment of the refresh.
        EXPECT_EQ(row->dateRefreshed, m_clock.secsSinceEpoch());
        EXPECT_EQ(row->corporationID, kCorporation);
        EXPECT_EQ(row->ownerHash, first.identity.owner);
        previousAccess = *access;
        previousRefresh = m_sso.refreshToken;
    }
    EXPECT_EQ(m_sso.refreshes, 2);

    // Another run of the program starts from the row, with nothing in memory.
    EsiTokens later(db(), m_settings);
    // A new object has no access token in memory. The refresh count rising from 2 to 3 shows that
    // it refreshes rather than taking an access token from the row.
    ASSERT_TRUE(later.AccessToken(SsoTestServer::kCharacterID, &error)) << error.toStdString();
    EXPECT_EQ(m_sso.refreshes, 3);
    // The listed character's name comes from the server's characterName, and its scopes come from
    // the validated token.
    const std::optional<QList<EsiCharacterEntry>> characters = later.Characters(&error);
    ASSERT_TRUE(characters) << error.toStdString();
    ASSERT_EQ(characters->size(), 1);
    EXPECT_EQ(characters->at(0).characterID, SsoTestServer::kCharacterID);
    EXPECT_EQ(characters->at(0).name, QStringLiteral("Ann Trader"));
    EXPECT_TRUE(characters->at(0).lastError.isEmpty());
    EXPECT_EQ(characters->at(0).corporationID, kCorporation);
    EXPECT_EQ(characters->at(0).scopes, first.identity.scopes);
}

TEST_P(TokenStoreTest, RevokedLoginIsRefusedWithOneLineAndLastError) {
    addTables();
    // Both error codes count as the service refusing the login.
    for (const QString& refusal :
         {QStringLiteral("invalid_grant"), QStringLiteral("invalid_token")}) {
        SCOPED_TRACE(refusal.toStdString());
        QString error;
        // Each round stores a fresh login over the same character before the refusal is switched
        // on.
        ASSERT_TRUE(EsiTokens(db(), m_settings).StoreLogin(login(), kCorporation, &error));
        m_sso.refuseRefreshWith = refusal;
        // A new object has nothing in memory, so AccessToken must refresh, and the refresh meets
        // the refusal.
        EsiTokens tokens(db(), m_settings);
        EXPECT_FALSE(tokens.AccessToken(SsoTestServer::kCharacterID, &error));
        EXPECT_TRUE(tokens.LastFailureRefused());
        EXPECT_TRUE(
            error.startsWith(QStringLiteral("EVE SSO no longer accepts the login of Ann Trader (")))
            << error.toStdString();
        EXPECT_TRUE(error.endsWith(QStringLiteral("); run foxfetch --Login again.")))
            << error.toStdString();
        EXPECT_TRUE(error.contains(refusal));
        // The message must not carry any refresh token; every refresh token the test server issues
        // starts with "rtoken-".
        EXPECT_FALSE(error.contains(QStringLiteral("rtoken-")));
        const std::optional<QList<EsiCharacterEntry>> characters = tokens.Characters(&error);
        ASSERT_TRUE(characters && characters->size() == 1);
        EXPECT_TRUE(characters->at(0).lastError.contains(refusal));
        // Cleared so that the 502 case below fails only by status, not by refusal.
        m_sso.refuseRefreshWith.clear();
    }

    // A server failure is no verdict on the login: no LastError, the next cycle tries again.
    QString error;
    ASSERT_TRUE(EsiTokens(db(), m_settings).StoreLogin(login(), kCorporation, &error));
    // Every refresh is now answered 502. That is a server failure, not a refusal, so no lastError
    // is recorded.
    m_sso.refreshStatus = 502;
    EsiTokens tokens(db(), m_settings);
    EXPECT_FALSE(tokens.AccessToken(SsoTestServer::kCharacterID, &error));
    EXPECT_FALSE(tokens.LastFailureRefused());
    EXPECT_TRUE(error.contains(QStringLiteral("next cycle"))) << error.toStdString();
    EXPECT_TRUE(tokens.Characters(&error).value().at(0).lastError.isEmpty());
}

TEST_P(TokenStoreTest, LostKeyFileRefusesTheLoginAndNamesTheFile) {
    addTables();
    QString error;
    ASSERT_TRUE(EsiTokens(db(), m_settings).StoreLogin(login(), kCorporation, &error))
        << error.toStdString();
    // With the key file gone, the stored refresh token cannot be opened. This is refused like a
    // revoked login, before any request, so the refresh count stays at 0.
    ASSERT_TRUE(QFile::remove(m_settings.tokenKeyFile));
    EsiTokens tokens(db(), m_settings);
    EXPECT_FALSE(tokens.AccessToken(SsoTestServer::kCharacterID, &error));
    EXPECT_TRUE(tokens.LastFailureRefused());
    EXPECT_TRUE(error.contains(m_settings.tokenKeyFile)) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("new login"))) << error.toStdString();
    EXPECT_EQ(m_sso.refreshes, 0);
    EXPECT_FALSE(tokens.Characters(&error).value().at(0).lastError.isEmpty());
}

TEST_P(TokenStoreTest, LogoutRevokesAndRemovesEvenWhenRevocationFails) {
    addTables();
    // Logout must succeed with both a working and a failing revocation.
    for (const int revokeStatus : {200, 503}) {
        SCOPED_TRACE(revokeStatus);
        QString error;
        const EsiLoginResult stored = login();
        EsiTokens tokens(db(), m_settings);
        ASSERT_TRUE(tokens.StoreLogin(stored, kCorporation, &error)) << error.toStdString();
        m_sso.revokeStatus = revokeStatus;
        m_sso.revoked.clear();
        EXPECT_TRUE(tokens.Logout(SsoTestServer::kCharacterID, &error));
        // Logout still returns true when revocation fails, but leaves a message. The error is
        // empty only for status 200.
        EXPECT_EQ(error.isEmpty(), revokeStatus == 200) << error.toStdString();
        // The stored refresh token is sent to revocation exactly once.
        EXPECT_EQ(m_sso.revoked, QStringList{stored.refreshToken});
        EXPECT_TRUE(tokens.Characters(&error).value().isEmpty());
        EXPECT_FALSE(tokens.AccessToken(SsoTestServer::kCharacterID, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("No EVE SSO login"))) << error.toStdString();
    }
}

// addTables is not called, so each of the four calls must fail on the missing tables.
TEST_P(TokenStoreTest, WithoutTheEsiTablesEveryActionSaysHowToAddThem) {
    EsiTokens tokens(db(), m_settings);
    QString error;
    EXPECT_FALSE(tokens.AccessToken(SsoTestServer::kCharacterID, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no ESI tables"))) << error.toStdString();
    error.clear();
    EXPECT_FALSE(tokens.StoreLogin(login(), kCorporation, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no ESI tables"))) << error.toStdString();
    error.clear();
    EXPECT_FALSE(tokens.Characters(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("no ESI tables"))) << error.toStdString();
    error.clear();
    EXPECT_FALSE(tokens.Logout(SsoTestServer::kCharacterID, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no ESI tables"))) << error.toStdString();
    // No action creates a key file when the tables are missing, StoreLogin included.
    EXPECT_FALSE(QFile::exists(m_settings.tokenKeyFile));
}

TEST_P(TokenStoreTest, TokensNeverReachTheLog) {
    addTables();
    ASSERT_NE(AppLog, nullptr);
    const int traceLevel = AppLog->TraceLevel();
    // A higher trace level makes more lines reach the log, so more of them are checked for
    // secrets. The old level is restored before the flush.
    AppLog->setTraceLevel(2);
    QStringList secrets;
    QString error;
    const EsiLoginResult stored = login();
    secrets << stored.refreshToken << stored.accessToken;
    EsiTokens tokens(db(), m_settings);
    ASSERT_TRUE(tokens.StoreLogin(stored, kCorporation, &error));
    // 60 s past the login token's expiry, so the next call refreshes and yields a new access token
    // and a new refresh token.
    m_clock.advanceSeconds(1199 + 60);
    const std::optional<QString> refreshed =
        tokens.AccessToken(SsoTestServer::kCharacterID, &error);
    ASSERT_TRUE(refreshed) << error.toStdString();
    secrets << *refreshed << m_sso.refreshToken;
    // A refusal and a failed revocation write their lines.
    m_sso.refuseRefreshWith = QStringLiteral("invalid_grant");
    // Past the refreshed token's expiry too, so this call refreshes and meets the refusal, which
    // writes its line.
    m_clock.advanceSeconds(1199 + 60);
    EXPECT_FALSE(tokens.AccessToken(SsoTestServer::kCharacterID, &error));
    // A failing revocation writes its own line, which must also be free of tokens.
    m_sso.revokeStatus = 500;
    tokens.Logout(SsoTestServer::kCharacterID, &error);
    AppLog->setTraceLevel(traceLevel);
    // Flushed so that the file holds every line before it is read.
    AppLog->Flush();

    QFile file(AppLog->LogFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << AppLog->LogFilePath().toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("no longer accepts the login of Ann Trader")));
    for (const QString& secret : secrets) {
        // Only the first 12 characters are shown on failure, enough to tell which secret leaked
        // without printing it whole.
        EXPECT_FALSE(text.contains(secret)) << secret.left(12).toStdString();
        EXPECT_FALSE(error.contains(secret));
    }
}

// Instantiates every TEST_P above over the fixture's parameters.
FOXFETCH_ON_BOTH_BACKENDS(TokenStoreTest);
