#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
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
    int delayMs = 0;
    Delivery delivery = Delivery::Whole;
};

class HttpConnection;

// A small HTTP/1.1 server on 127.0.0.1: persistent connections, bodies by Content-Length,
// "Expect: 100-continue", requests on one connection answered in order. Each request goes to
// the handler, whose answer may ask for a delay or a broken delivery.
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

private:
    friend class HttpConnection;
    void acceptConnections();
    HttpResponse handle(const HttpRequest& request) const;

    QTcpServer* m_server;
    Handler m_handler;
    QList<QPointer<HttpConnection>> m_connections;
};

// The standard reason phrase of a status code ("OK", "Forbidden").
QByteArray ReasonPhrase(int status);

}  // namespace eveapisim
