#include "api/modNetwork.h"

#include <QUrl>

#include "app/cApplication.h"
#include "app/modGlobal.h"

namespace modNetwork {

QNetworkProxy ConfiguredProxy() {
    if (!Application || !Application->ProxyUse()) {
        return QNetworkProxy(QNetworkProxy::NoProxy);
    }
    const QString server = Application->ProxyServer().trimmed();
    const QUrl url = server.contains(QStringLiteral("://"))
                         ? QUrl(server)
                         : QUrl(QStringLiteral("http://") + server);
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
        case QNetworkReply::OperationCanceledError:
            return kTimedOut;
        case QNetworkReply::SslHandshakeFailedError:
            return kSecureFailure;
        default:
            return kGenericFailure;
    }
}

}  // namespace modNetwork
