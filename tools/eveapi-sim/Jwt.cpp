/*
 * Wraps one OpenSSL RSA key for JSON web token work. sign, publicJwk and privateKeyPem first call
 * ensureKey, which makes a 2048-bit key once and keeps it in m_key, while verify fails until some
 * key exists. Tokens are joined and split with the unpadded base64url helpers, and the signed
 * input is the header and claims segments joined by a dot, hashed with SHA-256. setPrivateKeyPem
 * swaps in a loaded RSA key, freeing the old one only after the new one has parsed.
 */
#include "Jwt.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <QJsonDocument>
#include <memory>

namespace eveapisim {

namespace {

struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

// Reads an RSA component as unsigned big-endian bytes of minimal length, the form a JWK's n and e
// take; empty when OpenSSL cannot give the parameter. The BIGNUM handed out is owned here and
// freed after copying.
QByteArray BigNumberParam(EVP_PKEY* key, const char* name) {
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1) {
        return {};
    }
    QByteArray bytes(BN_num_bytes(number), '\0');
    BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(number);
    return bytes;
}

// ok is only ever cleared, so after both calls in verify it is true only when header and claims
// both parsed as JSON objects.
QJsonObject DecodeSegment(QByteArrayView segment, bool* ok) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(FromBase64Url(segment), &error);
    *ok = *ok && error.error == QJsonParseError::NoError && document.isObject();
    return document.object();
}

}  // namespace

QByteArray Base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray FromBase64Url(QByteArrayView text) {
    return QByteArray::fromBase64(text.toByteArray(), QByteArray::Base64UrlEncoding);
}

JwtSigner::JwtSigner() = default;

JwtSigner::~JwtSigner() {
    EVP_PKEY_free(m_key);
}

// After a failed generation m_key stays null, so the next call tries again.
bool JwtSigner::ensureKey() {
    if (m_key == nullptr) {
        m_key = EVP_RSA_gen(2048);
    }
    return m_key != nullptr;
}

QByteArray JwtSigner::sign(const QJsonObject& header, const QJsonObject& claims) {
    if (!ensureKey()) {
        return {};
    }
    const QByteArray input = Base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.' +
                             Base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    MdContext context(EVP_MD_CTX_new());
    size_t length = 0;
    // The first EVP_DigestSign, with a null buffer, only reports the largest signature size so the
    // buffer can be allocated.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length,
                       reinterpret_cast<const unsigned char*>(input.constData()),
                       static_cast<size_t>(input.size())) != 1) {
        return {};
    }
    QByteArray signature(static_cast<qsizetype>(length), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(input.constData()),
                       static_cast<size_t>(input.size())) != 1) {
        return {};
    }
    // The second call stores the bytes actually written in length, so the buffer is trimmed to
    // that before encoding.
    signature.resize(static_cast<qsizetype>(length));
    return input + '.' + Base64Url(signature);
}

bool JwtSigner::verify(QByteArrayView token, QJsonObject* header, QJsonObject* claims) const {
    const qsizetype first = token.indexOf('.');
    const qsizetype last = token.lastIndexOf('.');
    // A token needs a non-empty first segment and a later dot: "a.b.c" gives first 1 and last 3.
    // Without a key there is nothing to check against, so no key is generated here.
    if (m_key == nullptr || first <= 0 || last <= first) {
        return false;
    }
    bool ok = true;
    *header = DecodeSegment(token.first(first), &ok);
    *claims = DecodeSegment(token.sliced(first + 1, last - first - 1), &ok);
    // A header naming any algorithm other than RS256 is refused before any signature work.
    if (!ok || header->value(QLatin1String("alg")).toString() != QLatin1String("RS256")) {
        return false;
    }
    const QByteArray signature = FromBase64Url(token.sliced(last + 1));
    // The signed input is everything before the last dot, exactly as sent, not re-encoded from the
    // decoded objects.
    const QByteArrayView input = token.first(last);
    MdContext context(EVP_MD_CTX_new());
    return context &&
           EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key) == 1 &&
           EVP_DigestVerify(context.get(),
                            reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(input.data()),
                            static_cast<size_t>(input.size())) == 1;
}

QByteArray JwtSigner::privateKeyPem() {
    if (!ensureKey()) {
        return {};
    }
    BIO* bio = BIO_new(BIO_s_mem());
    QByteArray pem;
    // A null cipher and password write the key unencrypted, so setPrivateKeyPem can read it back
    // without a passphrase.
    if (bio != nullptr &&
        PEM_write_bio_PrivateKey(bio, m_key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        pem = QByteArray(data, static_cast<qsizetype>(length));
    }
    BIO_free(bio);
    return pem;
}

bool JwtSigner::setPrivateKeyPem(const QByteArray& pem) {
    // an encrypted key is refused rather than asked a passphrase for on the terminal
    pem_password_cb* noPassphrase = [](char*, int, int, void*) { return 0; };
    BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    EVP_PKEY* key =
        bio != nullptr ? PEM_read_bio_PrivateKey(bio, nullptr, noPassphrase, nullptr) : nullptr;
    BIO_free(bio);
    // Keys of other algorithms are freed and refused, leaving the current key in place.
    if (key == nullptr || EVP_PKEY_is_a(key, "RSA") != 1) {
        EVP_PKEY_free(key);
        return false;
    }
    EVP_PKEY_free(m_key);
    m_key = key;
    return true;
}

QJsonObject JwtSigner::publicJwk(const QString& kid) {
    if (!ensureKey()) {
        return {};
    }
    return QJsonObject{
        {QStringLiteral("kty"), QStringLiteral("RSA")},
        {QStringLiteral("alg"), QStringLiteral("RS256")},
        {QStringLiteral("kid"), kid},
        {QStringLiteral("use"), QStringLiteral("sig")},
        {QStringLiteral("n"),
         QString::fromLatin1(Base64Url(BigNumberParam(m_key, OSSL_PKEY_PARAM_RSA_N)))},
        {QStringLiteral("e"),
         QString::fromLatin1(Base64Url(BigNumberParam(m_key, OSSL_PKEY_PARAM_RSA_E)))},
    };
}

}  // namespace eveapisim
