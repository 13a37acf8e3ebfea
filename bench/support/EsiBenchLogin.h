#pragma once

// The benchmarks that walk ESI log the simulator's characters in as a player would: the
// program's own login (PKCE, the token's signature checked, the refresh token kept), the
// browser's part played by following the authorize address.

#include <QDir>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

#include "esi/EsiClient.h"
#include "esi/EsiLogin.h"
#include "esi/EsiLoginStore.h"
#include "esi/EsiSettings.h"
#include "esi/EsiSso.h"
#include "esi/EsiTokens.h"

namespace bench {

// ESI and EVE SSO at the simulator's address, a free callback port, the token key file in `dir`.
inline EsiSettings simEsiSettings(const QString& baseURL, const QDir& dir) {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    EsiSettings settings;
    settings.clientID = QStringLiteral("foxfetch-demo");
    settings.baseURL = baseURL;
    settings.ssoBaseURL = baseURL;
    settings.callbackPort = probe.serverPort();
    settings.contact = QStringLiteral("bench@example.invalid");
    settings.tokenKeyFile = dir.filePath(QStringLiteral("foxfetch-token.key"));
    settings.appVersion = QStringLiteral("0.0.0");
    probe.close();
    // each simulator has its own key and issuer
    EsiSso::ForgetCachedMetadata();
    return settings;
}

// The same settings as the [ESI] section of the program's configuration file.
inline QString esiIniSection(const EsiSettings& settings) {
    return QStringLiteral(
               "[ESI]\nClientID=%1\nBaseURL=%2\nSSOBaseURL=%3\nCallbackPort=%4\n"
               "TokenKeyFile=%5\nContact=%6\n")
        .arg(settings.clientID, settings.baseURL, settings.ssoBaseURL)
        .arg(settings.callbackPort)
        .arg(settings.tokenKeyFile, settings.contact);
}

// One login: the character the simulator consents as; the reason in `error` when it fails.
inline EsiLoginResult followLogin(const EsiSettings& settings, QString* error) {
    EsiLogin session(settings, [](const QString&) {});
    QString address;
    if (!session.Begin(&address, error)) {
        return {};
    }
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(address)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    if (!session.receiver()->IsFinished() && !session.receiver()->Wait(20000)) {
        *error = QStringLiteral("the callback never came");
        return {};
    }
    EsiLoginResult login = session.Finish();
    if (!login.ok) {
        *error = login.error;
    }
    return login;
}

// The simulator's consenting character logs in; its access token.
inline QString logIn(const QString& baseURL, const QDir& dir) {
    QString error;
    const EsiLoginResult login = followLogin(simEsiSettings(baseURL, dir), &error);
    return login.ok ? login.accessToken : QString();
}

// `count` logins one after the other (a simulator with --esi-characters consents as the next of
// its characters each time), each stored with its character's rows into the database as the
// program's own login stores it. False with the reason.
inline bool logInCharacters(const EsiSettings& settings, cDBConnection& db, int count,
                            QString* error) {
    EsiTokens tokens(db, settings);
    EsiClient client(settings, &db);
    for (int i = 0; i < count; ++i) {
        const EsiLoginResult login = followLogin(settings, error);
        EsiLoginStore::Outcome outcome;
        if (!login.ok || !EsiLoginStore::Store(db, client, tokens, login, &outcome, error)) {
            *error = QStringLiteral("login %1 of %2: ").arg(i + 1).arg(count) + *error;
            return false;
        }
    }
    return true;
}

}  // namespace bench
