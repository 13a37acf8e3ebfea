// eveapi-sim's EVE SSO over real HTTP: the PKCE code flow, rotating refresh tokens, revocation,
// and access tokens that verify with the published key.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include "EveApiSim.h"
#include "SimJsonHttp.h"

namespace {

// The callback every default authorize call sends; the redirect checks below change it one part at
// a time.
constexpr char kRedirect[] = "http://localhost:8123/callback";

// JWT segments and JWK fields use unpadded base64url, which this decodes to raw bytes.
QByteArray FromUrl64(const QString& text) {
    return QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding);
}

// Checks an RS256 signature with the RSA key given as a JSON web key, on OpenSSL alone.
bool VerifiesWithJwk(const QByteArray& jwt, const QJsonObject& jwk) {
    // n and e are big-endian unsigned integers, the form that BN_bin2bn reads.
    const QByteArray n = FromUrl64(jwk.value(QLatin1String("n")).toString());
    const QByteArray e = FromUrl64(jwk.value(QLatin1String("e")).toString());
    BIGNUM* bn =
        BN_bin2bn(reinterpret_cast<const unsigned char*>(n.constData()), n.size(), nullptr);
    BIGNUM* be =
        BN_bin2bn(reinterpret_cast<const unsigned char*>(e.constData()), e.size(), nullptr);
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, bn);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, be);
    // The builder collects modulus and exponent into one parameter array, from which a public-only
    // RSA key is made.
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* from = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    // ok stays false if the key cannot be built, and the && below then skips verification.
    bool ok = EVP_PKEY_fromdata_init(from) == 1 &&
              EVP_PKEY_fromdata(from, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
    // The signed input is header.payload, everything before the last dot; the signature is the
    // segment after it.
    const qsizetype dot = jwt.lastIndexOf('.');
    const QByteArray input = jwt.left(dot);
    const QByteArray signature = FromUrl64(QString::fromLatin1(jwt.mid(dot + 1)));
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // Hashes the input with SHA-256 and checks the signature in one call, which returns 1 only on
    // a match.
    ok = ok && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
         EVP_DigestVerify(
             md, reinterpret_cast<const unsigned char*>(signature.constData()), signature.size(),
             reinterpret_cast<const unsigned char*>(input.constData()), input.size()) == 1;
    // Every object made above is freed whether or not verification passed.
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(from);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_free(bn);
    BN_free(be);
    return ok;
}

// Decodes the payload, the second dot-separated segment, without checking the signature;
// QList::value gives an empty segment when there is none, and so an empty object.
QJsonObject Claims(const QByteArray& jwt) {
    const QList<QByteArray> segments = jwt.split('.');
    return QJsonDocument::fromJson(FromUrl64(QString::fromLatin1(segments.value(1)))).object();
}

class SsoTest : public ::testing::Test {
protected:
    // The world clock is pinned so that the iat claim can be compared with the world's current
    // time.
    void SetUp() override {
        WorldConfig config;
        config.now = QDateTime(QDate(2026, 11, 2), QTime(9, 30), Qt::UTC);
        sim.setWorld(config);
        ASSERT_TRUE(sim.listen());
    }
    QString url(const char* path) const { return sim.baseUrl() + QLatin1String(path); }

