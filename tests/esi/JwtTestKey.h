#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <memory>

// An RSA key made for a test, standing in for EVE SSO's signing key: its JWK for the JWKS and
// tokens signed with it.
class JwtTestKey {
public:
    explicit JwtTestKey(QString keyID = QStringLiteral("JWT-Signature-Key"));
    ~JwtTestKey();
    JwtTestKey(const JwtTestKey&) = delete;
    JwtTestKey& operator=(const JwtTestKey&) = delete;

    const QString& keyID() const { return m_keyID; }
    // {"kty":"RSA","alg":"RS256","use":"sig","kid":...,"n":...,"e":...}
    QJsonObject Jwk() const;
    // A token of these claims, RS256-signed with this key under its kid.
    QByteArray Sign(const QJsonObject& claims) const;
    // A token with the given header, signed RS256 whatever the header says.
    QByteArray SignWithHeader(const QJsonObject& header, const QJsonObject& claims) const;

private:
    struct Key;
    QString m_keyID;
    std::unique_ptr<Key> m_key;
};

// The claims EVE SSO puts into an access token.
QJsonObject EveClaims(qint64 characterID, const QString& name, const QString& clientID,
                      const QString& issuer, qint64 expires);
// The JWT form of a JSON object: unpadded base64url of its compact text.
QByteArray JwtSegment(const QJsonObject& object);
