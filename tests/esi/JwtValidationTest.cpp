// Access tokens of EVE SSO: which tokens are accepted, and what is read from them.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QMessageAuthenticationCode>
#include <functional>

#include "JwtTestKey.h"
#include "esi/Jwt.h"

namespace {

constexpr qint64 kNow = 1800000000;
constexpr qint64 kCharacter = 2200000001;  // past the reach of 32 bits
const QString kClient = QStringLiteral("3f1c0ffee0ddf00d");
const QString kIssuer = QStringLiteral("https://login.eveonline.com");

JwtTestKey& signingKey() {
    // Function-local static, so the RSA key is made once, on first use, and every test of the
    // program shares it. It has the default key ID, as impostorKey's does, so tokens from either
    // key carry the same kid and only the signature can tell them apart.
    static JwtTestKey key;
    return key;
}
// Another key under the same name: its signatures must not pass for the service's.
JwtTestKey& impostorKey() {
    // Made once and kept for the whole run, like signingKey.
    static JwtTestKey key;
    return key;
}

// The keys handed to Validate. An EC entry under another kid comes before the service's RSA key,
// and the valid cases expect the RSA key to be found behind it.
QJsonObject jwks() {
    QJsonObject otherAlgorithm{{QStringLiteral("kty"), QStringLiteral("EC")},
                               {QStringLiteral("alg"), QStringLiteral("ES256")},
                               {QStringLiteral("kid"), QStringLiteral("8878a23f-ec")}};
    return QJsonObject{{QStringLiteral("keys"), QJsonArray{otherAlgorithm, signingKey().Jwk()}}};
}

// Claims that pass every rule below. The issuer is the bare host, with no scheme, and exp lies
// 1199 seconds past kNow.
QJsonObject claims() {
    return EveClaims(kCharacter, QStringLiteral("Ann Trader"), kClient,
                     QStringLiteral("login.eveonline.com"), kNow + 1199);
}

// The object is taken by value, so each case changes its own copy and claims() stays the same for
// the next case. insert replaces a claim that already has that name.
QJsonObject with(QJsonObject object, const QString& name, const QJsonValue& value) {
    object.insert(name, value);
    return object;
}

// One row of the table. The token is built by a function, so it is only made inside the loop, when
// its case runs.
struct Case {
    const char* name;
    std::function<QByteArray()> token;
    Jwt::Check expected;
    const char* errorHolds;    // words the refusal must hold
    QString issuer = kIssuer;  // the metadata's issuer
};

}  // namespace