    // The authorize redirect for a challenge; the code comes back in Location.
    JsonReply authorize(const QByteArray& challenge, const QString& redirect = kRedirect,
                        const QString& scope = QStringLiteral("esi-wallet.read_character_wallet.v1"
                                                              " esi-assets.read_assets.v1")) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
        query.addQueryItem(QStringLiteral("client_id"), QStringLiteral("foxfetch-demo"));
        query.addQueryItem(QStringLiteral("redirect_uri"), redirect);
        query.addQueryItem(QStringLiteral("scope"), scope);
        query.addQueryItem(QStringLiteral("state"), QStringLiteral("a b&c"));
        query.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
        query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        return SimSend(nam, "GET",
                       url("/v2/oauth/authorize?") + query.toString(QUrl::FullyEncoded));
    }
    // Gives an empty code when Location carries none.
    static QByteArray CodeOf(const JsonReply& redirect) {
        return QUrlQuery(QUrl::fromEncoded(redirect.header("Location")))
            .queryItemValue(QStringLiteral("code"))
            .toLatin1();
    }
    // A form POST carrying the authorization code and the verifier whose hash should match its
    // challenge.
    JsonReply exchange(const QByteArray& code, const QByteArray& verifier) {
        return SimForm(nam, url("/v2/oauth/token"),
                       "grant_type=authorization_code&client_id=foxfetch-demo&code=" + code +
                           "&code_verifier=" + verifier);
    }
    // Targets another simulator when one is given, for the restart test; the token is
    // percent-encoded so its characters reach the form body unchanged.
    JsonReply refresh(const QByteArray& token, const EveApiSim* server = nullptr) {
        const EveApiSim& to = server != nullptr ? *server : sim;
        return SimForm(nam, to.baseUrl() + QLatin1String("/v2/oauth/token"),
                       "grant_type=refresh_token&client_id=foxfetch-demo&refresh_token=" +
                           QUrl::toPercentEncoding(QString::fromLatin1(token)));
    }
    // The RSA entry of a simulator's key set.
    QJsonObject rsaKey(const EveApiSim& server) {
        const QJsonArray keys = SimSend(nam, "GET", server.baseUrl() + QLatin1String("/oauth/jwks"))
                                    .json()
                                    .object()
                                    .value(QLatin1String("keys"))
                                    .toArray();
        for (const QJsonValue& key : keys) {
            if (key.toObject().value(QLatin1String("kty")).toString() == QLatin1String("RSA")) {
                return key.toObject();
            }
        }
        // An empty object when the key set has no RSA entry.
        return {};
    }
    // The OAuth error code from a JSON error reply, empty when there is none.
    static QString ErrorOf(const JsonReply& reply) {
        return reply.json().object().value(QLatin1String("error")).toString();
    }

    EveApiSim sim;
    QNetworkAccessManager nam;
};

}  // namespace

