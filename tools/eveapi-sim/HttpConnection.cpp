/*
 * Serves one TCP client of HttpServer. readyRead appends bytes to m_buffer, processBuffer parses
 * one complete request at a time and passes it to the server's handler, and answer counts it as
 * open with the server and writes it at once or after latency plus the response's delay on a
 * timer. m_busy stops parsing while an answer waits, so pipelined requests stay buffered and are
 * answered in order. m_open and m_openEsi pair with releaseRequest so each requestOpened gets one
 * requestClosed, whether the answer goes out, the client leaves or closeNow runs. Framing errors
 * go through fail, which clears the buffer and answers with a close.
 */
#include "HttpConnection.h"

#include <QDateTime>
#include <QLocale>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace eveapisim {

namespace {

QByteArray HttpDate() {
    return QLocale::c()
               .toString(QDateTime::currentDateTimeUtc(),
                         QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"))
               .toLatin1() +
           " GMT";
}

}  // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, HttpServer* server)
    : QObject(server), m_socket(socket), m_server(server) {
    // Reparenting ties the socket's lifetime to this connection, so deleteLater removes both.
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readAvailable);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        releaseRequest();  // an answer still waiting on its timer goes nowhere
        deleteLater();
    });
    // Bytes that arrived before readyRead was connected would otherwise wait for the next signal.
    readAvailable();
}

void HttpConnection::closeNow() {
    // Set first so processBuffer and a pending respond write nothing more.
    m_closing = true;
    releaseRequest();
    m_socket->abort();
    deleteLater();
}

void HttpConnection::readAvailable() {
    m_buffer += m_socket->readAll();
    processBuffer();
}

void HttpConnection::processBuffer() {
    // Loops to serve pipelined requests already buffered. It stops on a pending answer, on
    // closing, on a partial request, or on a framing error, where fail has already answered.
    while (!m_busy && !m_closing) {
        HttpRequest request;
        bool keepAlive = true;
        const Parse state = parseRequest(&request, &keepAlive);
        if (state != Parse::Complete) {
            return;
        }
        answer(m_server->handle(request), keepAlive);
    }
}

void HttpConnection::answer(const HttpResponse& response, bool keepAlive) {
    // Responses with control set are not counted in the server's in-flight figures and, below, get
    // no latency.
    if (!response.control) {
        m_open = true;
        m_openEsi = response.esi;
        m_server->requestOpened(response.esi);
    }
    if (response.delivery == HttpResponse::Delivery::NoAnswer) {
        m_busy = true;  // this connection answers nothing more; the request stays open
        return;
    }
    // Summed in 64 bits and capped at the int maximum so the timer gets a valid int: latency 50
    // plus delay 200 waits 250 ms.
    const int delayMs =
        response.control
            ? 0
            : static_cast<int>(std::min<qint64>(qint64{m_server->latencyMs()} + response.delayMs,
                                                std::numeric_limits<int>::max()));
    if (delayMs > 0) {
        // the timer dies with this connection, should the client leave first
        m_busy = true;
        // After the delayed answer is written, processBuffer resumes the requests that piled up
        // meanwhile.
        QTimer::singleShot(delayMs, Qt::PreciseTimer, this, [this, response, keepAlive] {
            m_busy = false;
            respond(response, keepAlive);
            processBuffer();
        });
        return;
    }
    // An immediate answer leaves m_busy false, so the loop in processBuffer goes on to the next
    // buffered request.
    respond(response, keepAlive);
}

