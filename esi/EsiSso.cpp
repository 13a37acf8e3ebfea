/*
 * Talks to EVE SSO for logins over OAuth with PKCE. It builds the login address, trades an
 * authorization code or refresh tokens for tokens, revokes a refresh token and checks access
 * tokens against the service's keys. Every request goes through exchange, which keeps up to a
 * given number open across one or more network managers, waits in short slices so a stop is seen,
 * and turns each reply into an Answer. Metadata and key sets are cached process-wide by address.
 * Tokens, codes and verifiers go to RegisterSecret as they appear, and log lines pass through
 * MaskSecrets.
 */
#include "esi/EsiSso.h"

#include <openssl/rand.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <iterator>

#include "api/modNetwork.h"
#include "app/Clock.h"
#include "app/Secrets.h"
#include "app/UiPump.h"
#include "app/cAppLog.h"
#include "app/modGlobal.h"

namespace {

// How often a wait looks at the stop request.
constexpr int kWaitSliceMs = 50;
// A request of EVE SSO that has not finished by then has failed.
constexpr int kRequestTimeoutMs = 60000;
// Connections Qt opens to one host through one manager.
constexpr std::size_t kConnectionsPerManager = 6;
// The exp of a token may lie this far behind our clock (clocks differ a little).
constexpr qint64 kLeewaySeconds = 30;

const QString kMetadataPath = QStringLiteral("/.well-known/oauth-authorization-server");

// What this process read of each service: metadata by SSO address, keys by JWKS address.
QHash<QString, EsiSsoMetadata>& metadataCache() {
    // Function-local static, created on first use and shared by every EsiSso in the process;
    // entries stay until ForgetCachedMetadata.
    static QHash<QString, EsiSsoMetadata> cache;
    return cache;
}
QHash<QString, QJsonObject>& keyCache() {
    static QHash<QString, QJsonObject> cache;
    return cache;
}

// Trims and drops every trailing slash, so "base/" and "base//" give the same cache key and URL as
// "base".
QString trimmedBase(const QString& address) {
    QString base = address.trimmed();
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    return base;
}

// toPercentEncoding escapes everything but letters, digits and - . _ ~, so a '&', '=' or '+'
// inside a token cannot split or alter the form.
QByteArray formValue(const QString& value) {
    return QUrl::toPercentEncoding(value);
}

// Pairs go out in the given order, joined by '&', with names as written and values encoded: {{"a",
// "x y"}, {"b", "1"}} gives "a=x%20y&b=1".
QByteArray formBody(std::initializer_list<std::pair<const char*, QString>> fields) {
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty()) {
            body += '&';
        }
        body += name;
        body += '=';
        body += formValue(value);
    }
    return body;
}

void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

}  // namespace

// One request in flight: `index` places its Answer, `manager` counts load per manager, and erasing
// an Open deletes its reply through the unique_ptr.
struct EsiSso::Open {
    std::size_t index = 0;    // of the request
    std::size_t manager = 0;  // the one it went through
    std::unique_ptr<QNetworkReply> reply;
    QDeadlineTimer deadline;
};

struct EsiSso::Answer {
    int status = 0;  // 0: no HTTP answer
    QByteArray body;
    QString failure;   // why there is no answer
    bool sent = true;  // false: a stop came before the request went out

    // A body that is not a JSON object yields an empty object, so every field read from it is
    // empty.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// 32 random bytes from OpenSSL, base64url-encoded, form the verifier. If RAND_bytes fails, a
// default EsiPkce is returned and no secret is registered.
EsiPkce EsiPkce::Generate() {
    QByteArray random(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), 32) != 1) {
        return {};
    }
    EsiPkce pkce;
    pkce.verifier = QString::fromLatin1(Jwt::Base64Url(random));
    pkce.challenge = ChallengeOf(pkce.verifier);
    RegisterSecret(pkce.verifier);
    return pkce;
}

// SHA-256 of the verifier's Latin-1 bytes, base64url-encoded. AuthorizeUrl sends this with method
// S256, and ExchangeCode later sends the verifier itself.
QString EsiPkce::ChallengeOf(const QString& verifier) {
    return QString::fromLatin1(
        Jwt::Base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)));
}

// Without a given manager, one is created and owned by m_ownManager. m_manager points to whichever
// is used and is always first in managersFor.
EsiSso::EsiSso(EsiSettings settings, QNetworkAccessManager* manager)
    : m_settings(std::move(settings)), m_manager(manager) {
    if (!m_manager) {
        m_ownManager = std::make_unique<QNetworkAccessManager>();
        m_manager = m_ownManager.get();
    }
}

