#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <memory>

#include "JwtTestKey.h"
#include "esi/EsiSettings.h"
#include "tests/support/EsiSimLogin.h"
#include "tools/eveapi-sim/HttpServer.h"

// EVE SSO as a test needs it, on 127.0.0.1: the metadata, the keys, the token endpoint (code
// exchange with PKCE, refresh with rotation) and revocation. The test scripts its answers
// through the public fields and reads what was asked.
class SsoTestServer {
public:
    static constexpr qint64 kCharacterID = 2200000001;  // past the reach of 32 bits

    SsoTestServer();

    bool ok() const { return m_server.isListening(); }
    // Stops answering: every request then fails without an HTTP answer.
    void Close() { m_server.close(); }
    QString baseURL() const;
    // The issuer the tokens name: the address without its scheme, as the real service writes it.
    QString tokenIssuer() const;
    // Settings for this server: a client id, a free callback port and the given key file.
    EsiSettings Settings(const QString& keyFile = {}) const;

    // A token as the service would hand it out now (by Clock::current()).
    QString AccessToken() const;
    // The service turns to a new signing key under a new name.
    void RotateKey();

    // What the browser carried to the service: the challenge the code is bound to.
    QString challenge;
    QString code = QStringLiteral("authcode-5c2a9e71");
    // The refresh token the service holds valid; each refresh replaces it when rotating.
    QString refreshToken;
    bool rotate = true;
    // Non-empty: every refresh is answered 400 with this error ("invalid_grant", ...).
    QString refuseRefreshWith;
    int refuseStatus = 400;
    // Non-zero: every refresh is answered with this status.
    int refreshStatus = 0;
    int revokeStatus = 200;
    QString characterName = QStringLiteral("Ann Trader");

    int metadataFetches = 0;
    int keyFetches = 0;
    int refreshes = 0;
    QList<QUrlQuery> tokenForms;  // the token endpoint's form bodies, in order
    QStringList revoked;          // tokens sent to revocation
    QList<QUrlQuery> revokeForms;
    QStringList contentTypes;  // of every POST

private:
    eveapisim::HttpResponse handle(const eveapisim::HttpRequest& request);
    eveapisim::HttpResponse tokens();

    eveapisim::HttpServer m_server;
    std::shared_ptr<JwtTestKey> m_key;
    int m_issued = 0;
    QString m_clientID = QStringLiteral("3f1c0ffee0ddf00d");
};
