/*
 * Builds and sends one EVE API POST and owns its reply. PostEveApi sets the headers, the proxy and
 * the phase time-outs, and OpenRequest's deleter aborts an unfinished reply before freeing it.
 * Without an application object, fixed time-outs, a fixed user agent and an empty contact header
 * are used.
 */
#include "api/EveApiRequest.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

#include "app/config/cApplication.h"
#include "app/modGlobal.h"

void OpenRequest::ReplyDeleter::operator()(QNetworkReply* reply) const {
    // Aborting first ends the transfer, so deleting the reply does not leave the request running.
    if (!reply->isFinished()) {
        reply->abort();
    }
    delete reply;
}

OpenRequest PostEveApi(QNetworkAccessManager& manager, const QString& url, const QString& params) {
    const cApplication::Timeouts timeouts =
        Application ? Application->ClientTimeouts(cApplication::TimeoutGroup::EveApi)
                    : cApplication::Timeouts{0, 60000, 300000, 3600000};
    const QByteArray userAgent =
        Application ? Application->AppUserAgent().toUtf8() : QByteArray("Foxfetch");
    const QByteArray body = params.toUtf8();

    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("USER-AGENT", userAgent);
    request.setRawHeader("CONTENT-TYPE", "application/x-www-form-urlencoded");
    // The length is the UTF-8 byte count of the body, which can differ from the character count of
    // `params`.
    request.setRawHeader("CONTENT-LENGTH", QByteArray::number(body.size()));
    request.setRawHeader("X-Developer-Contact",
                         Application ? Application->DeveloperContact().toUtf8() : QByteArray());
    request.setRawHeader("X-Application-Info", userAgent);
    manager.setProxy(modNetwork::ConfiguredProxy());

    OpenRequest open;
    open.reply.reset(manager.post(request, body));
    // The watcher refers to the reply, so it is made only after the reply exists; the member order
    // of OpenRequest destroys it before the reply.
    open.phases = std::make_unique<modNetwork::RequestTimeouts>(
        *open.reply, body.size(), timeouts.resolve, timeouts.connect, timeouts.send);
    return open;
}

QString EveApiBaseURL() {
    return Application ? Application->EVEApiBaseURL() : QString();
}
