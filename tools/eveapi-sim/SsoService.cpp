/*
 * Simulates the EVE SSO endpoints an OAuth desktop client talks to. answer() routes a request by
 * path and method to one handler. authorize() stores a short-lived code with its PKCE challenge in
 * m_codes and redirects to the loopback callback. token() spends that code, or rotates a refresh
 * token, then issues a new refresh token held in m_refreshTokens and a signed JWT access token
 * from accessToken(). checkBearer() later accepts that JWT on its signature and claims alone. Each
 * change to m_refreshTokens goes through saveState(), which rewrites the state file only after
 * keepStateIn() has set a path.
 */
#include "SsoService.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QUrl>
#include <algorithm>

#include "EsiHttp.h"
#include "FormParams.h"
#include "SsoState.h"

namespace eveapisim {

namespace {

// Paths are matched case-insensitively by Same(), both in Handles() and in answer()'s dispatch.
constexpr char kAuthorizePath[] = "/v2/oauth/authorize";
constexpr char kTokenPath[] = "/v2/oauth/token";
constexpr char kRevokePath[] = "/v2/oauth/revoke";
constexpr char kJwksPath[] = "/oauth/jwks";
constexpr char kMetadataPath[] = "/.well-known/oauth-authorization-server";
// checkBearer() strips exactly this prefix from `sub` to recover the character ID.
constexpr char kSubjectPrefix[] = "CHARACTER:EVE:";

// Fills bytes/4 32-bit words, so only the first multiple of 4 bytes is random; callers pass 16 and
// 24, which fill every byte.
QByteArray RandomToken(int bytes) {
    QByteArray raw(bytes, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    return Base64Url(raw);
}

// A whole-string comparison ignoring case: "/V2/OAuth/Token" matches kTokenPath, but
// "/v2/oauth/token/" does not.
bool Same(QStringView path, const char* known) {
    return path.compare(QLatin1String(known), Qt::CaseInsensitive) == 0;
}

// Loopback callbacks on any port, as a desktop application registers them.
bool AcceptedRedirect(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("http") &&
           (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost")) &&
           url.port() > 0 && url.path() == QLatin1String("/callback") && !url.hasQuery() &&
           !url.hasFragment() && url.userInfo().isEmpty();
}

// Deterministic for a seed and character, so every token for one character in one world carries
// the same `owner`, also after a restart with the same seed.
QString OwnerHash(quint64 seed, int characterID) {
    const QByteArray digest = QCryptographicHash::hash(
        "owner:" + QByteArray::number(seed) + ':' + QByteArray::number(characterID),
        QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toBase64());
}

// Splits on single spaces and drops the empty pieces, so "a  b " gives ["a", "b"] and an empty or
// missing scope gives an empty list.
QStringList Scopes(const QString& text) {
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

}  // namespace

// Pending codes and access tokens already issued are untouched; checkBearer() never consults
// m_refreshTokens, so those access tokens hold until their `exp`.
void SsoService::revokeRefreshTokens() {
    m_refreshTokens.clear();
    saveState();
}

// Three outcomes: a readable file replaces the signing key and the refresh tokens; a missing file
// keeps the current ones and creates the file; any other read failure returns false and leaves
// m_statePath unset.
bool SsoService::keepStateIn(const QString& path, QString* error) {
    SsoState state;
    bool missing = false;
    if (ReadSsoState(path, &state, &missing, error)) {
        if (!m_signer.setPrivateKeyPem(state.signingKeyPem)) {
            *error = QStringLiteral("%1 holds no RSA private key").arg(path);
            return false;
        }
        // Tokens issued in memory before this call are dropped; only the file's tokens remain.
        // Authorization codes are never stored, so m_codes is left as it is.
        m_refreshTokens.clear();
        for (auto it = state.refreshTokens.constBegin(); it != state.refreshTokens.constEnd();
             ++it) {
            Grant grant;
            grant.characterID = it->characterID;
            grant.clientId = it->clientId;
            grant.scopes = it->scopes;
            m_refreshTokens.insert(it.key(), grant);
        }
    } else if (!missing) {
        return false;
    }
    // Set before writeState(), which writes to m_statePath.
    m_statePath = path;
    // a new file gets the key (and the tokens issued so far) at once
    if (missing && !writeState(error)) {
        // Cleared so that later saveState() calls do nothing instead of retrying an unwritable
        // path.
        m_statePath.clear();
        return false;
    }
    return true;
}

// Persists the signing key and the refresh tokens only; pending authorization codes do not survive
// a restart.
bool SsoService::writeState(QString* error) {
    SsoState state;
    state.signingKeyPem = m_signer.privateKeyPem();
    // Refuses to write a file without a key, which keepStateIn() could not load later.
    if (state.signingKeyPem.isEmpty()) {
        *error = QStringLiteral("no signing key could be made");
        return false;
    }
    for (auto it = m_refreshTokens.constBegin(); it != m_refreshTokens.constEnd(); ++it) {
        state.refreshTokens.insert(it.key(), {it->characterID, it->clientId, it->scopes});
    }
    return WriteSsoState(m_statePath, state, error);
}

// A no-op until keepStateIn() succeeds; a write failure is only logged, and the in-memory tokens
// stay as they are.
void SsoService::saveState() {
    QString error;
    if (!m_statePath.isEmpty() && !writeState(&error)) {
        // the process goes on; only a later simulator misses these tokens
        qWarning("eveapi-sim: the EVE SSO state is not kept: %s", qPrintable(error));
    }
}

// Looks at the path only; a known path with the wrong method still reaches answer(), which replies
// 405.
bool SsoService::Handles(QStringView path) {
    return Same(path, kAuthorizePath) || Same(path, kTokenPath) || Same(path, kRevokePath) ||
           Same(path, kJwksPath) || Same(path, kMetadataPath);
}

// The header is added before dispatch, so every reply, errors and the 302 included, carries it.
// The method comparison is exact, so "get" falls through to 405.
void SsoService::answer(const World& world, const HttpRequest& request, QStringView path,
                        qint64 now, const QString& baseUrl, const Fault* fault, HttpResponse* out) {
    out->headers.append({QByteArray("Cache-Control"), QByteArray("no-store")});
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    if (Same(path, kAuthorizePath) && get) {
        authorize(world, request, now, out);
    } else if (Same(path, kTokenPath) && post) {
        token(world, request, now, baseUrl, fault, out);
    } else if (Same(path, kRevokePath) && post) {
        revoke(request, out);
    } else if (Same(path, kJwksPath) && get) {
        jwks(out);
    } else if (Same(path, kMetadataPath) && get) {
        metadata(baseUrl, out);
    } else {
        SetJsonError(out, 405, QStringLiteral("Method not allowed"));
    }
}

// Checks run in order: client, redirect, then response_type and PKCE. Each failure answers 400
// directly and never redirects to the client.
void SsoService::authorize(const World& world, const HttpRequest& request, qint64 now,
                           HttpResponse* out) {
    const FormParams params = ParseForm(request.query);
    const QString redirect = FormValue(params, u"redirect_uri");
    if (FormValue(params, u"client_id") != m_clientId) {
        SetOAuthError(out, 400, QStringLiteral("invalid_client"),
                      QStringLiteral("Client could not be found."));
        return;
    }
    if (!AcceptedRedirect(redirect)) {
        SetOAuthError(out, 400, QStringLiteral("invalid_request"),
                      QStringLiteral("The redirect URL does not match any of the configured "
                                     "values for this client."));
        return;
    }
    const QString challenge = FormValue(params, u"code_challenge");
    if (FormValue(params, u"response_type") != QLatin1String("code") || challenge.isEmpty() ||
        FormValue(params, u"code_challenge_method") != QLatin1String("S256")) {
        SetOAuthError(out, 400, QStringLiteral("invalid_request"),
                      QStringLiteral("response_type=code with an S256 code_challenge is "
                                     "required."));
        return;
    }
    Grant grant;
    const QList<SimCharacter>& characters = world.characters();
    // Without a configured character the world's first is used, and 0 when the world has none.
    grant.characterID = m_characterID != 0     ? m_characterID
                        : characters.isEmpty() ? 0
                                               : characters.first().characterID;
    // Clamped to the world size: a count of 5 with 3 characters considers the first 3; this choice
    // replaces the one made above.
    const qsizetype inTurn = std::min<qsizetype>(m_charactersInTurn, characters.size());
    if (inTurn > 0) {
        grant.characterID = nextWithoutLogin(characters.first(inTurn));
    }
    grant.clientId = m_clientId;
    grant.scopes = Scopes(FormValue(params, u"scope"));
    grant.redirectUri = redirect;
    grant.challenge = challenge.toLatin1();
    // The code is accepted until now + 300 inclusive; token() refuses it only once expires < now.
    grant.expires = now + kCodeLifetime;
    const QByteArray code = RandomToken(16);
    m_codes.insert(code, grant);

    // the redirect has no query of its own (checked above)
    const QByteArray location = redirect.toUtf8() + "?code=" + code +
                                "&state=" + QUrl::toPercentEncoding(FormValue(params, u"state"));
    // A redirect has no JSON body, so the content type is removed.
    out->status = 302;
    out->contentType.clear();
    out->headers.append({"Location", location});
}

// Collects characters holding a refresh token for any client. Example: characters [1,2,3] with a
// token for 1 give 2; with tokens for all three the first, 1, is returned. Needs a non-empty list,
// which authorize() ensures with inTurn > 0.
int SsoService::nextWithoutLogin(const QList<SimCharacter>& characters) const {
    QSet<int> loggedIn;
    for (const Grant& grant : m_refreshTokens) {
        loggedIn.insert(grant.characterID);
    }
    for (const SimCharacter& character : characters) {
        if (!loggedIn.contains(character.characterID)) {
            return character.characterID;
        }
    }
    return characters.first().characterID;
}

// Which wording a refused refresh gets is chosen by setRevokedAnswer(); both are 400.
void SsoService::refusedRefreshToken(HttpResponse* out) const {
    if (m_revokedAnswer == RevokedAnswer::InvalidToken) {
        SetOAuthError(out, 400, QStringLiteral("invalid_token"),
                      QStringLiteral("The refresh token is expired."));
    } else {
        SetOAuthError(out, 400, QStringLiteral("invalid_grant"),
                      QStringLiteral("Invalid refresh token. Token missing/expired."));
    }
}

// Order: request shape, injected faults, client, then grant type. The faults answer before the
// body is read, so an injected failure spends neither a code nor a refresh token.
void SsoService::token(const World& world, const HttpRequest& request, qint64 now,
                       const QString& baseUrl, const Fault* fault, HttpResponse* out) {
    // v2 reads a form body only: JSON bodies and query strings are refused
    const QByteArray type = request.header("Content-Type").toLower();
    // Lower-cased first and matched by prefix, so "Application/X-WWW-Form-Urlencoded;
    // charset=UTF-8" is accepted.
    if (!type.startsWith("application/x-www-form-urlencoded") || !request.query.isEmpty()) {
        SetOAuthError(out, 400, QStringLiteral("invalid_request"),
                      QStringLiteral("The request must be a form (application/"
                                     "x-www-form-urlencoded) with no query string."));
        return;
    }
    if (fault != nullptr && fault->kind == Fault::Kind::InvalidGrant) {
        SetOAuthError(out, 400, QStringLiteral("invalid_grant"),
                      QStringLiteral("Invalid refresh token. Token missing/expired."));
        return;
    }
    if (fault != nullptr && fault->kind == Fault::Kind::InvalidToken) {
        SetOAuthError(out, 400, QStringLiteral("invalid_token"),
                      QStringLiteral("The refresh token is expired."));
        return;
    }
    const FormParams params = ParseForm(request.body);
    // A wrong client is 401 here, unlike authorize(), which answers 400.
    if (FormValue(params, u"client_id") != m_clientId) {
        SetOAuthError(out, 401, QStringLiteral("invalid_client"), QStringLiteral("Unknown client"));
        return;
    }
    const QString grantType = FormValue(params, u"grant_type");
    Grant grant;
    if (grantType == QLatin1String("authorization_code")) {
        // a code is spent by its first use, whether that use succeeds or not
        const auto it = m_codes.constFind(FormValue(params, u"code").toLatin1());
        const bool known = it != m_codes.constEnd();
        if (known) {
            grant = *it;
            m_codes.erase(it);
        }
        const QByteArray verifier = FormValue(params, u"code_verifier").toLatin1();
        const QByteArray challenge =
            Base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
        // The clientId check compares the code's stored client with the current one, so codes
        // issued before setClientId() changed it are refused.
        if (!known || grant.expires < now || grant.clientId != m_clientId) {
            SetOAuthError(out, 400, QStringLiteral("invalid_grant"),
                          QStringLiteral("Authorization code is invalid or expired."));
            return;
        }
        // The challenge is the base64url SHA-256 of the verifier, compared with what authorize()
        // stored; a mismatch has already erased the code, so a retry with the right verifier fails
        // as unknown.
        if (verifier.isEmpty() || challenge != grant.challenge) {
            SetOAuthError(out, 400, QStringLiteral("invalid_grant"),
                          QStringLiteral("The code verifier does not match the challenge."));
            return;
        }
    } else if (grantType == QLatin1String("refresh_token")) {
        const auto it = m_refreshTokens.constFind(FormValue(params, u"refresh_token").toLatin1());
        // A token of another client is refused but not erased, so its owner can still use it.
        if (it == m_refreshTokens.constEnd() || it->clientId != m_clientId) {
            refusedRefreshToken(out);
            return;
        }
        grant = *it;
        // Erased before the scope check, so an invalid_scope answer also spends the token;
        // saveState() below records that.
        m_refreshTokens.erase(it);  // rotation: the old token is spent
        // No scope keeps the grant's scopes. Any scope outside the grant is refused. A narrower
        // list becomes the new token's grant, so later refreshes cannot widen it back.
        const QStringList narrower = Scopes(FormValue(params, u"scope"));
        if (!narrower.isEmpty()) {
            for (const QString& scope : narrower) {
                if (!grant.scopes.contains(scope)) {
                    saveState();
                    SetOAuthError(out, 400, QStringLiteral("invalid_scope"),
                                  QStringLiteral("The requested scope exceeds the grant."));
                    return;
                }
            }
            grant.scopes = narrower;
        }
    } else {
        SetOAuthError(out, 400, QStringLiteral("unsupported_grant_type"),
                      QStringLiteral("Unknown grant type."));
        return;
    }
    // Only the code-specific fields are cleared; `expires` is kept in memory but never written to
    // the state file.
    grant.redirectUri.clear();
    grant.challenge.clear();
    // The new refresh token is stored and saved before the access token is made, so the state file
    // already holds it when the reply goes out.
    const QByteArray refresh = RandomToken(24);
    m_refreshTokens.insert(refresh, grant);
    saveState();
    const QByteArray access = accessToken(world, grant, now, baseUrl, fault);
    SetJson(out, 200,
            QJsonObject{{QStringLiteral("access_token"), QString::fromLatin1(access)},
                        {QStringLiteral("expires_in"), m_tokenLifetime},
                        {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                        {QStringLiteral("refresh_token"), QString::fromLatin1(refresh)}});
}

// Builds the claims and signs them with m_signer; the header and the `kid` claim both name
// kSignatureKeyId, the key jwks() publishes.
QByteArray SsoService::accessToken(const World& world, const Grant& grant, qint64 now,
                                   const QString& baseUrl, const Fault* fault) {
    int characterID = grant.characterID;
    // Example: world characters [10, 20, 30] and a grant for 30 give a token for 10; a character
    // not in the world stays unchanged. Only this token changes; the stored refresh grant keeps
    // its character.
    if (fault != nullptr && fault->kind == Fault::Kind::OtherCharacter) {
        // the next character of the world (the first after the last)
        const QList<SimCharacter>& all = world.characters();
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all.at(i).characterID == characterID) {
                characterID = all.at((i + 1) % all.size()).characterID;
                break;
            }
        }
    }
    // May be null when the character is not in the world; `name` then becomes an empty string.
    const SimCharacter* character = world.character(characterID);
    QString issuer = baseUrl;
    if (m_issuerForm == IssuerForm::Host) {
        issuer = QUrl(baseUrl).authority();
    }
    QJsonValue scp;
    // One scope is written as a plain string, otherwise as an array (empty for no scopes);
    // checkBearer() reads both forms.
    if (grant.scopes.size() == 1) {
        scp = grant.scopes.first();
    } else {
        scp = QJsonArray::fromStringList(grant.scopes);
    }
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("RS256")},
                             {QStringLiteral("kid"), QLatin1String(kSignatureKeyId)},
                             {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QJsonObject claims{
        {QStringLiteral("scp"), scp},
        {QStringLiteral("jti"), QString::fromLatin1(RandomToken(16))},
        {QStringLiteral("kid"), QLatin1String(kSignatureKeyId)},
        {QStringLiteral("sub"), QLatin1String(kSubjectPrefix) + QString::number(characterID)},
        {QStringLiteral("azp"), grant.clientId},
        {QStringLiteral("tenant"), QStringLiteral("tranquility")},
        {QStringLiteral("tier"), QStringLiteral("live")},
        {QStringLiteral("region"), QStringLiteral("world")},
        {QStringLiteral("aud"), QJsonArray{grant.clientId, QStringLiteral("EVE Online")}},
        {QStringLiteral("name"), character != nullptr ? character->name : QString()},
        {QStringLiteral("owner"), OwnerHash(world.config().seed, characterID)},
        {QStringLiteral("exp"), now + m_tokenLifetime},
        {QStringLiteral("iat"), now},
        {QStringLiteral("iss"), issuer},
    };
    QByteArray jwt = m_signer.sign(header, claims);
    // An empty result from the signer is returned unchanged.
    if (fault != nullptr && fault->kind == Fault::Kind::BadSignature && !jwt.isEmpty()) {
        // change one character in the middle of the signature: still base64url, no longer valid
        const qsizetype at = jwt.lastIndexOf('.') + 10;
        // 'A' becomes 'B' and any other character becomes 'A', so the character always changes.
        jwt[at] = jwt.at(at) == 'A' ? 'B' : 'A';
    }
    return jwt;
}

// Reads the form body without the content-type rules of token(). A token is removed only when the
// form's client_id matches its grant; otherwise nothing changes.
void SsoService::revoke(const HttpRequest& request, HttpResponse* out) {
    const FormParams params = ParseForm(request.body);
    const QByteArray token = FormValue(params, u"token").toLatin1();
    const auto it = m_refreshTokens.find(token);
    if (it != m_refreshTokens.end() && it->clientId == FormValue(params, u"client_id")) {
        m_refreshTokens.erase(it);
        saveState();
    }
    out->status = 200;  // known or not, as the real service answers
    out->contentType.clear();
    out->body.clear();
}

// Static apart from baseUrl; endpoints are baseUrl followed by the same paths answer() routes.
void SsoService::metadata(const QString& baseUrl, HttpResponse* out) const {
    const QJsonArray authMethods{QStringLiteral("client_secret_basic"),
                                 QStringLiteral("client_secret_post"),
                                 QStringLiteral("client_secret_jwt")};
    SetJson(out, 200,
            QJsonObject{
                {QStringLiteral("issuer"), baseUrl},
                {QStringLiteral("authorization_endpoint"), baseUrl + QLatin1String(kAuthorizePath)},
                {QStringLiteral("token_endpoint"), baseUrl + QLatin1String(kTokenPath)},
                {QStringLiteral("response_types_supported"),
                 QJsonArray{QStringLiteral("code"), QStringLiteral("token")}},
                {QStringLiteral("jwks_uri"), baseUrl + QLatin1String(kJwksPath)},
                {QStringLiteral("revocation_endpoint"), baseUrl + QLatin1String(kRevokePath)},
                {QStringLiteral("revocation_endpoint_auth_methods_supported"), authMethods},
                {QStringLiteral("token_endpoint_auth_methods_supported"), authMethods},
                {QStringLiteral("token_endpoint_auth_signing_alg_values_supported"),
                 QJsonArray{QStringLiteral("HS256")}},
                {QStringLiteral("code_challenge_methods_supported"),
                 QJsonArray{QStringLiteral("S256")}},
            });
}

// The RSA entry comes from the current signer, so it changes when keepStateIn() loads another key.
// checkBearer() verifies with m_signer directly and never reads this set.
void SsoService::jwks(HttpResponse* out) {
    // the real set also lists a key of another kind, which a client must pass over
    const QJsonObject other{
        {QStringLiteral("kty"), QStringLiteral("EC")},
        {QStringLiteral("alg"), QStringLiteral("ES256")},
        {QStringLiteral("kid"), QStringLiteral("8878a23f-b40e-4e1d-9a2f-13a53d6bd4ed")},
        {QStringLiteral("use"), QStringLiteral("sig")},
        {QStringLiteral("crv"), QStringLiteral("P-256")},
        {QStringLiteral("x"), QStringLiteral("d1nVYyyUbgGzzT-YdXGfLKPDqQq1dfbTeHdmpJXNtkI")},
        {QStringLiteral("y"), QStringLiteral("Nf7GFE0NN5aiHOchFG0W-PdDOsbTBzLtEDEtVRC5pIQ")},
    };
    SetJson(out, 200,
            QJsonObject{{QStringLiteral("keys"),
                         QJsonArray{m_signer.publicJwk(QLatin1String(kSignatureKeyId)), other}},
                        {QStringLiteral("SkipUnresolvedJsonWebKeys"), true}});
}

int SsoService::checkBearer(QByteArrayView authorization, qint64 now, SsoBearer* bearer,
                            QString* error) const {
    // Case-sensitive with exactly one space; "bearer x" is refused.
    if (!authorization.startsWith("Bearer ")) {
        *error = QStringLiteral("Authorization header missing or not a Bearer token");
        return 401;
    }
    QJsonObject header;
    QJsonObject claims;
    // 7 is the length of "Bearer "; the surrounding whitespace is trimmed from the token.
    if (!m_signer.verify(authorization.sliced(7).trimmed(), &header, &claims)) {
        *error = QStringLiteral("Invalid token: the signature does not verify");
        return 401;
    }
    // A missing `exp` reads as 0 and so counts as expired.
    if (claims.value(QLatin1String("exp")).toInteger() <= now) {
        *error = QStringLiteral("Token is expired");
        return 401;
    }
    const QString subject = claims.value(QLatin1String("sub")).toString();
    if (!subject.startsWith(QLatin1String(kSubjectPrefix))) {
        *error = QStringLiteral("Invalid token subject");
        return 401;
    }
    // sizeof counts the terminating NUL, hence - 1: "CHARACTER:EVE:90000001" gives 90000001, and a
    // non-numeric rest gives 0.
    bearer->characterID = subject.mid(int(sizeof(kSubjectPrefix)) - 1).toInt();
    bearer->clientId = claims.value(QLatin1String("azp")).toString();
    const QJsonValue scp = claims.value(QLatin1String("scp"));
    // Cleared so that a reused bearer does not keep the scopes of an earlier check.
    bearer->scopes.clear();
    if (scp.isString()) {
        bearer->scopes << scp.toString();
    }
    // A string `scp` yields an empty array here, so it is not counted twice.
    for (const QJsonValue& scope : scp.toArray()) {
        bearer->scopes << scope.toString();
    }
    return 0;
}

}  // namespace eveapisim
