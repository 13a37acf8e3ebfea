// The EVE SSO client: PKCE, the authorize address, token requests and their outcomes, the keys.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include "SsoTestServer.h"
#include "app/Clock.h"
#include "esi/EsiSso.h"

namespace {

// Installs a ManualClock as the process clock for one test and installs nullptr again when the
// scope ends, so the manual time cannot reach later tests. m_clock is built before the constructor
// body runs, so install receives a live object.
class ManualClockScope {
public:
    ManualClockScope() : m_clock(QDateTime::currentDateTime()) { Clock::install(&m_clock); }
    ~ManualClockScope() { Clock::install(nullptr); }
    ManualClock& clock() { return m_clock; }

private:
    ManualClock m_clock;
};

}  // namespace

TEST(SsoClientTest, PkceFollowsS256) {
    // RFC 7636, appendix B.
    EXPECT_EQ(EsiPkce::ChallengeOf(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // Two independent generations. Their verifiers must differ, and each challenge must match its
    // own verifier.
    const EsiPkce first = EsiPkce::Generate();
    const EsiPkce second = EsiPkce::Generate();
    // 43 characters is 32 bytes in unpadded base64url (43 × 6 = 258 bits), and also the shortest
    // verifier RFC 7636 allows.
    const QRegularExpression unpaddedBase64Url(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    EXPECT_TRUE(unpaddedBase64Url.match(first.verifier).hasMatch()) << first.verifier.toStdString();
    EXPECT_EQ(first.challenge, EsiPkce::ChallengeOf(first.verifier));
    EXPECT_NE(first.verifier, second.verifier);
}

TEST(SsoClientTest, AuthorizeAddressCarriesEveryParameter) {
    SsoTestServer sso;
    ASSERT_TRUE(sso.ok());
    EsiSettings settings = sso.Settings();
    EsiSso client(settings);
    QString error;
    const QString address =
        client.AuthorizeUrl({QStringLiteral("esi-assets.read_assets.v1"),
                             QStringLiteral("esi-markets.structure_markets.v1")},
                            QStringLiteral("st4te"), QStringLiteral("ch+all/enge"), &error);
    ASSERT_FALSE(address.isEmpty()) << error.toStdString();
    const QUrl url(address);
    // Dropping the query leaves scheme, host and path: the authorize endpoint lies under the test
    // server's base.
    EXPECT_EQ(url.toString(QUrl::RemoveQuery),
              sso.baseURL() + QStringLiteral("/v2/oauth/authorize"));
    const QUrlQuery query(url);
    const auto item = [&query](const char* name) {
        return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    EXPECT_EQ(item("response_type"), QStringLiteral("code"));
    EXPECT_EQ(item("client_id"), settings.clientID);
    EXPECT_EQ(item("redirect_uri"), settings.redirectUri());
    // Scopes are joined with single spaces, in the order given.
    EXPECT_EQ(item("scope"),
              QStringLiteral("esi-assets.read_assets.v1 esi-markets.structure_markets.v1"));
    EXPECT_EQ(item("state"), QStringLiteral("st4te"));
    EXPECT_EQ(item("code_challenge"), QStringLiteral("ch+all/enge"));
    EXPECT_EQ(item("code_challenge_method"), QStringLiteral("S256"));

    // With an empty client ID, AuthorizeUrl returns an empty address and an error that says where
    // to set one.
    settings.clientID.clear();
    EsiSso unregistered(settings);
    EXPECT_TRUE(
        unregistered.AuthorizeUrl({}, QStringLiteral("s"), QStringLiteral("c"), &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("register an application"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("ClientID in [ESI]"))) << error.toStdString();
}

TEST(SsoClientTest, RefreshOutcomesTellARevokedLoginFromAPassingFailure) {
    // refuseWith is an OAuth error code the server answers with, under refuseStatus. A nonzero
    // status makes the server fail with server_error instead. stopServer closes the server after
    // the metadata is read. otherClient sends an ID the server answers with 401 invalid_client.
    struct Case {
        const char* name;
        QString refuseWith;
        int status;
        bool stopServer;
        EsiSsoTokens::Outcome expected;
        int refuseStatus = 400;
        bool otherClient = false;
    };
    const QList<Case> cases = {
        {"invalid_grant", QStringLiteral("invalid_grant"), 0, false,
         EsiSsoTokens::Outcome::Refused},
        {"invalid_token", QStringLiteral("invalid_token"), 0, false,
         EsiSsoTokens::Outcome::Refused},
        {"server error", {}, 500, false, EsiSsoTokens::Outcome::Failed},
        {"gateway timeout", {}, 504, false, EsiSsoTokens::Outcome::Failed},
        {"invalid_token under 401", QStringLiteral("invalid_token"), 0, false,
         EsiSsoTokens::Outcome::Refused, 401},
        {"no server", {}, 0, true, EsiSsoTokens::Outcome::Failed},
        // A client id the service does not know is a setting to mend, not a lost login.
        {"invalid_client", {}, 0, false, EsiSsoTokens::Outcome::Failed, 400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SsoTestServer sso;
        sso.refreshToken = QStringLiteral("rtoken-0-b2xkIHRva2Vu");
        sso.refuseRefreshWith = c.refuseWith;
        sso.refreshStatus = c.status;
        sso.refuseStatus = c.refuseStatus;
        EsiSettings settings = sso.Settings();
        if (c.otherClient) {
            settings.clientID = QStringLiteral("0ther-app1icati0n");
        }
        EsiSso client(settings);
        EsiSsoMetadata metadata;
        QString error;
        // Metadata is loaded before the server may close, so the "no server" case fails only at
        // the token endpoint.
        ASSERT_TRUE(client.LoadMetadata(&metadata, &error)) << error.toStdString();
        if (c.stopServer) {
            // The metadata is held; the token endpoint no longer answers.
            sso.Close();
        }
        const EsiSsoTokens answer = client.Refresh(QStringLiteral("rtoken-0-b2xkIHRva2Vu"));
        EXPECT_EQ(answer.outcome, c.expected) << answer.error.toStdString();
        EXPECT_FALSE(answer.error.isEmpty());
        // The error must not echo the refresh token that was sent.
        EXPECT_FALSE(answer.error.contains(QStringLiteral("rtoken-0")));
        if (!c.refuseWith.isEmpty()) {
            // When the service refuses, its OAuth error code appears in the message.
            EXPECT_TRUE(answer.error.contains(c.refuseWith)) << answer.error.toStdString();
        }
    }
}

TEST(SsoClientTest, TokenRequestsAreFormBodiesAndRefreshRotates) {
    // The server stamps the token's exp with Clock::current(), and the client reads the same
    // installed clock, so both sides agree on the time.
    ManualClockScope clock;
    SsoTestServer sso;
    sso.refreshToken = QStringLiteral("rtoken-0-b2xkIHRva2Vu");
    EsiSso client(sso.Settings());
    const EsiSsoTokens answer = client.Refresh(QStringLiteral("rtoken-0-b2xkIHRva2Vu"));
    ASSERT_EQ(answer.outcome, EsiSsoTokens::Outcome::Ok) << answer.error.toStdString();
    // The answer holds the server's new refresh token, which differs from the one sent, so the
    // caller must keep the rotated token.
    EXPECT_EQ(answer.refreshToken, sso.refreshToken);
    EXPECT_NE(answer.refreshToken, QStringLiteral("rtoken-0-b2xkIHRva2Vu"));
    EXPECT_EQ(answer.expiresIn, 1199);
    ASSERT_EQ(sso.tokenForms.size(), 1);
    const QUrlQuery& form = sso.tokenForms[0];
    EXPECT_EQ(form.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("client_id")), client.settings().clientID);
    // The server records the Content-Type of every POST; the first entry is this refresh request.
    EXPECT_EQ(sso.contentTypes.value(0), QStringLiteral("application/x-www-form-urlencoded"));

    QString error;
    ASSERT_TRUE(client.Revoke(answer.refreshToken, &error)) << error.toStdString();
    EXPECT_EQ(sso.revoked, QStringList{answer.refreshToken});
    EXPECT_EQ(sso.revokeForms.value(0).queryItemValue(QStringLiteral("token_type_hint")),
              QStringLiteral("refresh_token"));
    EXPECT_EQ(sso.revokeForms.value(0).queryItemValue(QStringLiteral("client_id")),
              client.settings().clientID);
    // Any status other than success makes Revoke return false, with the status number in the
    // error.
    sso.revokeStatus = 503;
    EXPECT_FALSE(client.Revoke(answer.refreshToken, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("503"))) << error.toStdString();
}

TEST(SsoClientTest, KeysAreFetchedOnceAndAgainForAKeyNotHeld) {
    ManualClockScope clock;
    SsoTestServer sso;
    EsiSso client(sso.Settings());
    JwtClaims claims;
    QString error;
    // The first validation fetches the key set once; the second below reuses it, so the count
    // stays at 1.
    ASSERT_TRUE(client.ValidateAccessToken(sso.AccessToken(), &claims, &error))
        << error.toStdString();
    EXPECT_EQ(claims.characterID, SsoTestServer::kCharacterID);
    ASSERT_TRUE(client.ValidateAccessToken(sso.AccessToken(), &claims, &error));
    EXPECT_EQ(sso.keyFetches, 1);

    // The new key has another kid, so the cached set no longer holds it and validation fetches the
    // keys again.
    sso.RotateKey();
    ASSERT_TRUE(client.ValidateAccessToken(sso.AccessToken(), &claims, &error))
        << error.toStdString();
    EXPECT_EQ(sso.keyFetches, 2);

    // A name the service does not hold even after fetching again: one fetch, then refused.
    JwtTestKey stranger(QStringLiteral("unknown-key"));
    // Claims that would pass, with exp 600 seconds ahead on the manual clock. The kid is one the
    // server never publishes, so the validator fetches once more and then refuses the token.
    const QString forged = QString::fromLatin1(stranger.Sign(EveClaims(
        SsoTestServer::kCharacterID, QStringLiteral("Ann Trader"), client.settings().clientID,
        sso.tokenIssuer(), Clock::current().secsSinceEpoch() + 600)));
    EXPECT_FALSE(client.ValidateAccessToken(forged, &claims, &error));
    EXPECT_EQ(sso.keyFetches, 3);
    EXPECT_EQ(sso.metadataFetches, 1);
    // A second client reads no metadata of its own, because the metadata is cached for the whole
    // process.
    EsiSso another(client.settings());
    ASSERT_TRUE(another.ValidateAccessToken(sso.AccessToken(), &claims, &error));
    EXPECT_EQ(sso.metadataFetches, 1) << "the metadata is read once per process";

    // Past its exp the token is refused.
    const QString token = sso.AccessToken();
    // 120 seconds past exp moves the clock beyond the leeway, so the token read before the jump is
    // now refused.
    clock.clock().advanceSeconds(1199 + 120);
    EXPECT_FALSE(client.ValidateAccessToken(token, &claims, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("expired"))) << error.toStdString();
}
