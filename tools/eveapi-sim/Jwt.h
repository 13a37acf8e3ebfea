#pragma once

#include <QByteArray>
#include <QJsonObject>

typedef struct evp_pkey_st EVP_PKEY;

namespace eveapisim {

// Unpadded base64url, the alphabet of JWTs and PKCE.
QByteArray Base64Url(const QByteArray& bytes);
QByteArray FromBase64Url(QByteArrayView text);

// Signs and checks RS256 JSON web tokens with one 2048-bit RSA key, made the first time a
// token is signed or the key is asked for (making one takes a noticeable moment, so never per
// request).
class JwtSigner {
public:
    JwtSigner();
    ~JwtSigner();
    JwtSigner(const JwtSigner&) = delete;
    JwtSigner& operator=(const JwtSigner&) = delete;

    // "<header>.<claims>.<signature>"; empty when OpenSSL fails.
    QByteArray sign(const QJsonObject& header, const QJsonObject& claims);
    // True when the token is three segments, its header names RS256 and the signature holds for
    // this key; the decoded header and claims are returned.
    bool verify(QByteArrayView token, QJsonObject* header, QJsonObject* claims) const;
    // The public key as a JSON web key: kty, alg, kid, use, n, e.
    QJsonObject publicJwk(const QString& kid);
    bool hasKey() const { return m_key != nullptr; }
    // The private key as PKCS#8 PEM (made first when there is none); empty when OpenSSL fails.
    QByteArray privateKeyPem();
    // Signs with this RSA private key (PEM) from now on; false, keeping the key, when the text
    // is no RSA private key.
    bool setPrivateKeyPem(const QByteArray& pem);

private:
    bool ensureKey();

    EVP_PKEY* m_key = nullptr;
};

}  // namespace eveapisim