HttpConnection::Parse HttpConnection::parseRequest(HttpRequest* request, bool* keepAlive) {
    // A bare "\n\n" also ends the headers; separator records which one matched so the body starts
    // at the right byte.
    qsizetype headerEnd = m_buffer.indexOf("\r\n\r\n");
    qsizetype separator = 4;
    if (headerEnd < 0) {
        headerEnd = m_buffer.indexOf("\n\n");
        separator = 2;
    }
    if (headerEnd < 0) {
        // Without a header end, a buffer beyond kMaxHeaderBytes is refused with 431; otherwise
        // more bytes are awaited.
        if (m_buffer.size() > HttpServer::kMaxHeaderBytes) {
            fail(431);
            return Parse::Failed;
        }
        return Parse::Incomplete;
    }
    // Lines are split at '\n' and a trailing '\r' is chopped, so CRLF and LF requests both parse.
    QList<QByteArray> lines = m_buffer.left(headerEnd).split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    const QList<QByteArray> requestLine = lines.takeFirst().split(' ');
    // Exactly three words are required: a double space yields an empty extra word and gets 400.
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/")) {
        fail(400);
        return Parse::Failed;
    }
    request->method = requestLine.at(0);
    request->target = requestLine.at(1);
    request->version = requestLine.at(2);
    const qsizetype question = request->target.indexOf('?');
    request->path = question < 0 ? request->target : request->target.left(question);
    request->query = question < 0 ? QByteArray() : request->target.mid(question + 1);
    for (const QByteArray& line : std::as_const(lines)) {
        const qsizetype colon = line.indexOf(':');
        // Rejects a line with no colon and one whose name is empty.
        if (colon <= 0) {
            fail(400);
            return Parse::Failed;
        }
        request->headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    if (!request->header("Transfer-Encoding").isEmpty()) {
        fail(411);  // bodies come with a Content-Length here
        return Parse::Failed;
    }
    qsizetype length = 0;
    const QByteArray lengthText = request->header("Content-Length");
    if (!lengthText.isEmpty()) {
        bool ok = false;
        length = lengthText.toLongLong(&ok);
        if (!ok || length < 0) {
            fail(400);
            return Parse::Failed;
        }
        if (length > HttpServer::kMaxBodyBytes) {
            fail(413);
            return Parse::Failed;
        }
    }
    const qsizetype bodyStart = headerEnd + separator;
    if (m_buffer.size() - bodyStart < length) {
        // While the body is short, "100 Continue" is sent once for a client that asked;
        // m_continueSent is reset once the body is taken.
        if (!m_continueSent &&
            request->header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0) {
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            m_continueSent = true;
        }
        return Parse::Incomplete;
    }
    request->body = m_buffer.mid(bodyStart, length);
    // Only this request's bytes are removed, so a pipelined request behind it stays in the buffer.
    m_buffer.remove(0, bodyStart + length);
    m_continueSent = false;

    const QByteArray connection = request->header("Connection").toLower();
    // HTTP/1.0 keeps the connection only when asked; later versions keep it unless "close" is
    // sent.
    if (request->version == "HTTP/1.0") {
        *keepAlive = connection.contains("keep-alive");
    } else {
        *keepAlive = !connection.contains("close");
    }
    return Parse::Complete;
}

void HttpConnection::respond(const HttpResponse& response, bool keepAlive) {
    // With the client gone or closing, nothing is written, but the request is still released so
    // the server's counts drop.
    if (m_closing || m_socket->state() != QAbstractSocket::ConnectedState) {
        releaseRequest();
        return;
    }
    const bool cut = response.delivery == HttpResponse::Delivery::CloseMidBody;
    // A cut answer always closes, since the client can never receive the rest of the body.
    const bool close = !keepAlive || cut;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      ReasonPhrase(response.status) + "\r\n";
    bool ownDate = false;
    // A Date header from the handler replaces the generated one.
    for (const auto& header : response.headers) {
        ownDate = ownDate || header.first.compare("Date", Qt::CaseInsensitive) == 0;
    }
    if (!ownDate) {
        head += "Date: " + HttpDate() + "\r\n";
    }
    head += "Server: eveapi-sim\r\n";
    if (!response.contentType.isEmpty()) {
        head += "Content-Type: " + response.contentType + "\r\n";
    }
    for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
    }
    // Content-Length always gives the full body, so for a cut the client waits for more: a
    // 1000-byte body announces 1000 and sends 500.
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    m_socket->write(head);
    if (cut) {
        m_socket->write(response.body.left(response.body.size() / 2));
    } else {
        m_socket->write(response.body);
    }
    releaseRequest();
    if (close) {
        m_closing = true;
        m_socket->disconnectFromHost();  // sends what is buffered first
    }
}

// Clearing the buffer keeps the bad bytes from being parsed again, and keepAlive false closes the
// connection after this answer.
void HttpConnection::fail(int status) {
    HttpResponse response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = ReasonPhrase(status) + '\n';
    m_buffer.clear();
    answer(response, false);
}

// The m_open guard means a request released from several paths is reported closed once.
void HttpConnection::releaseRequest() {
    if (m_open) {
        m_open = false;
        m_server->requestClosed(m_openEsi);
    }
}

}  // namespace eveapisim
