#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// What an EVE SSO access token says about the login it belongs to.
struct JwtClaims {
    qint64 characterID = 0;  // from sub "CHARACTER:EVE:<id>"
    QString name;            // the character's name
    QString owner;           // the owner hash; it changes when the character moves account
    QStringList scopes;      // scp, an array or a single plain string
    QString issuer;
    QStringList audience;
    qint64 expires = 0;  // exp, seconds since 1970 UTC
};

// What a token is checked against besides its signature.
struct JwtRules {
    QString issuer;    // the issuer of the metadata; the same without its scheme is accepted too
    QString clientID;  // must stand in aud beside "EVE Online"
    qint64 now = 0;    // seconds since 1970 UTC
    qint64 leewaySeconds = 30;
};

// A signed JSON Web Token as EVE SSO hands it out: three base64url segments, header and claims as
// JSON. Only RS256 is accepted; the key comes from the service's JWKS by the header's kid.
class Jwt {
public:
    enum class Check {
        Valid,
        UnknownKey,  // the JWKS holds no RS256 key of this kid: fetch it again, then retry once
        Invalid,
    };

    // Splits and decodes a token; false, with the reason, when it is not a well-formed JWT.
    static bool Parse(const QByteArray& token, Jwt* jwt, QString* error);

    const QJsonObject& header() const { return m_header; }
    const QJsonObject& claims() const { return m_claims; }
    QString keyID() const;
    QString algorithm() const;

    // The signature against the key of the JWKS ({"keys":[...]}), then issuer, audience, expiry
    // and subject. `claims` is filled only for a valid token.
    Check Validate(const QJsonObject& jwks, const JwtRules& rules, JwtClaims* claims,
                   QString* error) const;

    // Unpadded base64url, as JWT, JWKS and PKCE write binary values.
    static QByteArray Base64Url(const QByteArray& bytes);
    static bool FromBase64Url(const QByteArray& text, QByteArray* bytes);

private:
    bool verifySignature(const QJsonObject& key, QString* error) const;
    bool readClaims(const JwtRules& rules, JwtClaims* claims, QString* error) const;

    QJsonObject m_header;
    QJsonObject m_claims;
    QByteArray m_signedText;  // "<header>.<claims>" as sent: what the signature covers
    QByteArray m_signature;
};
