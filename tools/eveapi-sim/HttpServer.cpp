/*
 * Listens on the local host, creates an HttpConnection for each accepted socket, and is the hub
 * connections call back into: handle runs the installed handler, and requestOpened and
 * requestClosed keep the counts of open requests and their peaks, overall and for ESI requests
 * alone. Connections are held through QPointer, so those that deleted themselves read as null;
 * null entries are pruned on each accept and skipped by connectionCount and close. ReasonPhrase
 * gives the text of the status line.
 */
#include "HttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include "HttpConnection.h"

namespace eveapisim {

// Returns the first header whose name matches without regard to case; an absent header and an
// empty one both give an empty array.
QByteArray HttpRequest::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

HttpServer::HttpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &HttpServer::acceptConnections);
}

HttpServer::~HttpServer() {
    // Live connections are aborted while the server still exists, so their open requests are
    // released against it.
    close();
}

bool HttpServer::listen(quint16 port) {
    // Port 0 lets the system choose a free port, which port() then reports.
    return m_server->listen(QHostAddress::LocalHost, port);
}

void HttpServer::close() {
    m_server->close();
    // closeNow deletes later, so every pointer stays valid through this loop.
    for (const QPointer<HttpConnection>& connection : std::as_const(m_connections)) {
        if (connection) {
            connection->closeNow();
        }
    }
    m_connections.clear();
}

bool HttpServer::isListening() const {
    return m_server->isListening();
}

quint16 HttpServer::port() const {
    return m_server->serverPort();
}

QString HttpServer::errorString() const {
    return m_server->errorString();
}

int HttpServer::connectionCount() const {
    int count = 0;
    for (const QPointer<HttpConnection>& connection : m_connections) {
        count += connection ? 1 : 0;
    }
    return count;
}

void HttpServer::acceptConnections() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // Drops entries whose connection has deleted itself, keeping the list from growing with
        // every accepted socket.
        m_connections.removeAll(nullptr);
        m_connections.append(new HttpConnection(socket, this));
    }
}

HttpResponse HttpServer::handle(const HttpRequest& request) const {
    // Without a handler every request gets 503 with an empty body.
    if (!m_handler) {
        HttpResponse response;
        response.status = 503;
        return response;
    }
    return m_handler(request);
}

void HttpServer::requestOpened(bool esi) {
    ++m_inFlight;
    // The peak survives closes: three open at once and then one closed leaves m_inFlight 2 and
    // m_maxInFlight 3.
    m_maxInFlight = std::max(m_maxInFlight, m_inFlight);
    if (esi) {
        ++m_esiInFlight;
        m_esiMaxInFlight = std::max(m_esiMaxInFlight, m_esiInFlight);
    }
}

void HttpServer::requestClosed(bool esi) {
    // Clamped at zero so a close with no matching open cannot drive the count negative.
    m_inFlight = std::max(m_inFlight - 1, 0);
    if (esi) {
        m_esiInFlight = std::max(m_esiInFlight - 1, 0);
    }
}

QByteArray ReasonPhrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            // Codes not listed, such as 418, still get a status line, with this text.
            return "Unknown Status";
    }
}

}  // namespace eveapisim
