/*
 * Checks EVE SSO access tokens. Parse splits a token on its dots, decodes the header and claims as
 * JSON objects and the signature as bytes, and keeps the first two segments as the signed text.
 * Validate picks the JWKS key named by the header's kid and rebuilds an RSA public key from its
 * modulus and exponent through OpenSSL. It verifies the SHA-256 signature over the signed text,
 * and only then reads issuer, audience, expiry and subject into JwtClaims. Small deleters hand
 * each OpenSSL object to a unique_ptr, so early returns free them.
 */
#include "esi/Jwt.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <memory>

namespace {

const QString kRs256 = QStringLiteral("RS256");
const QString kSubjectPrefix = QStringLiteral("CHARACTER:EVE:");
const QString kEveAudience = QStringLiteral("EVE Online");

struct BnFree {
    void operator()(BIGNUM* n) const { BN_free(n); }
};
struct BldFree {
    void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// BN_bin2bn reads the bytes as an unsigned big-endian number; a null result fails the caller's
// check.
std::unique_ptr<BIGNUM, BnFree> bigNumber(const QByteArray& bytes) {
    return std::unique_ptr<BIGNUM, BnFree>(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()),
                  static_cast<int>(bytes.size()), nullptr));
}

// The RSA public key of a JWK's modulus and exponent (big-endian bytes).
std::unique_ptr<EVP_PKEY, PkeyFree> rsaPublicKey(const QByteArray& modulus,
                                                 const QByteArray& exponent) {
    // Failures in allocating the numbers or the builder, and in pushing n and e into it, all end
    // in one null result.
    const auto n = bigNumber(modulus);
    const auto e = bigNumber(exponent);
    const std::unique_ptr<OSSL_PARAM_BLD, BldFree> build(OSSL_PARAM_BLD_new());
    if (!n || !e || !build ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
        return nullptr;
    }
    const std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(build.get()));
    const std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> context(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    // EVP_PKEY_fromdata makes the key; ownership passes to the returned unique_ptr.
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return nullptr;
    }
    return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

// A claim such as aud or scp may be one string or an array. Both give a list; non-string array
// items are skipped, and any other value gives an empty list.
QStringList stringOrArray(const QJsonValue& value) {
    QStringList list;
    if (value.isString()) {
        list << value.toString();
    } else if (value.isArray()) {
        for (const QJsonValue& item : value.toArray()) {
            if (item.isString()) {
                list << item.toString();
            }
        }
    }
    return list;
}

QString withoutScheme(const QString& address) {
    const qsizetype at = address.indexOf(QStringLiteral("://"));
    QString bare = at < 0 ? address : address.mid(at + 3);
    while (bare.endsWith(u'/')) {
        bare.chop(1);
    }
    return bare;
}

// The service's metadata names the issuer with its scheme ("https://login.eveonline.com"), its
// tokens without it ("login.eveonline.com"); either side may be the bare one.
bool issuerAccepted(const QString& issuer, const QString& expected) {
    // An empty side never matches, so a missing iss or an unset rule fails.
    if (issuer.isEmpty() || expected.isEmpty()) {
        return false;
    }
    if (issuer == expected) {
        return true;
    }
    const QString scheme = QStringLiteral("://");
    if (!issuer.contains(scheme)) {
        return issuer == withoutScheme(expected);
    }
    if (!expected.contains(scheme)) {
        return withoutScheme(issuer) == expected;
    }
    return false;
}

// Invalid base64url, invalid JSON or a non-object document gives false and leaves `object`
// untouched.
bool decodeJsonSegment(const QByteArray& segment, QJsonObject* object) {
    QByteArray bytes;
    if (!Jwt::FromBase64Url(segment, &bytes)) {
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return false;
    }
    *object = document.object();
    return true;
}

void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

}  // namespace

QByteArray Jwt::Base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// AbortOnBase64DecodingErrors fails on any character outside the alphabet instead of skipping it;
// `bytes` is written only on success.
bool Jwt::FromBase64Url(const QByteArray& text, QByteArray* bytes) {
    const auto result = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        return false;
    }
    *bytes = result.decoded;
    return true;
}

bool Jwt::Parse(const QByteArray& token, Jwt* jwt, QString* error) {
    // A token with more or fewer than two dots is refused before anything is decoded.
    const QList<QByteArray> segments = token.split('.');
    if (segments.size() != 3) {
        setError(error, QStringLiteral("the token is not a signed JWT"));
        return false;
    }
    // Decoded into a local, so that `jwt` stays unchanged when any segment fails.
    Jwt parsed;
    if (!decodeJsonSegment(segments[0], &parsed.m_header) ||
        !decodeJsonSegment(segments[1], &parsed.m_claims) ||
        !FromBase64Url(segments[2], &parsed.m_signature)) {
        setError(error, QStringLiteral("the token is not a well-formed JWT"));
        return false;
    }
    // The segments are kept exactly as received, not re-encoded, since the signature covers those
    // bytes.
    parsed.m_signedText = segments[0] + '.' + segments[1];
    *jwt = std::move(parsed);
    return true;
}

QString Jwt::keyID() const {
    return m_header.value(QStringLiteral("kid")).toString();
}

QString Jwt::algorithm() const {
    return m_header.value(QStringLiteral("alg")).toString();
}