TEST_F(SsoTest, CodeFlowRefreshRotationAndRevocation) {
    // The metadata must point at this simulator's own URLs, with S256 as the only challenge
    // method.
    const QJsonObject meta =
        SimSend(nam, "GET", url("/.well-known/oauth-authorization-server")).json().object();
    EXPECT_EQ(meta.value(QLatin1String("issuer")).toString(), sim.baseUrl());
    EXPECT_EQ(meta.value(QLatin1String("token_endpoint")).toString(), url("/v2/oauth/token"));
    EXPECT_EQ(meta.value(QLatin1String("jwks_uri")).toString(), url("/oauth/jwks"));
    EXPECT_EQ(meta.value(QLatin1String("code_challenge_methods_supported")).toArray(),
              QJsonArray{QStringLiteral("S256")});

    // a wrong verifier is refused, and spends the code
    const PkcePair first = MakePkce();
    const JsonReply redirect = authorize(first.challenge);
    ASSERT_EQ(redirect.status, 302);
    const QUrl location = QUrl::fromEncoded(redirect.header("Location"));
    EXPECT_EQ(location.adjusted(QUrl::RemoveQuery).toString(), QLatin1String(kRedirect));
    EXPECT_EQ(QUrlQuery(location).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded),
              QStringLiteral("a b&c"));
    const QByteArray spent = CodeOf(redirect);
    // A fresh pair's verifier does not hash to the first challenge, so this exchange fails; the
    // failure spends the code, and the right verifier is then refused too.
    const JsonReply wrong = exchange(spent, MakePkce().verifier);
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(ErrorOf(wrong), QStringLiteral("invalid_grant"));
    EXPECT_EQ(exchange(spent, first.verifier).status, 400);

    const PkcePair pkce = MakePkce();
    const QByteArray code = CodeOf(authorize(pkce.challenge));
    const JsonReply granted = exchange(code, pkce.verifier);
    ASSERT_EQ(granted.status, 200) << granted.body.constData();
    const QJsonObject tokens = granted.json().object();
    EXPECT_EQ(tokens.value(QLatin1String("token_type")).toString(), QStringLiteral("Bearer"));
    // 1199 seconds is the default lifetime, and exp - iat below must agree with it.
    EXPECT_EQ(tokens.value(QLatin1String("expires_in")).toInt(), 1199);
    EXPECT_EQ(exchange(code, pkce.verifier).status, 400) << "a code serves once";

    // the access token verifies with the RSA entry of the key set and says who consented
    const QByteArray access = tokens.value(QLatin1String("access_token")).toString().toLatin1();
    const QJsonArray keys = SimSend(nam, "GET", url("/oauth/jwks"))
                                .json()
                                .object()
                                .value(QLatin1String("keys"))
                                .toArray();
    // The key set holds two entries; only the RSA one is used to check the signature.
    ASSERT_EQ(keys.size(), 2);
    QJsonObject rsa;
    for (const QJsonValue& key : keys) {
        if (key.toObject().value(QLatin1String("kty")).toString() == QLatin1String("RSA")) {
            rsa = key.toObject();
        }
    }
    EXPECT_EQ(rsa.value(QLatin1String("kid")).toString(), QStringLiteral("JWT-Signature-Key"));
    EXPECT_TRUE(VerifiesWithJwk(access, rsa));
    const QJsonObject claims = Claims(access);
    const SimCharacter& who = sim.world().characters().first();
    EXPECT_EQ(claims.value(QLatin1String("sub")).toString(),
              QStringLiteral("CHARACTER:EVE:%1").arg(who.characterID));
    EXPECT_EQ(claims.value(QLatin1String("name")).toString(), who.name);
    EXPECT_EQ(claims.value(QLatin1String("aud")).toArray(),
              (QJsonArray{QStringLiteral("foxfetch-demo"), QStringLiteral("EVE Online")}));
    // By default the issuer is host and port without a scheme; the Url form set in a later test
    // gives the full base URL instead.
    EXPECT_EQ(claims.value(QLatin1String("iss")).toString(),
              QStringLiteral("127.0.0.1:%1").arg(sim.port()));
    EXPECT_EQ(claims.value(QLatin1String("scp")).toArray().size(), 2);
    EXPECT_EQ(claims.value(QLatin1String("exp")).toInteger() -
                  claims.value(QLatin1String("iat")).toInteger(),
              1199);
    // iat follows the simulator's world clock, not the wall clock.
    EXPECT_EQ(claims.value(QLatin1String("iat")).toInteger(),
              sim.world().currentTime().toSecsSinceEpoch());

    // refresh rotates; the old token is spent
    const QByteArray oldRefresh =
        tokens.value(QLatin1String("refresh_token")).toString().toLatin1();
    // Each refresh returns a new refresh token and spends the one sent.
    const JsonReply rotated = refresh(oldRefresh);
    ASSERT_EQ(rotated.status, 200);
    const QByteArray newRefresh =
        rotated.json().object().value(QLatin1String("refresh_token")).toString().toLatin1();
    EXPECT_NE(newRefresh, oldRefresh);
    const JsonReply stale = refresh(oldRefresh);
    EXPECT_EQ(stale.status, 400);
    EXPECT_EQ(ErrorOf(stale), QStringLiteral("invalid_grant"));

    // revoke answers 200 for a known and an unknown token alike; the revoked one is refused
    for (const QByteArray& token : {newRefresh, QByteArray("never-issued")}) {
        EXPECT_EQ(SimForm(nam, url("/v2/oauth/revoke"),
                          "token_type_hint=refresh_token&client_id=foxfetch-demo&token=" +
                              QUrl::toPercentEncoding(QString::fromLatin1(token)))
                      .status,
                  200);
    }
    // The token revoked in the loop can no longer be refreshed.
    EXPECT_EQ(refresh(newRefresh).status, 400);
}

