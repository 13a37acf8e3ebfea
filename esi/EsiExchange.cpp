/*
 * Sends one ESI request through the configured proxy and waits for its answer on the calling
 * thread. Open starts a GET or POST and attaches per-phase time-outs for resolve, connect and
 * send. Await then runs the event loop in 50 ms slices, each followed by DoEvents, until the reply
 * finishes, a stop is requested or the receive deadline passes. Run is Open then Await on one
 * object. An answer with an HTTP status fills status, headers and body; otherwise TransportError
 * or Stopped says why.
 */
#include "esi/EsiExchange.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <memory>

#include "api/modNetwork.h"
#include "app/UiPump.h"
#include "app/config/cApplication.h"
#include "app/modGlobal.h"

namespace {

constexpr int kWaitSliceMs = 50;
constexpr int kDefaultReceiveMs = 300000;

// The time-outs of the settings, the same the XML API road keeps.
cApplication::Timeouts currentTimeouts() {
    if (Application) {
        return Application->ClientTimeouts(cApplication::TimeoutGroup::EveApi);
    }
    // Without an application object, these fixed values apply.
    return cApplication::Timeouts{0, 60000, kDefaultReceiveMs, 3600000};
}

}  // namespace

OpenRequest EsiExchange::Open(QNetworkAccessManager& network, QNetworkRequest& request, bool post,
                              const QByteArray& postBody) {
    const cApplication::Timeouts timeouts = currentTimeouts();
    network.setProxy(modNetwork::ConfiguredProxy());
    OpenRequest open;
    open.reply.reset(post ? network.post(request, postBody) : network.get(request));
    open.phases = std::make_unique<modNetwork::RequestTimeouts>(
        *open.reply, post ? postBody.size() : 0, timeouts.resolve, timeouts.connect, timeouts.send);
    return open;
}

bool EsiExchange::Run(QNetworkAccessManager& network, QNetworkRequest& request, bool post,
                      const QByteArray& postBody) {
    return Await(Open(network, request, post, postBody));
}

bool EsiExchange::Await(OpenRequest open) {
    const cApplication::Timeouts timeouts = currentTimeouts();
    QNetworkReply* const reply = open.reply.get();
    // A receive time-out of 0 or less falls back to 300 s.
    const QDeadlineTimer deadline(timeouts.receive > 0 ? timeouts.receive : kDefaultReceiveMs);
    while (!reply->isFinished()) {
        if (RunState.stopRequested()) {
            m_stopped = true;
            return false;
        }
        if (deadline.hasExpired()) {
            // Aborting ends the reply with an error below 200, so the check after the loop treats
            // it as no answer.
            reply->abort();
            break;
        }
        // A fresh loop per slice quits on the reply finishing or on 50 ms passing, so the stop and
        // deadline checks run at least once per slice.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(kWaitSliceMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        DoEvents();
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A connection that broke mid-answer leaves a status but no whole body: Qt's network and
    // proxy failures (below 200) count as no answer at all.
    const QNetworkReply::NetworkError error = reply->error();
    if (!status.isValid() || (error > QNetworkReply::NoError && error < 200)) {
        // The text names a time-out when a phase timer fired or the receive deadline passed;
        // otherwise it is Qt's own error string.
        m_transportError = (open.phases && open.phases->TimedOut()) || deadline.hasExpired()
                               ? QStringLiteral("the request timed out")
                               : reply->errorString();
        return false;
    }
    m_status = status.toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        // Names are lower-cased so Header() can look them up by a lower-case name.
        m_headers.insert(name.toLower(), value);
    }
    m_body = reply->readAll();
    return true;
}
