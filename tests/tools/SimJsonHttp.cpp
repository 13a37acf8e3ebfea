/*
 * Sends requests with any method to the simulator's JSON and sign-in paths and wraps each answer
 * as a JsonReply that keeps the raw header pairs. SimSend does the waiting, with a fixed
 * ten-second limit; SimEsiGet and SimForm only add headers and a method. SimLogin chains the
 * pieces: a pair from MakePkce, an authorize GET whose redirect carries a code, and a form POST
 * that trades code and verifier for tokens.
 */
#include "SimJsonHttp.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include "EveApiSim.h"

// Returns the first pair whose name matches case-insensitively, or an empty array, so an absent
// header and an empty value look the same here; hasHeader tells them apart.
QByteArray JsonReply::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

bool JsonReply::hasHeader(const QByteArray& name) const {
    for (const auto& pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

JsonReply SimSend(QNetworkAccessManager& nam, const QByteArray& method, const QString& url,
                  const RequestHeaders& headers, const QByteArray& body) {
    QNetworkRequest request{QUrl(url)};
    // Redirects are not followed, so the 302 and its Location header reach the caller, as SimLogin
    // needs.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // setRawHeader replaces an earlier value of the same name, so with duplicate names the last
    // pair wins.
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    QNetworkReply* reply = nam.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(10000);
    if (!reply->isFinished()) {
        loop.exec();
    }
    JsonReply result;
    result.finished = reply->isFinished();
    if (!result.finished) {
        reply->abort();
    }
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Unlike Wait in SimHttp, body and headers are read even after an abort, where they hold
    // whatever arrived before the time-out.
    result.body = reply->readAll();
    result.headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return result;
}

JsonReply SimEsiGet(QNetworkAccessManager& nam, const QString& url, const QByteArray& token,
                    const RequestHeaders& more) {
    RequestHeaders headers = more;
    if (!token.isEmpty()) {
        // Appended after the caller's headers, so the token replaces any Authorization given in
        // more.
        headers.append({"Authorization", "Bearer " + token});
    }
    return SimSend(nam, "GET", url, headers);
}

JsonReply SimForm(QNetworkAccessManager& nam, const QString& url, const QByteArray& body) {
    return SimSend(nam, "POST", url, {{"Content-Type", "application/x-www-form-urlencoded"}}, body);
}

PkcePair MakePkce() {
    // 32 random bytes give a 43-character base64url verifier without padding; the challenge is the
    // same encoding of the verifier's SHA-256 digest, also 43 characters.
    QByteArray raw(32, '\0');
    for (char& c : raw) {
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    }
    const auto url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    PkcePair pair;
    pair.verifier = raw.toBase64(url);
    pair.challenge =
        QCryptographicHash::hash(pair.verifier, QCryptographicHash::Sha256).toBase64(url);
    return pair;
}

SsoTokens SimLogin(QNetworkAccessManager& nam, const EveApiSim& sim, const QString& scopes) {
    const PkcePair pkce = MakePkce();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("client_id"), QStringLiteral("foxfetch-demo"));
    query.addQueryItem(QStringLiteral("redirect_uri"),
                       QStringLiteral("http://127.0.0.1:51234/callback"));
    query.addQueryItem(QStringLiteral("scope"), scopes);
    query.addQueryItem(QStringLiteral("state"), QStringLiteral("s1"));
    query.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(pkce.challenge));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    const JsonReply redirect = SimSend(nam, "GET",
                                       sim.baseUrl() + QStringLiteral("/v2/oauth/authorize?") +
                                           query.toString(QUrl::FullyEncoded));
    EXPECT_EQ(redirect.status, 302) << redirect.body.constData();
    // EXPECT_EQ does not stop the function, so a failed redirect still falls through here with an
    // empty Location and therefore an empty code.
    const QUrlQuery back(QUrl::fromEncoded(redirect.header("Location")));
    const QByteArray code = back.queryItemValue(QStringLiteral("code")).toLatin1();
    const JsonReply token =
        SimForm(nam, sim.baseUrl() + QStringLiteral("/v2/oauth/token"),
                "grant_type=authorization_code&client_id=foxfetch-demo&code=" + code +
                    "&code_verifier=" + pkce.verifier);
    EXPECT_EQ(token.status, 200) << token.body.constData();
    // Missing fields or a body that is not JSON yield empty strings, which is how a failed login
    // reaches the caller.
    const QJsonObject answer = token.json().object();
    return {answer.value(QLatin1String("access_token")).toString().toLatin1(),
            answer.value(QLatin1String("refresh_token")).toString().toLatin1()};
}

QString AllEsiScopes() {
    // Space separated, the form the scopes parameter of SimLogin takes.
    return QStringLiteral(
        "esi-wallet.read_character_wallet.v1 esi-wallet.read_corporation_wallets.v1 "
        "esi-markets.read_character_orders.v1 esi-markets.read_corporation_orders.v1 "
        "esi-assets.read_assets.v1 esi-assets.read_corporation_assets.v1 "
        "esi-characters.read_corporation_roles.v1 esi-universe.read_structures.v1");
}