TEST_F(SsoTest, RefusesBadCallbacksClientsAndBodies) {
    const PkcePair pkce = MakePkce();
    // Each differs from the registered callback in one part: the scheme, a missing port, the path,
    // the host, or an added query.
    const QString redirects[] = {
        QStringLiteral("https://127.0.0.1:8123/callback"),
        QStringLiteral("http://127.0.0.1/callback"),
        QStringLiteral("http://127.0.0.1:8123/other"),
        QStringLiteral("http://example.com:8123/callback"),
        QStringLiteral("http://localhost:8123/callback?x=1"),
    };
    for (const QString& redirect : redirects) {
        const JsonReply refused = authorize(pkce.challenge, redirect);
        EXPECT_EQ(refused.status, 400) << redirect.toStdString();
        EXPECT_EQ(refused.json().object().value(QLatin1String("error_description")).toString(),
                  QStringLiteral("The redirect URL does not match any of the configured values "
                                 "for this client."));
    }
    // A loopback callback with another host spelling and another port is accepted, while the same
    // host without a port was refused above.
    EXPECT_EQ(authorize(pkce.challenge, QStringLiteral("http://127.0.0.1:40000/callback")).status,
              302);

    struct Case {
        const char* name;
        QByteArray contentType;
        const char* query;
        QByteArray body;
        int status;
        const char* error;
    };
    const QByteArray form = "grant_type=refresh_token&client_id=foxfetch-demo&refresh_token=x";
    // Cases: a JSON body; form fields on the URL query; a client other than the registered one,
    // answered 401; and a well-formed body whose refresh token was never issued.
    const Case cases[] = {
        {"json body", "application/json", "",
         R"({"grant_type":"refresh_token","client_id":"foxfetch-demo","refresh_token":"x"})", 400,
         "invalid_request"},
        {"query string", "application/x-www-form-urlencoded", "?client_id=foxfetch-demo", form, 400,
         "invalid_request"},
        {"other client", "application/x-www-form-urlencoded", "",
         "grant_type=refresh_token&client_id=someone-else&refresh_token=x", 401, "invalid_client"},
        {"unknown refresh token", "application/x-www-form-urlencoded", "", form, 400,
         "invalid_grant"},
    };
    for (const Case& c : cases) {
        // Content-Type is set per case, so the JSON case reaches the server labelled as JSON.
        const JsonReply reply =
            SimSend(nam, "POST", url("/v2/oauth/token") + QLatin1String(c.query),
                    {{"Content-Type", c.contentType}}, c.body);
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(ErrorOf(reply), QLatin1String(c.error)) << c.name;
    }
}

TEST_F(SsoTest, ConfiguredCharacterIssuerLifetimeAndRefusalReading) {
    // The world's second character, so the world must hold at least two.
    const int second = sim.world().characters().at(1).characterID;
    sim.setSsoCharacter(second);
    sim.setSsoTokenLifetime(60);
    // With the Url issuer form, the iss claim is the full base URL rather than host and port.
    sim.setSsoIssuerForm(eveapisim::SsoService::IssuerForm::Url);
    // Refusals of revoked refresh tokens then read invalid_token instead of invalid_grant.
    sim.setSsoRevokedAnswer(eveapisim::SsoService::RevokedAnswer::InvalidToken);
    const PkcePair pkce = MakePkce();
    const JsonReply granted =
        exchange(CodeOf(authorize(pkce.challenge, kRedirect,
                                  QStringLiteral("esi-wallet.read_character_wallet.v1"))),
                 pkce.verifier);
    ASSERT_EQ(granted.status, 200);
    const QJsonObject tokens = granted.json().object();
    EXPECT_EQ(tokens.value(QLatin1String("expires_in")).toInt(), 60);
    const QJsonObject claims =
        Claims(tokens.value(QLatin1String("access_token")).toString().toLatin1());
    EXPECT_EQ(claims.value(QLatin1String("sub")).toString(),
              QStringLiteral("CHARACTER:EVE:%1").arg(second));
    EXPECT_EQ(claims.value(QLatin1String("iss")).toString(), sim.baseUrl());
    // one scope is a plain string, not an array
    EXPECT_EQ(claims.value(QLatin1String("scp")).toString(),
              QStringLiteral("esi-wallet.read_character_wallet.v1"));

    // Revokes every refresh token issued so far, without sending any request.
    sim.revokeRefreshTokens();
    const JsonReply refused =
        refresh(tokens.value(QLatin1String("refresh_token")).toString().toLatin1());
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(ErrorOf(refused), QStringLiteral("invalid_token"));

    // the token path's faults refuse whatever is sent
    sim.setFault(QStringLiteral("/v2/oauth/token"), Fault::InvalidGrant().times(1));
    const PkcePair again = MakePkce();
    // times(1) limits the fault to this one request: the code and verifier are valid, yet the
    // reply is invalid_grant.
    const JsonReply faulted = exchange(CodeOf(authorize(again.challenge)), again.verifier);
    EXPECT_EQ(faulted.status, 400);
    EXPECT_EQ(ErrorOf(faulted), QStringLiteral("invalid_grant"));
}

