/*
 * Builds the proxy from the application's settings, maps the errors of a reply that got no HTTP
 * answer to failure numbers, and bounds the phases before the answer with one single-shot timer.
 * RequestTimeouts arms the timer for resolve plus connect when it is constructed. The reply's
 * requestSent or uploadProgress signal then moves it to the send phase through connected(), and a
 * finished upload stops it. When the timer expires, the reply is aborted and marked timed out.
 */
#include "api/modNetwork.h"

#include <QUrl>
#include <algorithm>
#include <limits>

#include "app/config/cApplication.h"
#include "app/modGlobal.h"

namespace modNetwork {

QNetworkProxy ConfiguredProxy() {
    if (!Application || !Application->ProxyUse()) {
        return QNetworkProxy(QNetworkProxy::NoProxy);
    }
    const QString server = Application->ProxyServer().trimmed();
    // A server given without a scheme gets one, so that "host:3128" is read as a host and a port
    // rather than as a scheme and a path.
    const QUrl url = server.contains(QStringLiteral("://"))
                         ? QUrl(server)
                         : QUrl(QStringLiteral("http://") + server);
    // A setting with no port gives 80.
    QNetworkProxy proxy(QNetworkProxy::HttpProxy, url.host(), static_cast<quint16>(url.port(80)));
    if (Application->ProxyAuthUse()) {
        proxy.setUser(Application->ProxyUser());
        proxy.setPassword(Application->ProxyPW());
    }
    return proxy;
}

std::int64_t TransportFailure(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ProxyNotFoundError:
            return kNameNotResolved;
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::ProxyConnectionRefusedError:
            return kCannotConnect;
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::ProxyConnectionClosedError:
            return kConnectionReset;
        case QNetworkReply::TimeoutError:
        case QNetworkReply::ProxyTimeoutError:
        // expire() aborts the reply, which ends it with OperationCanceledError, so an abort by
        // time-out is reported as timed out.
        case QNetworkReply::OperationCanceledError:
            return kTimedOut;
        case QNetworkReply::SslHandshakeFailedError:
            return kSecureFailure;
        default:
            return kGenericFailure;
    }
}

RequestTimeouts::RequestTimeouts(QNetworkReply& reply, qint64 bodySize, int resolveMs,
                                 int connectMs, int sendMs)
    : m_reply(reply), m_sendMs(sendMs), m_sent(bodySize <= 0), m_timer(new QTimer(&m_context)) {
    m_timer->setSingleShot(true);
    QObject::connect(m_timer, &QTimer::timeout, &m_context, [this] { expire(); });
    // The request going out (its headers or the first part of the body) shows the connection.
    QObject::connect(&reply, &QNetworkReply::requestSent, &m_context, [this] { connected(); });
    QObject::connect(&reply, &QNetworkReply::uploadProgress, &m_context,
                     [this](qint64 sent, qint64 total) {
                         if (sent > 0 || total == 0) {
                             connected();
                         }
                         if (sent >= total) {
                             m_sent = true;
                             if (m_connected) {
                                 m_timer->stop();
                             }
                         }
                     });
    if (connectMs > 0) {
        // Resolve time only lengthens the connect phase, and a negative value counts as 0; resolve
        // 5000 and connect 10000 arm 15000 ms, clamped to the int range.
        const qint64 phase = qint64(connectMs) + std::max(resolveMs, 0);
        m_timer->start(static_cast<int>(std::min<qint64>(phase, std::numeric_limits<int>::max())));
    }
}

RequestTimeouts::~RequestTimeouts() = default;

void RequestTimeouts::connected() {
    // Both signals can report the connection; only the first one switches phases.
    if (m_connected) {
        return;
    }
    m_connected = true;
    m_timer->stop();
    if (!m_sent && m_sendMs > 0) {
        m_timer->start(m_sendMs);
    }
}

void RequestTimeouts::expire() {
    if (m_reply.isFinished()) {
        return;
    }
    m_timedOut = true;
    m_reply.abort();
}

}  // namespace modNetwork
