#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <algorithm>
#include <functional>

class QTcpServer;
class QTcpSocket;

namespace eveapisim {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as it arrived: header names keep their spelling and order.
struct HttpRequest {
    QByteArray method;
    QByteArray target;  // path and query as sent
    QByteArray path;    // target up to "?"
    QByteArray query;   // after "?", without it
    QByteArray version;
    HeaderList headers;
    QByteArray body;

    // The first header of that name, compared without regard to case; empty when absent.
    QByteArray header(QByteArrayView name) const;
};

struct HttpResponse {
    enum class Delivery {
        Whole,         // status line, headers and the whole body
        NoAnswer,      // nothing at all; the connection stays open
        CloseMidBody,  // headers announce the whole body, half of it is sent, then close
    };
    int status = 200;
    QByteArray contentType = "text/xml; charset=utf-8";
    QByteArray body;
    HeaderList headers;  // sent after Content-Type, in this order; a Date here replaces the clock's
    int delayMs = 0;     // on top of the server's latency
    Delivery delivery = Delivery::Whole;
    // The simulator's own answer (its statistics): sent at once, never counted as open.
    bool control = false;
    // An answer of ESI's routes: also counted among the ESI requests open.
    bool esi = false;
};

class HttpConnection;

// A small HTTP/1.1 server on 127.0.0.1: persistent connections, bodies by Content-Length,
// "Expect: 100-continue", requests on one connection answered in order. Each request goes to
// the handler, whose answer may ask for a delay or a broken delivery. With a latency every
// answer leaves that long after its request arrived, on a timer of the event loop, so the
// requests of other connections are read and answered meanwhile. A request is open from its
// arrival until its answer is written (or its connection closes).
class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 32 * 1024 * 1024;

    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Listens on 127.0.0.1; port 0 picks a free one.
    bool listen(quint16 port = 0);
    // Stops listening and closes every open connection.
    void close();
    bool isListening() const;
    quint16 port() const;
    QString errorString() const;
    int connectionCount() const;

    // Milliseconds between a request's arrival and its answer (0: at once).
    void setLatencyMs(int ms) { m_latencyMs = std::max(ms, 0); }
    int latencyMs() const { return m_latencyMs; }
    // Requests open now, and the most open at once since start or resetMaxInFlight().
    int inFlight() const { return m_inFlight; }
    int maxInFlight() const { return m_maxInFlight; }
    // The same for the ESI requests alone.
    int esiMaxInFlight() const { return m_esiMaxInFlight; }
    // Starts the maxima again from the requests open now.
    void resetMaxInFlight() {
        m_maxInFlight = m_inFlight;
        m_esiMaxInFlight = m_esiInFlight;
    }

private:
    friend class HttpConnection;
    void acceptConnections();
    HttpResponse handle(const HttpRequest& request) const;
    void requestOpened(bool esi);
    void requestClosed(bool esi);

    QTcpServer* m_server;
    Handler m_handler;
    QList<QPointer<HttpConnection>> m_connections;
    int m_latencyMs = 0;
    int m_inFlight = 0;
    int m_maxInFlight = 0;
    int m_esiInFlight = 0;
    int m_esiMaxInFlight = 0;
};

// The standard reason phrase of a status code ("OK", "Forbidden").
QByteArray ReasonPhrase(int status);

}  // namespace eveapisim