Jwt::Check Jwt::Validate(const QJsonObject& jwks, const JwtRules& rules, JwtClaims* claims,
                         QString* error) const {
    // The algorithm is ours to choose, never the token's: "none" and the HMAC family would let
    // anyone who knows the public key forge a token.
    if (algorithm() != kRs256) {
        setError(error, QStringLiteral("the token is signed with %1, not RS256")
                            .arg(algorithm().isEmpty() ? QStringLiteral("nothing") : algorithm()));
        return Check::Invalid;
    }
    const QString kid = keyID();
    QJsonObject key;
    // The first RSA key with a matching kid wins; a key with no alg counts as RS256, and one
    // naming another algorithm is skipped. A header without kid matches only a key whose kid is
    // absent or empty.
    for (const QJsonValue& candidate : jwks.value(QStringLiteral("keys")).toArray()) {
        const QJsonObject object = candidate.toObject();
        const QString keyAlg = object.value(QStringLiteral("alg")).toString();
        if (object.value(QStringLiteral("kid")).toString() == kid &&
            object.value(QStringLiteral("kty")).toString() == QStringLiteral("RSA") &&
            (keyAlg.isEmpty() || keyAlg == kRs256)) {
            key = object;
            break;
        }
    }
    if (key.isEmpty()) {
        setError(error, QStringLiteral("EVE SSO holds no RS256 key named \"%1\"").arg(kid));
        return Check::UnknownKey;
    }
    // The signature is checked first, so claims are read only from a token the key has signed.
    if (!verifySignature(key, error)) {
        return Check::Invalid;
    }
    JwtClaims read;
    if (!readClaims(rules, &read, error)) {
        return Check::Invalid;
    }
    if (claims) {
        *claims = std::move(read);
    }
    return Check::Valid;
}

bool Jwt::verifySignature(const QJsonObject& key, QString* error) const {
    QByteArray modulus;
    QByteArray exponent;
    // A JWK holds n and e in base64url; an empty modulus or exponent is refused before OpenSSL
    // sees it.
    if (!FromBase64Url(key.value(QStringLiteral("n")).toString().toLatin1(), &modulus) ||
        !FromBase64Url(key.value(QStringLiteral("e")).toString().toLatin1(), &exponent) ||
        modulus.isEmpty() || exponent.isEmpty()) {
        setError(error, QStringLiteral("the signing key of EVE SSO is not a readable RSA key"));
        return false;
    }
    const auto publicKey = rsaPublicKey(modulus, exponent);
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    if (!publicKey || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, publicKey.get()) != 1) {
        setError(error, QStringLiteral("the signing key of EVE SSO is not a readable RSA key"));
        return false;
    }
    const int verified = EVP_DigestVerify(
        context.get(), reinterpret_cast<const unsigned char*>(m_signature.constData()),
        static_cast<size_t>(m_signature.size()),
        reinterpret_cast<const unsigned char*>(m_signedText.constData()),
        static_cast<size_t>(m_signedText.size()));
    // EVP_DigestVerify gives 1 for a good signature, 0 for a bad one and a negative value on other
    // errors; anything but 1 fails.
    if (verified != 1) {
        setError(error, QStringLiteral("the token's signature does not verify"));
        return false;
    }
    return true;
}

bool Jwt::readClaims(const JwtRules& rules, JwtClaims* claims, QString* error) const {
    claims->issuer = m_claims.value(QStringLiteral("iss")).toString();
    if (!issuerAccepted(claims->issuer, rules.issuer)) {
        setError(error, QStringLiteral("the token was issued by \"%1\", not by %2")
                            .arg(claims->issuer, rules.issuer));
        return false;
    }
    claims->audience = stringOrArray(m_claims.value(QStringLiteral("aud")));
    // An empty client id refuses every token.
    if (rules.clientID.isEmpty() || !claims->audience.contains(rules.clientID) ||
        !claims->audience.contains(kEveAudience)) {
        setError(error, QStringLiteral("the token is not meant for this application"));
        return false;
    }
    const QJsonValue exp = m_claims.value(QStringLiteral("exp"));
    // exp is read as a JSON number and truncated. E.g. exp 1000 with 30 s of leeway fails once now
    // reaches 1030; a missing or non-numeric exp fails too.
    claims->expires = static_cast<qint64>(exp.toDouble());
    if (!exp.isDouble() || claims->expires + rules.leewaySeconds <= rules.now) {
        setError(error, QStringLiteral("the token has expired"));
        return false;
    }
    const QString subject = m_claims.value(QStringLiteral("sub")).toString();
    bool ok = false;
    // sub "CHARACTER:EVE:2112625428" gives 2112625428. Another prefix, trailing text, or an id of
    // zero or below fails.
    claims->characterID =
        subject.startsWith(kSubjectPrefix) ? subject.mid(kSubjectPrefix.size()).toLongLong(&ok) : 0;
    if (!ok || claims->characterID <= 0) {
        setError(error, QStringLiteral("the token names no character (\"%1\")").arg(subject));
        return false;
    }
    // name, owner and scopes are not checked; missing ones come out empty.
    claims->name = m_claims.value(QStringLiteral("name")).toString();
    claims->owner = m_claims.value(QStringLiteral("owner")).toString();
    claims->scopes = stringOrArray(m_claims.value(QStringLiteral("scp")));
    return true;
}