EsiSso::~EsiSso() = default;

// Empty text means a client id is set. A ClientID of only spaces counts as missing, matching the
// trimmed id sent in requests.
QString EsiSso::MissingClientMessage(const EsiSettings& settings) {
    if (!settings.clientID.trimmed().isEmpty()) {
        return {};
    }
    return QStringLiteral(
               "No EVE SSO application is configured: register an application at "
               "https://developers.eveonline.com with the callback %1 and set ClientID in [%2].")
        .arg(settings.redirectUri(), QString::fromLatin1(EsiSettings::kSection));
}

void EsiSso::ForgetCachedMetadata() {
    metadataCache().clear();
    keyCache().clear();
}

void EsiSso::log(const QString& text) const {
    if (AppLog) {
        AppLog->WriteLog(cAppLog::XMLError, MaskSecrets(text));
    }
}

// A null formBody sends a GET, otherwise a form POST. NoLessSafeRedirectPolicy follows no redirect
// from https to http. The caller owns the returned reply.
QNetworkReply* EsiSso::start(QNetworkAccessManager& manager, const QString& url,
                             const QByteArray* formBody) const {
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent", m_settings.userAgent().toUtf8());
    request.setRawHeader("Accept", "application/json");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!formBody) {
        return manager.get(request);
    }
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    return manager.post(request, *formBody);
}

// Called when the reply has finished or its deadline has passed. An unfinished reply is aborted,
// and its failure tells a stop from a timeout by RunState.
EsiSso::Answer EsiSso::finish(QNetworkReply& reply) {
    Answer answer;
    if (!reply.isFinished()) {
        reply.abort();
        answer.failure = RunState.stopRequested() ? QStringLiteral("stopped")
                                                  : QStringLiteral("no answer in time");
        return answer;
    }
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status attribute means no HTTP answer arrived, so status stays 0 and the reply's error
    // text is kept. Any HTTP status, error codes included, keeps the body.
    if (!status.isValid()) {
        answer.failure = reply.errorString();
        return answer;
    }
    answer.status = status.toInt();
    answer.body = reply.readAll();
    return answer;
}

// One manager per kConnectionsPerManager requests in flight, rounded up: 6 gives 1, 7 gives 2, 13
// gives 3. Extra managers are made once and kept, and each call sets the configured proxy on all
// managers in use.
std::vector<QNetworkAccessManager*> EsiSso::managersFor(std::size_t inFlight) {
    const std::size_t count = (inFlight + kConnectionsPerManager - 1) / kConnectionsPerManager;
    while (m_moreManagers.size() + 1 < count) {
        m_moreManagers.push_back(std::make_unique<QNetworkAccessManager>());
    }
    std::vector<QNetworkAccessManager*> managers{m_manager};
    for (std::size_t more = 0; more + 1 < count; ++more) {
        managers.push_back(m_moreManagers[more].get());
    }
    for (QNetworkAccessManager* manager : managers) {
        manager->setProxy(modNetwork::ConfiguredProxy());
    }
    return managers;
}

