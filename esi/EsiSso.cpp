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
// The exp of a token may lie this far behind our clock (clocks differ a little).
constexpr qint64 kLeewaySeconds = 30;

const QString kMetadataPath = QStringLiteral("/.well-known/oauth-authorization-server");

// What this process read of each service: metadata by SSO address, keys by JWKS address.
QHash<QString, EsiSsoMetadata>& metadataCache() {
    static QHash<QString, EsiSsoMetadata> cache;
    return cache;
}
QHash<QString, QJsonObject>& keyCache() {
    static QHash<QString, QJsonObject> cache;
    return cache;
}

QString trimmedBase(const QString& address) {
    QString base = address.trimmed();
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    return base;
}

QByteArray formValue(const QString& value) {
    return QUrl::toPercentEncoding(value);
}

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

struct EsiSso::Answer {
    int status = 0;  // 0: no HTTP answer
    QByteArray body;
    QString failure;  // why there is no answer

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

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

QString EsiPkce::ChallengeOf(const QString& verifier) {
    return QString::fromLatin1(
        Jwt::Base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)));
}

EsiSso::EsiSso(EsiSettings settings, QNetworkAccessManager* manager)
    : m_settings(std::move(settings)), m_manager(manager) {
    if (!m_manager) {
        m_ownManager = std::make_unique<QNetworkAccessManager>();
        m_manager = m_ownManager.get();
    }
}

EsiSso::~EsiSso() = default;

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

EsiSso::Answer EsiSso::send(const QString& url, const QByteArray* formBody) {
    Answer answer;
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent", m_settings.userAgent().toUtf8());
    request.setRawHeader("Accept", "application/json");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    m_manager->setProxy(modNetwork::ConfiguredProxy());
    std::unique_ptr<QNetworkReply> reply;
    if (formBody) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply.reset(m_manager->post(request, *formBody));
    } else {
        reply.reset(m_manager->get(request));
    }
    const QDeadlineTimer deadline(kRequestTimeoutMs);
    while (!reply->isFinished() && !RunState.stopRequested() && !deadline.hasExpired()) {
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(kWaitSliceMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        DoEvents();
    }
    if (!reply->isFinished()) {
        reply->abort();
        answer.failure = RunState.stopRequested() ? QStringLiteral("stopped")
                                                  : QStringLiteral("no answer in time");
        return answer;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        answer.failure = reply->errorString();
        return answer;
    }
    answer.status = status.toInt();
    answer.body = reply->readAll();
    return answer;
}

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

EsiSsoTokens EsiSso::tokenRequest(const QByteArray& body, const QString& what) {
    EsiSsoTokens tokens;
    const QString missing = MissingClientMessage(m_settings);
    if (!missing.isEmpty()) {
        tokens.error = missing;
        return tokens;
    }
    EsiSsoMetadata metadata;
    if (!LoadMetadata(&metadata, &tokens.error)) {
        return tokens;
    }
    const Answer answer = send(metadata.tokenEndpoint, &body);
    const QJsonObject json = answer.json();
    if (answer.status == 200) {
        tokens.accessToken = json.value(QStringLiteral("access_token")).toString();
        tokens.refreshToken = json.value(QStringLiteral("refresh_token")).toString();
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
        tokens.error = MaskSecrets(
            reason.isEmpty() ? QStringLiteral("HTTP %1").arg(answer.status)
                             : QStringLiteral("HTTP %1, %2").arg(answer.status).arg(reason));
    }
    log(QStringLiteral("EsiSso: the %1 at %2 failed: %3")
            .arg(what, metadata.tokenEndpoint, tokens.error));
    return tokens;
}

EsiSsoTokens EsiSso::ExchangeCode(const QString& code, const QString& verifier) {
    RegisterSecret(code);
    return tokenRequest(formBody({{"grant_type", QStringLiteral("authorization_code")},
                                  {"code", code},
                                  {"client_id", m_settings.clientID.trimmed()},
                                  {"code_verifier", verifier}}),
                        QStringLiteral("code exchange"));
}

EsiSsoTokens EsiSso::Refresh(const QString& refreshToken) {
    RegisterSecret(refreshToken);
    return tokenRequest(formBody({{"grant_type", QStringLiteral("refresh_token")},
                                  {"refresh_token", refreshToken},
                                  {"client_id", m_settings.clientID.trimmed()}}),
                        QStringLiteral("refresh"));
}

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
