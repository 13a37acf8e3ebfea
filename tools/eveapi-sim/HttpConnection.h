#pragma once

#include <QByteArray>
#include <QObject>

#include "HttpServer.h"

class QTcpSocket;

namespace eveapisim {

// One client connection of HttpServer: reads requests, hands them to the server's handler one
// at a time and writes the answers in the order the requests came.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket* socket, HttpServer* server);

    void closeNow();

private:
    enum class Parse { Incomplete, Complete, Failed };

    void readAvailable();
    void processBuffer();
    Parse parseRequest(HttpRequest* request, bool* keepAlive);
    void respond(const HttpResponse& response, bool keepAlive);
    void fail(int status);

    QTcpSocket* m_socket;
    HttpServer* m_server;
    QByteArray m_buffer;
    bool m_busy = false;  // an answer is still pending (delayed or never coming)
    bool m_continueSent = false;
    bool m_closing = false;
};

}  // namespace eveapisim