std::vector<EsiSso::Answer> EsiSso::exchange(const QString& url,
                                             const std::vector<const QByteArray*>& bodies,
                                             int inFlight) {
    // An inFlight below 1 is taken as 1.
    const std::size_t most = static_cast<std::size_t>(std::max(inFlight, 1));
    const std::vector<QNetworkAccessManager*> managers = managersFor(most);
    std::vector<Answer> answers(bodies.size());
    std::vector<Open> open;
    std::size_t next = 0;
    // Starts requests in body order while fewer than `most` are open. Each deadline counts from
    // the moment its request is sent.
    const auto fill = [&] {
        while (next < bodies.size() && open.size() < most) {
            // Through the manager with the fewest requests open.
            std::vector<std::size_t> load(managers.size(), 0);
            for (const Open& request : open) {
                ++load[request.manager];
            }
            // min_element returns the first of the lowest loads, so ties go to the lower index:
            // loads {6, 5} pick manager 1, and {3, 3} pick manager 0.
            const auto manager = static_cast<std::size_t>(
                std::distance(load.begin(), std::min_element(load.begin(), load.end())));
            open.push_back(
                Open{next, manager,
                     std::unique_ptr<QNetworkReply>(start(*managers[manager], url, bodies[next])),
                     QDeadlineTimer(kRequestTimeoutMs)});
            ++next;
        }
    };
    fill();
    // Each pass collects finished or expired replies, leaves on a stop request, starts waiting
    // bodies in the freed places, then waits one slice.
    while (!open.empty()) {
        for (auto request = open.begin(); request != open.end();) {
            if (request->reply->isFinished() || request->deadline.hasExpired()) {
                answers[request->index] = finish(*request->reply);
                request = open.erase(request);
            } else {
                ++request;
            }
        }
        if (RunState.stopRequested()) {
            break;
        }
        fill();
        if (open.empty()) {
            break;
        }
        // A fresh loop per pass quits on the first finished reply or after kWaitSliceMs, so a stop
        // or an expired deadline is seen within about one slice. Its connections end with it.
        QEventLoop loop;
        for (const Open& request : open) {
            QObject::connect(request.reply.get(), &QNetworkReply::finished, &loop,
                             &QEventLoop::quit);
        }
        QTimer::singleShot(kWaitSliceMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        DoEvents();
    }
    // A stop: what is open is dropped, what waits is never sent.
    for (Open& request : open) {
        answers[request.index] = finish(*request.reply);
    }
    // Bodies from `next` on were never started; sent false lets readTokens return without logging
    // them.
    for (std::size_t waiting = next; waiting < bodies.size(); ++waiting) {
        answers[waiting].failure = QStringLiteral("stopped");
        answers[waiting].sent = false;
    }
    return answers;
}

EsiSso::Answer EsiSso::send(const QString& url, const QByteArray* formBody) {
    return exchange(url, {formBody}, 1).front();
}

// A cached entry for the trimmed base answers without the network. A read is accepted only with
// status 200 and non-empty issuer, authorization, token and JWKS addresses; the revocation
// endpoint is checked later by Revoke. Failures are not cached, so the next call asks again.
bool EsiSso::LoadMetadata(EsiSsoMetadata* metadata, QString* error) {
    const QString base = trimmedBase(m_settings.ssoBaseURL);
    const auto cached = metadataCache().constFind(base);
    if (cached != metadataCache().constEnd()) {
        *metadata = *cached;
        return true;
    }
    const QString url = base + kMetadataPath;
    const Answer answer = send(url, nullptr);
    const QJsonObject json = answer.json();
    EsiSsoMetadata read;
    read.issuer = json.value(QStringLiteral("issuer")).toString();
    read.authorizationEndpoint = json.value(QStringLiteral("authorization_endpoint")).toString();
    read.tokenEndpoint = json.value(QStringLiteral("token_endpoint")).toString();
    read.revocationEndpoint = json.value(QStringLiteral("revocation_endpoint")).toString();
    read.jwksUri = json.value(QStringLiteral("jwks_uri")).toString();
    if (answer.status != 200 || read.issuer.isEmpty() || read.authorizationEndpoint.isEmpty() ||
        read.tokenEndpoint.isEmpty() || read.jwksUri.isEmpty()) {
        // Status 0 reports the transport failure; a 200 that lacks a field is reported as "HTTP
        // 200".
        const QString why =
            answer.status == 0 ? answer.failure : QStringLiteral("HTTP %1").arg(answer.status);
        const QString text =
            QStringLiteral("EVE SSO metadata unavailable at %1 (%2)").arg(url, why);
        setError(error, text);
        log(QStringLiteral("EsiSso: ") + text);
        return false;
    }
    metadataCache().insert(base, read);
    *metadata = read;
    return true;
}

// Needs a client id and the metadata; if either is missing, it returns an empty string with
// `error` set. Scopes become one space-separated value, and the method is always S256, matching
// ChallengeOf.
QString EsiSso::AuthorizeUrl(const QStringList& scopes, const QString& state,
                             const QString& codeChallenge, QString* error) {
    const QString missing = MissingClientMessage(m_settings);
    if (!missing.isEmpty()) {
        setError(error, missing);
        return {};
    }
    EsiSsoMetadata metadata;
    if (!LoadMetadata(&metadata, error)) {
        return {};
    }
    QUrl url(metadata.authorizationEndpoint);
    QUrlQuery query(url);
    const auto add = [&query](const QString& name, const QString& value) {
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add(QStringLiteral("response_type"), QStringLiteral("code"));
    add(QStringLiteral("client_id"), m_settings.clientID.trimmed());
    add(QStringLiteral("redirect_uri"), m_settings.redirectUri());
    add(QStringLiteral("scope"), scopes.join(u' '));
    add(QStringLiteral("state"), state);
    add(QStringLiteral("code_challenge"), codeChallenge);
    add(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

// Answers line up with formBodies by index. Empty input returns at once without reading metadata.
// A missing client id or a metadata failure gives every entry the same error and sends nothing.
std::vector<EsiSsoTokens> EsiSso::tokenRequests(const std::vector<QByteArray>& formBodies,
                                                const QString& what, int inFlight) {
    std::vector<EsiSsoTokens> tokens(formBodies.size());
    if (tokens.empty()) {
        return tokens;
    }
    const auto failEvery = [&tokens](const QString& why) {
        for (EsiSsoTokens& answer : tokens) {
            answer.error = why;
        }
        return tokens;
    };
    const QString missing = MissingClientMessage(m_settings);
    if (!missing.isEmpty()) {
        return failEvery(missing);
    }
    EsiSsoMetadata metadata;
    QString error;
    if (!LoadMetadata(&metadata, &error)) {
        return failEvery(error);
    }
    std::vector<const QByteArray*> bodies;
    for (const QByteArray& body : formBodies) {
        bodies.push_back(&body);
    }
    const std::vector<Answer> answers = exchange(metadata.tokenEndpoint, bodies, inFlight);
    for (std::size_t index = 0; index < answers.size(); ++index) {
        tokens[index] = readTokens(answers[index], what, metadata.tokenEndpoint);
    }
    return tokens;
}

EsiSsoTokens EsiSso::tokenRequest(const QByteArray& formBody, const QString& what) {
    return tokenRequests({formBody}, what, 1).front();
}

// Three cases: status 200, no HTTP answer (status 0), and any other status. Every failure is
// logged except a request that a stop kept from being sent.
EsiSsoTokens EsiSso::readTokens(const Answer& answer, const QString& what,
                                const QString& endpoint) {
    EsiSsoTokens tokens;
    const QJsonObject json = answer.json();
    if (answer.status == 200) {
        tokens.accessToken = json.value(QStringLiteral("access_token")).toString();
        tokens.refreshToken = json.value(QStringLiteral("refresh_token")).toString();
        // expires_in is read as a JSON number and truncated; a missing field gives 0.
        tokens.expiresIn = static_cast<qint64>(json.value(QStringLiteral("expires_in")).toDouble());
        RegisterSecret(tokens.accessToken);
        RegisterSecret(tokens.refreshToken);
        if (!tokens.accessToken.isEmpty()) {
            tokens.outcome = EsiSsoTokens::Outcome::Ok;
            return tokens;
        }
        tokens.error = QStringLiteral("EVE SSO answered the %1 without an access token").arg(what);
    } else if (answer.status == 0) {
        tokens.error =
            QStringLiteral("EVE SSO did not answer the %1 (%2)").arg(what, answer.failure);
        if (!answer.sent) {
            return tokens;  // nothing went out, nothing to log
        }
    } else {
        const QString code = json.value(QStringLiteral("error")).toString();
        const QString description = json.value(QStringLiteral("error_description")).toString();
        const QString reason =
            description.isEmpty() ? code : code + QStringLiteral(": ") + description;
        // A revoked or unknown token is answered with either name (400 as documented; any
        // client error with these names means the same); both end the login.
        if (answer.status >= 400 && answer.status < 500 &&
            (code == QStringLiteral("invalid_grant") || code == QStringLiteral("invalid_token"))) {
            tokens.outcome = EsiSsoTokens::Outcome::Refused;
        }
        // The text is masked before it is stored, since it goes back to the caller as well as to
        // the log.
        tokens.error = MaskSecrets(
            reason.isEmpty() ? QStringLiteral("HTTP %1").arg(answer.status)
                             : QStringLiteral("HTTP %1, %2").arg(answer.status).arg(reason));
    }
    log(QStringLiteral("EsiSso: the %1 at %2 failed: %3").arg(what, endpoint, tokens.error));
    return tokens;
}

// `verifier` must be the one whose challenge went into AuthorizeUrl. The code is registered before
// it goes into the body.
EsiSsoTokens EsiSso::ExchangeCode(const QString& code, const QString& verifier) {
    RegisterSecret(code);
    return tokenRequest(formBody({{"grant_type", QStringLiteral("authorization_code")},
                                  {"code", code},
                                  {"client_id", m_settings.clientID.trimmed()},
                                  {"code_verifier", verifier}}),
                        QStringLiteral("code exchange"));
}

// Shared by both Refresh overloads; the token is registered before it goes into the body.
QByteArray EsiSso::refreshBody(const QString& refreshToken) const {
    RegisterSecret(refreshToken);
    return formBody({{"grant_type", QStringLiteral("refresh_token")},
                     {"refresh_token", refreshToken},
                     {"client_id", m_settings.clientID.trimmed()}});
}

EsiSsoTokens EsiSso::Refresh(const QString& refreshToken) {
    return tokenRequest(refreshBody(refreshToken), QStringLiteral("refresh"));
}

// One body per token, with up to `inFlight` sent at once; results keep the order of refreshTokens.
std::vector<EsiSsoTokens> EsiSso::Refresh(const QStringList& refreshTokens, int inFlight) {
    std::vector<QByteArray> bodies;
    for (const QString& refreshToken : refreshTokens) {
        bodies.push_back(refreshBody(refreshToken));
    }
    return tokenRequests(bodies, QStringLiteral("refresh"), inFlight);
}

// Needs metadata that names a revocation endpoint. Only status 200 counts as revoked; any other
// status, or no answer, returns false with the reason logged.
bool EsiSso::Revoke(const QString& refreshToken, QString* error) {
    RegisterSecret(refreshToken);
    EsiSsoMetadata metadata;
    if (!LoadMetadata(&metadata, error)) {
        return false;
    }
    if (metadata.revocationEndpoint.isEmpty()) {
        setError(error, QStringLiteral("EVE SSO names no revocation endpoint"));
        return false;
    }
    const QByteArray body = formBody({{"token_type_hint", QStringLiteral("refresh_token")},
                                      {"token", refreshToken},
                                      {"client_id", m_settings.clientID.trimmed()}});
    const Answer answer = send(metadata.revocationEndpoint, &body);
    if (answer.status == 200) {
        return true;
    }
    const QString text =
        answer.status == 0
            ? QStringLiteral("EVE SSO did not answer the revocation (%1)").arg(answer.failure)
            : QStringLiteral("EVE SSO refused the revocation (HTTP %1)").arg(answer.status);
    setError(error, text);
    log(QStringLiteral("EsiSso: ") + text);
    return false;
}

// `again` skips the cache, and a good read then replaces the cached entry. A read counts only with
// status 200 and a "keys" array; a failed read leaves any cached keys as they were.
bool EsiSso::loadKeys(const EsiSsoMetadata& metadata, bool again, QJsonObject* keys,
                      QString* error) {
    const auto cached = keyCache().constFind(metadata.jwksUri);
    if (!again && cached != keyCache().constEnd()) {
        *keys = *cached;
        return true;
    }
    const Answer answer = send(metadata.jwksUri, nullptr);
    const QJsonObject json = answer.json();
    if (answer.status != 200 || !json.value(QStringLiteral("keys")).isArray()) {
        const QString why =
            answer.status == 0 ? answer.failure : QStringLiteral("HTTP %1").arg(answer.status);
        const QString text = QStringLiteral("the keys of EVE SSO are unavailable at %1 (%2)")
                                 .arg(metadata.jwksUri, why);
        setError(error, text);
        log(QStringLiteral("EsiSso: ") + text);
        return false;
    }
    keyCache().insert(metadata.jwksUri, json);
    *keys = json;
    return true;
}

// Loads metadata, parses the token, then validates it against the cached keys with rules of
// issuer, client id, now and kLeewaySeconds. An UnknownKey result reads the keys once more and
// validates again, so a new key is picked up without reading keys on every call. Only Valid
// returns true.
bool EsiSso::ValidateAccessToken(const QString& accessToken, JwtClaims* claims, QString* error) {
    RegisterSecret(accessToken);
    EsiSsoMetadata metadata;
    Jwt token;
    if (!LoadMetadata(&metadata, error) || !Jwt::Parse(accessToken.toLatin1(), &token, error)) {
        return false;
    }
    JwtRules rules;
    rules.issuer = metadata.issuer;
    rules.clientID = m_settings.clientID.trimmed();
    rules.now = Clock::current().secsSinceEpoch();
    rules.leewaySeconds = kLeewaySeconds;
    QJsonObject keys;
    if (!loadKeys(metadata, false, &keys, error)) {
        return false;
    }
    Jwt::Check check = token.Validate(keys, rules, claims, error);
    if (check == Jwt::Check::UnknownKey) {
        // The service has turned to a new key since the keys were read.
        if (!loadKeys(metadata, true, &keys, error)) {
            return false;
        }
        check = token.Validate(keys, rules, claims, error);
    }
    return check == Jwt::Check::Valid;
}
