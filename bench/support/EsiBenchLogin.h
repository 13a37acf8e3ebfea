#pragma once

// The benchmarks that walk ESI log the simulator's character in as a player would.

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

#include "esi/EsiLogin.h"
#include "esi/EsiSettings.h"
#include "esi/EsiSso.h"

namespace bench {

// The simulator's consenting character logs in as a player's browser would; its access token.
inline QString logIn(const QString& baseURL, const QDir& dir) {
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
    EsiSso::ForgetCachedMetadata();
    EsiLogin session(settings, [](const QString&) {});
    QString address;
    QString error;
    if (!session.Begin(&address, &error)) {
        return QString();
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
        return QString();
    }
    const EsiLoginResult login = session.Finish();
    return login.ok ? login.accessToken : QString();
}

}  // namespace bench
