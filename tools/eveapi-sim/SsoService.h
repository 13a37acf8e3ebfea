#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include "Fault.h"
#include "HttpServer.h"
#include "Jwt.h"
#include "World.h"

namespace eveapisim {

// The character an access token speaks for, read from a token this service issued.
struct SsoBearer {
    int characterID = 0;
    QString clientId;
    QStringList scopes;
};

// EVE SSO (OAuth 2.0 v2) for a desktop application: authorization code with PKCE (S256), the
// token and refresh grants, revocation, the JWKS and the server metadata. The player consents
// at once, as the configured character. Access tokens are RS256 JWTs; refresh tokens rotate
// on every use.
class SsoService {
public:
    static constexpr char kDefaultClientId[] = "foxfetch-demo";
    static constexpr int kDefaultTokenLifetime = 1199;
    static constexpr int kCodeLifetime = 300;
    static constexpr char kSignatureKeyId[] = "JWT-Signature-Key";

    // How a revoked or unknown refresh token is refused: both are reported of the real service.
    enum class RevokedAnswer { InvalidGrant, InvalidToken };
    // The `iss` claim: the host and port ("127.0.0.1:<port>"), as the real service writes
    // "login.eveonline.com", or the whole issuer URL of the metadata.
    enum class IssuerForm { Host, Url };

    static bool Handles(QStringView path);

    void setClientId(const QString& clientId) { m_clientId = clientId; }
    QString clientId() const { return m_clientId; }
    // The consenting character; 0: the world's first.
    void setCharacter(int characterID) { m_characterID = characterID; }
    // With a count above 0 an authorization consents as the first of the world's first `count`
    // characters that holds no refresh token (never logged in, or its logins revoked), the
    // first of them when all hold one; the consenting character is not used. Many characters
    // log in without a person, one login after the other (an authorization asked twice for one
    // login consents twice as the same character). 0: the consenting character alone.
    void setCharactersInTurn(int count) { m_charactersInTurn = count; }
    void setTokenLifetime(int seconds) { m_tokenLifetime = seconds; }
    void setIssuerForm(IssuerForm form) { m_issuerForm = form; }
    void setRevokedAnswer(RevokedAnswer answer) { m_revokedAnswer = answer; }
    // Every refresh token issued so far is refused from now on.
    void revokeRefreshTokens();
    // Keeps the signing key and the refresh tokens in a file from now on (mode 0600, written
    // anew on every change): read first when it is there, so that a simulator started again
    // on it accepts the logins an earlier one issued, else made. False with the reason when it
    // can be neither read nor written.
    bool keepStateIn(const QString& path, QString* error);

    // Answers one of the SSO paths. `fault` (may be null) can be OtherCharacter or BadSignature
    // for the next access token, InvalidGrant or InvalidToken for the token path.
    void answer(const World& world, const HttpRequest& request, QStringView path, qint64 now,
                const QString& baseUrl, const Fault* fault, HttpResponse* out);

    // Checks "Bearer <JWT>": 0 and the bearer when it holds, else 401 with the reason.
    int checkBearer(QByteArrayView authorization, qint64 now, SsoBearer* bearer,
                    QString* error) const;

private:
    struct Grant {
        int characterID = 0;
        QString clientId;
        QStringList scopes;
        // authorization codes only
        QString redirectUri;
        QByteArray challenge;
        qint64 expires = 0;
    };

    void authorize(const World& world, const HttpRequest& request, qint64 now, HttpResponse* out);
    void token(const World& world, const HttpRequest& request, qint64 now, const QString& baseUrl,
               const Fault* fault, HttpResponse* out);
    void revoke(const HttpRequest& request, HttpResponse* out);
    void metadata(const QString& baseUrl, HttpResponse* out) const;
    void jwks(HttpResponse* out);
    void refusedRefreshToken(HttpResponse* out) const;
    int nextWithoutLogin(const QList<SimCharacter>& characters) const;
    bool writeState(QString* error);
    // Writes the state file, when there is one, after the refresh tokens changed.
    void saveState();
    QByteArray accessToken(const World& world, const Grant& grant, qint64 now,
                           const QString& baseUrl, const Fault* fault);

    QString m_clientId = QString::fromLatin1(kDefaultClientId);
    int m_characterID = 0;
    int m_charactersInTurn = 0;
    int m_tokenLifetime = kDefaultTokenLifetime;
    IssuerForm m_issuerForm = IssuerForm::Host;
    RevokedAnswer m_revokedAnswer = RevokedAnswer::InvalidGrant;
    QHash<QByteArray, Grant> m_codes;
    QHash<QByteArray, Grant> m_refreshTokens;
    JwtSigner m_signer;
    QString m_statePath;
};

}  // namespace eveapisim
