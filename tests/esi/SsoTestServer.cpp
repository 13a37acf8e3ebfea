/*
 * Imitates EVE SSO on a local HTTP server for tests. It serves metadata, the key set, token grants
 * and revocation from one handler. It counts fetches and records each POST's content type and
 * form, so tests can inspect what a client sent. Public fields such as code, challenge,
 * refreshStatus and refuseRefreshWith are read on each request, so a test can change the answers
 * between calls. The constructor clears EsiSso's cached metadata before it listens. Settings then
 * aims a client at this server, and access tokens are signed with a key shared by all servers
 * unless RotateKey replaces it.
 */
#include "SsoTestServer.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>

#include "app/Clock.h"
#include "esi/EsiSso.h"

namespace {

// Every JSON answer is compact UTF-8 under the given status.
eveapisim::HttpResponse json(int status, const QJsonObject& object) {
    eveapisim::HttpResponse response;
    response.status = status;
    response.contentType = "application/json; charset=utf-8";
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

// The description is the same whatever the error code; tests look only at the code.
eveapisim::HttpResponse oauthError(int status, const QString& error) {
    return json(status, QJsonObject{{QStringLiteral("error"), error},
                                    {QStringLiteral("error_description"),
                                     QStringLiteral("The token is no longer valid.")}});
}

}  // namespace

namespace {

// One key serves every server of the program: making an RSA key is what slows a test down.
std::shared_ptr<JwtTestKey> sharedKey() {
    // Built on the first call only. Servers hold it through shared_ptr, so RotateKey replaces one
    // server's key and leaves the shared one for the others.
    static const std::shared_ptr<JwtTestKey> key = std::make_shared<JwtTestKey>();
    return key;
}

}  // namespace

SsoTestServer::SsoTestServer() : m_key(sharedKey()) {
    // A port of an earlier test's server may come again, with other keys behind it.
    EsiSso::ForgetCachedMetadata();
    m_server.setHandler([this](const eveapisim::HttpRequest& request) { return handle(request); });
    m_server.listen();
}

QString SsoTestServer::baseURL() const {
    // The metadata issuer carries the http scheme.
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.port());
}

QString SsoTestServer::tokenIssuer() const {
    // Tokens carry the issuer without the scheme, so each validation against this server goes
    // through the bare-host match.
    return QStringLiteral("127.0.0.1:%1").arg(m_server.port());
}

EsiSettings SsoTestServer::Settings(const QString& keyFile) const {
    EsiSettings settings;
    settings.clientID = m_clientID;
    settings.ssoBaseURL = baseURL();
    // Each call takes a fresh free loopback port for the login's callback.
    settings.callbackPort = FreeLoopbackPort();
    settings.tokenKeyFile = keyFile;
    settings.appVersion = QStringLiteral("0.0.1");
    return settings;
}

QString SsoTestServer::AccessToken() const {
    // exp is 1199 seconds past the installed clock. The jti carries the count of grants so far.
    QJsonObject claims = EveClaims(kCharacterID, characterName, m_clientID, tokenIssuer(),
                                   Clock::current().secsSinceEpoch() + 1199);
    claims.insert(QStringLiteral("jti"), QStringLiteral("jti-%1").arg(m_issued));
    return QString::fromLatin1(m_key->Sign(claims));
}

void SsoTestServer::RotateKey() {
    // Only the new key is served from now on, under a kid the clients have not cached.
    m_key = std::make_shared<JwtTestKey>(QStringLiteral("JWT-Signature-Key-2"));
}

eveapisim::HttpResponse SsoTestServer::handle(const eveapisim::HttpRequest& request) {
    if (request.method == "POST") {
        // Recorded before routing, so even a POST that ends in 404 is logged.
        contentTypes << QString::fromLatin1(request.header("Content-Type"));
    }
    if (request.path == "/.well-known/oauth-authorization-server") {
        ++metadataFetches;
        const QString base = baseURL();
        return json(
            200,
            QJsonObject{
                {QStringLiteral("issuer"), base},
                {QStringLiteral("authorization_endpoint"),
                 base + QStringLiteral("/v2/oauth/authorize")},
                {QStringLiteral("token_endpoint"), base + QStringLiteral("/v2/oauth/token")},
                {QStringLiteral("revocation_endpoint"), base + QStringLiteral("/v2/oauth/revoke")},
                {QStringLiteral("jwks_uri"), base + QStringLiteral("/oauth/jwks")},
                {QStringLiteral("code_challenge_methods_supported"),
                 QJsonArray{QStringLiteral("S256")}},
            });
    }
    if (request.path == "/oauth/jwks") {
        ++keyFetches;
        return json(200, QJsonObject{{QStringLiteral("keys"), QJsonArray{m_key->Jwk()}}});
    }
    if (request.path == "/v2/oauth/revoke" && request.method == "POST") {
        const QUrlQuery form(QString::fromUtf8(request.body));
        revoked << form.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
        revokeForms << form;
        return json(revokeStatus, QJsonObject{});
    }
    // A token request that carries a URL query is not handled here and falls through to 404.
    if (request.path == "/v2/oauth/token" && request.method == "POST" && request.query.isEmpty()) {
        const QUrlQuery form(QString::fromUtf8(request.body));
        tokenForms << form;
        const auto value = [&form](const char* name) {
            return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
        };
        // The client ID is checked before the grant, so a wrong ID gets 401 invalid_client even
        // with a good code.
        if (value("client_id") != m_clientID) {
            return oauthError(401, QStringLiteral("invalid_client"));
        }
        if (value("grant_type") == QStringLiteral("authorization_code")) {
            // Refused unless the code matches, a verifier is present, and it hashes to the
            // challenge taken from the address.
            if (value("code") != code || value("code_verifier").isEmpty() ||
                EsiPkce::ChallengeOf(value("code_verifier")) != challenge) {
                return oauthError(400, QStringLiteral("invalid_grant"));
            }
            code.clear();  // single use
            return tokens();
        }
        if (value("grant_type") == QStringLiteral("refresh_token")) {
            ++refreshes;
            // The order fixes which failure wins: a forced status first, then a forced refusal,
            // and only then the token match.
            if (refreshStatus != 0) {
                return json(refreshStatus,
                            QJsonObject{{QStringLiteral("error"), QStringLiteral("server_error")}});
            }
            if (!refuseRefreshWith.isEmpty()) {
                return oauthError(refuseStatus, refuseRefreshWith);
            }
            // While no refresh token is held, every refresh is refused.
            if (value("refresh_token") != refreshToken || refreshToken.isEmpty()) {
                return oauthError(400, QStringLiteral("invalid_grant"));
            }
            return tokens();
        }
        return oauthError(400, QStringLiteral("unsupported_grant_type"));
    }
    // Any other path or method gets 404 with an empty body.
    eveapisim::HttpResponse missing;
    missing.status = 404;
    return missing;
}

eveapisim::HttpResponse SsoTestServer::tokens() {
    ++m_issued;
    // A new refresh token is made when rotate is set or none is held. The grant count is in its
    // name, so after the first grant it starts with "rtoken-1-".
    if (rotate || refreshToken.isEmpty()) {
        refreshToken = QStringLiteral("rtoken-%1-QmFzZTY0IHJlZnJlc2g").arg(m_issued);
    }
    return json(200, QJsonObject{{QStringLiteral("access_token"), AccessToken()},
                                 {QStringLiteral("expires_in"), 1199},
                                 {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                                 {QStringLiteral("refresh_token"), refreshToken}});
}
