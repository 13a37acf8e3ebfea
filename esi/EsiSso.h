#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "esi/EsiSettings.h"
#include "esi/Jwt.h"

class QNetworkAccessManager;
class QNetworkReply;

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
// short slices of the event loop and end early on a stop request; refreshes may go several at
// once. The metadata is read once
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
    // Refresh() for each token, with up to `inFlight` requests open at once; the answers in the
    // tokens' order. A stop ends the wait: what is open is aborted, the rest is never sent, and
    // their answers are failures ("stopped").
    std::vector<EsiSsoTokens> Refresh(const QStringList& refreshTokens, int inFlight);
    // Revokes a refresh token; false (with the reason) when the service did not confirm it.
    bool Revoke(const QString& refreshToken, QString* error);

    // Checks an access token's signature and claims against the service's keys; a key id not
    // held fetches the keys once more.
    bool ValidateAccessToken(const QString& accessToken, JwtClaims* claims, QString* error);

    // Forgets the metadata and keys read in this process.
    static void ForgetCachedMetadata();

private:
    struct Answer;
    struct Open;
    // A GET without a body, else a form POST.
    QNetworkReply* start(QNetworkAccessManager& manager, const QString& url,
                         const QByteArray* formBody) const;
    // The reply's answer; one still open is aborted.
    static Answer finish(QNetworkReply& reply);
    // Enough managers for `inFlight` requests to one host at once, the proxy set on each.
    std::vector<QNetworkAccessManager*> managersFor(std::size_t inFlight);
    // The requests to one address with up to `inFlight` open at once, their answers in order.
    std::vector<Answer> exchange(const QString& url, const std::vector<const QByteArray*>& bodies,
                                 int inFlight);
    Answer send(const QString& url, const QByteArray* formBody);
    std::vector<EsiSsoTokens> tokenRequests(const std::vector<QByteArray>& formBodies,
                                            const QString& what, int inFlight);
    EsiSsoTokens tokenRequest(const QByteArray& formBody, const QString& what);
    EsiSsoTokens readTokens(const Answer& answer, const QString& what, const QString& endpoint);
    QByteArray refreshBody(const QString& refreshToken) const;
    bool loadKeys(const EsiSsoMetadata& metadata, bool again, QJsonObject* keys, QString* error);
    void log(const QString& text) const;

    EsiSettings m_settings;
    QNetworkAccessManager* m_manager;
    std::unique_ptr<QNetworkAccessManager> m_ownManager;
    // Qt opens a few connections to a host through one manager: more requests at once than
    // that go through these as well.
    std::vector<std::unique_ptr<QNetworkAccessManager>> m_moreManagers;
};
