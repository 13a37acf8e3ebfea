/*
 * Makes an RSA key for tests, publishes its public half as a JWK and signs JWTs with it. The
 * private Key type owns the OpenSSL key and frees it when the test key is destroyed. The
 * constructor generates a 2048-bit key, or throws. Sign builds an RS256 header carrying the key id
 * and passes it to SignWithHeader, which signs "header.claims" with SHA-256. EveClaims builds a
 * claim set shaped like an EVE SSO access token, and JwtSegment base64url-encodes one JSON object
 * as a token segment.
 */
#include "JwtTestKey.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <stdexcept>

#include "esi/Jwt.h"

struct JwtTestKey::Key {
    EVP_PKEY* pkey = nullptr;
    // EVP_PKEY_free ignores null, so a Key whose generation failed is freed without harm.
    ~Key() { EVP_PKEY_free(pkey); }
};

namespace {

// Reads a named RSA parameter as an unsigned big-endian byte string with no leading zeros, which
// is how a JWK writes "n" and "e". The BIGNUM that the call allocates is freed before returning.
QByteArray bigNumberParam(EVP_PKEY* key, const char* name) {
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1) {
        throw std::runtime_error("cannot read the test key");
    }
    QByteArray bytes(BN_num_bytes(number), '\0');
    BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(number);
    return bytes;
}

}  // namespace

JwtTestKey::JwtTestKey(QString keyID) : m_keyID(std::move(keyID)), m_key(std::make_unique<Key>()) {
    m_key->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
    if (!m_key->pkey) {
        throw std::runtime_error("cannot make the test key");
    }
}

JwtTestKey::~JwtTestKey() = default;

QJsonObject JwtTestKey::Jwk() const {
    return QJsonObject{
        {QStringLiteral("kty"), QStringLiteral("RSA")},
        {QStringLiteral("alg"), QStringLiteral("RS256")},
        {QStringLiteral("use"), QStringLiteral("sig")},
        {QStringLiteral("kid"), m_keyID},
        {QStringLiteral("n"),
         QString::fromLatin1(Jwt::Base64Url(bigNumberParam(m_key->pkey, OSSL_PKEY_PARAM_RSA_N)))},
        {QStringLiteral("e"),
         QString::fromLatin1(Jwt::Base64Url(bigNumberParam(m_key->pkey, OSSL_PKEY_PARAM_RSA_E)))},
    };
}

QByteArray JwtTestKey::Sign(const QJsonObject& claims) const {
    return SignWithHeader(QJsonObject{{QStringLiteral("alg"), QStringLiteral("RS256")},
                                      {QStringLiteral("kid"), m_keyID},
                                      {QStringLiteral("typ"), QStringLiteral("JWT")}},
                          claims);
}

// EVP_DigestSign is called twice. The call with a null buffer reports the largest signature
// length, and the second writes the signature and sets the real length. The resize after the
// second call trims the buffer to that length.
QByteArray JwtTestKey::SignWithHeader(const QJsonObject& header, const QJsonObject& claims) const {
    const QByteArray signedText = JwtSegment(header) + '.' + JwtSegment(claims);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t length = 0;
    QByteArray signature;
    if (EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, m_key->pkey) == 1 &&
        EVP_DigestSign(context, nullptr, &length,
                       reinterpret_cast<const unsigned char*>(signedText.constData()),
                       static_cast<size_t>(signedText.size())) == 1) {
        signature.resize(static_cast<qsizetype>(length));
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(signedText.constData()),
                       static_cast<size_t>(signedText.size()));
        signature.resize(static_cast<qsizetype>(length));
    }
    EVP_MD_CTX_free(context);
    return signedText + '.' + Jwt::Base64Url(signature);
}

// iat is set 1199 seconds before exp, so expires 1200 gives iat 1. The audience lists the client
// id first.
QJsonObject EveClaims(qint64 characterID, const QString& name, const QString& clientID,
                      const QString& issuer, qint64 expires) {
    return QJsonObject{
        {QStringLiteral("scp"), QJsonArray{QStringLiteral("esi-wallet.read_character_wallet.v1"),
                                           QStringLiteral("esi-assets.read_assets.v1")}},
        {QStringLiteral("jti"), QStringLiteral("0b0c1a2e-test")},
        {QStringLiteral("kid"), QStringLiteral("JWT-Signature-Key")},
        {QStringLiteral("sub"), QStringLiteral("CHARACTER:EVE:%1").arg(characterID)},
        {QStringLiteral("azp"), clientID},
        {QStringLiteral("tenant"), QStringLiteral("tranquility")},
        {QStringLiteral("tier"), QStringLiteral("live")},
        {QStringLiteral("region"), QStringLiteral("world")},
        {QStringLiteral("aud"), QJsonArray{clientID, QStringLiteral("EVE Online")}},
        {QStringLiteral("name"), name},
        {QStringLiteral("owner"), QStringLiteral("8PmzCeTKb4VFUDrHLc/AeZXDSWM=")},
        {QStringLiteral("exp"), static_cast<double>(expires)},
        {QStringLiteral("iat"), static_cast<double>(expires - 1199)},
        {QStringLiteral("iss"), issuer},
    };
}

// Compact JSON keeps whitespace out of the segment, so the signed text is exactly what gets
// encoded.
QByteArray JwtSegment(const QJsonObject& object) {
    return Jwt::Base64Url(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