// A simulator started again on the state file of an earlier one accepts the refresh token that
// one issued and signs with its key, as the real service outlives a restart of the program; the
// file holds a private key and live tokens, so only its owner may read it.
TEST_F(SsoTest, AStateFileCarriesTheKeyAndTheRefreshTokensToTheNextSimulator) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString state = folder.filePath(QStringLiteral("sso-state"));
    QString error;
    // The state file is set before any token is issued, so the grant below is recorded in it.
    ASSERT_TRUE(sim.setSsoStateFile(state, &error)) << error.toStdString();
    const PkcePair pkce = MakePkce();
    const JsonReply granted = exchange(CodeOf(authorize(pkce.challenge)), pkce.verifier);
    ASSERT_EQ(granted.status, 200) << granted.body.constData();
    const QByteArray issued =
        granted.json().object().value(QLatin1String("refresh_token")).toString().toLatin1();
    const QByteArray firstAccess =
        granted.json().object().value(QLatin1String("access_token")).toString().toLatin1();
    // No group or other permission bit may be set on the file.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(state) & others, QFileDevice::Permissions());
    // The first simulator stops before the next one loads the same file.
    sim.close();

    // Each restart takes the first simulator's world config and loads the state file before
    // listening.
    const auto startAgain = [&](EveApiSim* next) {
        next->setWorld(sim.world().config());
        QString why;
        ASSERT_TRUE(next->setSsoStateFile(state, &why)) << why.toStdString();
        ASSERT_TRUE(next->listen());
    };
    EveApiSim next;
    startAgain(&next);
    // The refresh token issued by the first simulator is accepted by the second.
    const JsonReply refreshed = refresh(issued, &next);
    ASSERT_EQ(refreshed.status, 200) << refreshed.body.constData();
    const QByteArray access =
        refreshed.json().object().value(QLatin1String("access_token")).toString().toLatin1();
    const QJsonObject key = rsaKey(next);
    EXPECT_TRUE(VerifiesWithJwk(access, key));
    // Both the new token and the first simulator's token verify with the second's key, so the
    // signing key came from the file.
    EXPECT_TRUE(VerifiesWithJwk(firstAccess, key));
    // an access token of the earlier simulator still reads until it expires
    EXPECT_EQ(SimEsiGet(nam,
                        next.baseUrl() + QStringLiteral("/characters/%1/wallet")
                                             .arg(sim.world().characters().first().characterID),
                        firstAccess)
                  .status,
              200);
    next.close();

    // the rotation is kept too: the spent token is refused, the one given in its place is not
    EveApiSim third;
    startAgain(&third);
    // The third simulator loads the file as the second left it: the first refresh token was spent
    // there, and its replacement is still live.
    EXPECT_EQ(refresh(issued, &third).status, 400);
    EXPECT_EQ(
        refresh(
            refreshed.json().object().value(QLatin1String("refresh_token")).toString().toLatin1(),
            &third)
            .status,
        200);
}
