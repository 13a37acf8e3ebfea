#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include "api/EveApiRequest.h"

class QNetworkAccessManager;
class QNetworkRequest;

// One HTTP exchange with ESI: the request goes out through the configured proxy, and the
// calling thread waits for the answer in short slices that give the user interface a turn and
// end at once on a stop request.
class EsiExchange {
public:
    // Sends `request` (a POST of `postBody` when `post`, else a GET). False when no HTTP answer
    // came back: Stopped() or TransportError() tells why.
    bool Run(QNetworkAccessManager& network, QNetworkRequest& request, bool post,
             const QByteArray& postBody);
    // Sends `request` as Run does, but leaves the waiting to whoever holds the open request.
    static OpenRequest Open(QNetworkAccessManager& network, QNetworkRequest& request, bool post,
                            const QByteArray& postBody);
    // Waits for a request already sent (Open) as Run waits for its own.
    bool Await(OpenRequest open);

    int Status() const { return m_status; }  // 0: no HTTP answer
    const QByteArray& Body() const { return m_body; }
    // The first header of that name (given in lower case); empty when absent.
    QByteArray Header(const char* lowerName) const { return m_headers.value(lowerName); }
    const QString& TransportError() const { return m_transportError; }
    bool Stopped() const { return m_stopped; }

private:
    int m_status = 0;
    QByteArray m_body;
    QHash<QByteArray, QByteArray> m_headers;
    QString m_transportError;
    bool m_stopped = false;
};