TEST(JwtValidationTest, AcceptsOnlyServiceSignedTokensForThisApplication) {
    // Signed once and captured by reference by two cases. The tamper case reuses its header and
    // signature segments.
    const QByteArray valid = signingKey().Sign(claims());
    const QList<Case> cases = {
        {"valid, bare issuer", [&] { return valid; }, Jwt::Check::Valid, ""},
        {"valid, issuer with scheme",
         [] { return signingKey().Sign(with(claims(), QStringLiteral("iss"), kIssuer)); },
         Jwt::Check::Valid, ""},
        {"metadata issuer bare, token with scheme",
         [] { return signingKey().Sign(with(claims(), QStringLiteral("iss"), kIssuer)); },
         Jwt::Check::Valid, "", QStringLiteral("login.eveonline.com")},
        {"signed by another key of the same name", [] { return impostorKey().Sign(claims()); },
         Jwt::Check::Invalid, "signature"},
        {"claims changed after signing",
         [&] {
             // Splitting on '.' gives the header, claims and signature segments. Only the claims
             // segment is replaced, so the old signature no longer covers the signed text.
             const QList<QByteArray> segments = valid.split('.');
             return segments[0] + '.' +
                    JwtSegment(with(claims(), QStringLiteral("sub"),
                                    QStringLiteral("CHARACTER:EVE:90000001"))) +
                    '.' + segments[2];
         },
         Jwt::Check::Invalid, "signature"},
        {"issuer of another service",
         [] {
             return signingKey().Sign(with(claims(), QStringLiteral("iss"),
                                           QStringLiteral("https://login.example.com")));
         },
         Jwt::Check::Invalid, "issued by"},
        {"issuer with another scheme",
         [] {
             // Same host as the service but http instead of https. The bare-host form is accepted
             // in the cases above, yet a different scheme must still be refused.
             return signingKey().Sign(with(claims(), QStringLiteral("iss"),
                                           QStringLiteral("http://login.eveonline.com")));
         },
         Jwt::Check::Invalid, "issued by"},
        {"audience without EVE Online",
         [] {
             // The client ID alone is not enough: the cases expect the audience to hold "EVE
             // Online" as well as this client, and to be an array.
             return signingKey().Sign(with(claims(), QStringLiteral("aud"), QJsonArray{kClient}));
         },
         Jwt::Check::Invalid, "not meant"},
        {"audience of another application",
         [] {
             return signingKey().Sign(
                 with(claims(), QStringLiteral("aud"),
                      QJsonArray{QStringLiteral("other-client"), QStringLiteral("EVE Online")}));
         },
         Jwt::Check::Invalid, "not meant"},
        {"audience a plain string",
         [] { return signingKey().Sign(with(claims(), QStringLiteral("aud"), kClient)); },
         Jwt::Check::Invalid, "not meant"},
        {"expired",
         [] {
             // exp is 120 seconds before kNow, past the 30-second leeway in the rules, so the
             // token is refused.
             return signingKey().Sign(
                 with(claims(), QStringLiteral("exp"), static_cast<double>(kNow - 120)));
         },
         Jwt::Check::Invalid, "expired"},
        {"expired within the leeway",
         [] {
             // exp is 10 seconds before kNow, inside the 30-second leeway, so the token still
             // passes.
             return signingKey().Sign(
                 with(claims(), QStringLiteral("exp"), static_cast<double>(kNow - 10)));
         },
         Jwt::Check::Valid, ""},
        {"no exp",
         [] {
             // A token with no exp is refused as expired; it is not treated as never expiring.
             QJsonObject c = claims();
             c.remove(QStringLiteral("exp"));
             return signingKey().Sign(c);
         },
         Jwt::Check::Invalid, "expired"},
        {"subject not a character",
         [] {
             return signingKey().Sign(
                 with(claims(), QStringLiteral("sub"), QStringLiteral("CORPORATION:EVE:98000001")));
         },
         Jwt::Check::Invalid, "no character"},
        {"alg none",
         [] {
             // Header alg "none" with an empty signature segment after the last dot. Parse still
             // accepts the shape; Validate must refuse it at the algorithm check.
             return JwtSegment(QJsonObject{{QStringLiteral("alg"), QStringLiteral("none")},
                                           {QStringLiteral("kid"), signingKey().keyID()}}) +
                    '.' + JwtSegment(claims()) + '.';
         },
         Jwt::Check::Invalid, "not RS256"},
        {"HS256 keyed with the public modulus",
         [] {
             // Header says HS256, and the MAC is keyed with the modulus text exactly as the JWK
             // publishes it. If the header were allowed to choose the algorithm, this MAC would
             // verify. The case expects a refusal for "not RS256".
             const QByteArray signedText =
                 JwtSegment(QJsonObject{{QStringLiteral("alg"), QStringLiteral("HS256")},
                                        {QStringLiteral("kid"), signingKey().keyID()}}) +
                 '.' + JwtSegment(claims());
             const QByteArray secret =
                 signingKey().Jwk().value(QStringLiteral("n")).toString().toLatin1();
             return signedText + '.' +
                    Jwt::Base64Url(QMessageAuthenticationCode::hash(signedText, secret,
                                                                    QCryptographicHash::Sha256));
         },
         Jwt::Check::Invalid, "not RS256"},
        {"key name the service does not hold",
         [] {
             // Signed by the real key but under a kid missing from the set. This gives the
             // separate UnknownKey result, and the error names the missing kid.
             return signingKey().SignWithHeader(
                 QJsonObject{{QStringLiteral("alg"), QStringLiteral("RS256")},
                             {QStringLiteral("kid"), QStringLiteral("JWT-Signature-Key-2")}},
                 claims());
         },
         Jwt::Check::UnknownKey, "JWT-Signature-Key-2"},
    };
    // Every case must parse, so each refusal in the table comes from Validate, not from Parse.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Jwt token;
        QString error;
        ASSERT_TRUE(Jwt::Parse(c.token(), &token, &error)) << error.toStdString();
        // Made afresh on each pass. The 0 check below therefore shows that a refused token wrote
        // no character into it.
        JwtClaims read;
        // Issuer taken from the case (the metadata's), this client, the fixed now, and 30 as the
        // leeway.
        const JwtRules rules{c.issuer, kClient, kNow, 30};
        EXPECT_EQ(token.Validate(jwks(), rules, &read, &error), c.expected);
        if (c.expected == Jwt::Check::Valid) {
            EXPECT_EQ(read.characterID, kCharacter);
        } else {
            EXPECT_TRUE(error.contains(QLatin1String(c.errorHolds))) << error.toStdString();
            EXPECT_EQ(read.characterID, 0);
        }
    }
}

TEST(JwtValidationTest, ReadsTheIdentityAndEitherFormOfScopes) {
    Jwt token;
    QString error;
    JwtClaims read;
    const JwtRules rules{kIssuer, kClient, kNow, 30};
    // Default claims carry scp as an array of two scopes.
    ASSERT_TRUE(Jwt::Parse(signingKey().Sign(claims()), &token, &error));
    ASSERT_EQ(token.Validate(jwks(), rules, &read, &error), Jwt::Check::Valid);
    EXPECT_EQ(read.name, QStringLiteral("Ann Trader"));
    EXPECT_EQ(read.owner, QStringLiteral("8PmzCeTKb4VFUDrHLc/AeZXDSWM="));
    EXPECT_EQ(read.expires, kNow + 1199);
    EXPECT_EQ(read.scopes, (QStringList{QStringLiteral("esi-wallet.read_character_wallet.v1"),
                                        QStringLiteral("esi-assets.read_assets.v1")}));

    // The same claim as a single string must come back as a one-element list.
    const QJsonObject single =
        with(claims(), QStringLiteral("scp"), QStringLiteral("esi-assets.read_assets.v1"));
    ASSERT_TRUE(Jwt::Parse(signingKey().Sign(single), &token, &error));
    // read still holds the first token's scopes. The equality below shows they are replaced, not
    // appended to.
    ASSERT_EQ(token.Validate(jwks(), rules, &read, &error), Jwt::Check::Valid);
    EXPECT_EQ(read.scopes, QStringList{QStringLiteral("esi-assets.read_assets.v1")});
}

TEST(JwtValidationTest, RefusesWhatIsNotASignedToken) {
    const QByteArray valid = signingKey().Sign(claims());
    // Four shapes that Parse must refuse: no dots, two segments, four segments, and a header of
    // characters outside base64url in front of real claims and signature segments.
    for (const QByteArray& text :
         {QByteArray("opaque-refresh-token"), QByteArray("a.b"), valid + ".extra",
          QByteArray("!!!.") + valid.split('.')[1] + '.' + valid.split('.')[2]}) {
        Jwt token;
        QString error;
        EXPECT_FALSE(Jwt::Parse(text, &token, &error)) << text.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}
