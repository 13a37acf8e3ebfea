#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "esi/EsiSettings.h"
#include "esi/Jwt.h"

class QNetworkAccessManager;

// Where EVE SSO answers, from its metadata document.
struct EsiSsoMetadata {
    QString issuer;
    QString authorizationEndpoint;
    QString tokenEndpoint;
    QString revocationEndpoint;
    QString jwksUri;
};

// A PKCE pair (S256): the verifier stays with us, the challenge goes with the browser.
struct EsiPkce {
    QString verifier;   // base64url of 32 random bytes, no padding (43 characters)
    QString challenge;  // base64url of SHA-256 over the verifier's ASCII, no padding

    static EsiPkce Generate();
    static QString ChallengeOf(const QString& verifier);
};

// What the token endpoint answered.
struct EsiSsoTokens {
    enum class Outcome {
        Ok,
        Refused,  // the login is no longer valid: a new login is needed
        Failed,   // transport, server or configuration: the next cycle tries again
    };
    Outcome outcome = Outcome::Failed;
    QString error;  // why, for Refused and Failed; never holds a token
    QString accessToken;
    QString refreshToken;
    qint64 expiresIn = 0;  // seconds
};

// The client of EVE SSO (OAuth 2.0 with PKCE, no client secret): its metadata and keys, the
// authorize address, the code exchange, refresh and revocation. Requests are synchronous in
// short slices of the event loop and end early on a stop request. The metadata is read once
// per process and address; the keys once, and again when a token names one not held.
class EsiSso {
public:
    explicit EsiSso(EsiSettings settings, QNetworkAccessManager* manager = nullptr);
    ~EsiSso();
    EsiSso(const EsiSso&) = delete;
    EsiSso& operator=(const EsiSso&) = delete;

    const EsiSettings& settings() const { return m_settings; }

    // "No EVE SSO application ..." when no client id is configured, else empty.
    static QString MissingClientMessage(const EsiSettings& settings);

    // The metadata, fetched on first use in this process.
    bool LoadMetadata(EsiSsoMetadata* metadata, QString* error);

    // The address the browser opens; empty (with the reason) without a client id or metadata.
    QString AuthorizeUrl(const QStringList& scopes, const QString& state,
                         const QString& codeChallenge, QString* error);

    // grant_type=authorization_code with the PKCE verifier.
    EsiSsoTokens ExchangeCode(const QString& code, const QString& verifier);
    // grant_type=refresh_token; the answer's refresh token replaces the one sent.
    EsiSsoTokens Refresh(const QString& refreshToken);
    // Revokes a refresh token; false (with the reason) when the service did not confirm it.
    bool Revoke(const QString& refreshToken, QString* error);

    // Checks an access token's signature and claims against the service's keys; a key id not
    // held fetches the keys once more.
    bool ValidateAccessToken(const QString& accessToken, JwtClaims* claims, QString* error);

    // Forgets the metadata and keys read in this process.
    static void ForgetCachedMetadata();

private:
    struct Answer;
    Answer send(const QString& url, const QByteArray* formBody);
    EsiSsoTokens tokenRequest(const QByteArray& formBody, const QString& what);
    bool loadKeys(const EsiSsoMetadata& metadata, bool again, QJsonObject* keys, QString* error);
    void log(const QString& text) const;

    EsiSettings m_settings;
    QNetworkAccessManager* m_manager;
    std::unique_ptr<QNetworkAccessManager> m_ownManager;
};
