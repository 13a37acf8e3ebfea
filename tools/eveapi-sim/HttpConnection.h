#pragma once

#include <QByteArray>
#include <QObject>

#include "HttpServer.h"

class QTcpSocket;

namespace eveapisim {

// One client connection of HttpServer: reads requests, hands them to the server's handler one
// at a time and writes the answers in the order the requests came, each after the server's
// latency. It holds at most one open request: the next is read once the answer is out.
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
    void answer(const HttpResponse& response, bool keepAlive);
    void respond(const HttpResponse& response, bool keepAlive);
    void fail(int status);
    // The open request, if any, no longer counts as open.
    void releaseRequest();

    QTcpSocket* m_socket;
    HttpServer* m_server;
    QByteArray m_buffer;
    bool m_busy = false;  // an answer is still pending (delayed or never coming)
    bool m_continueSent = false;
    bool m_closing = false;
    bool m_open = false;     // a request counted by the server awaits its answer
    bool m_openEsi = false;  // and it is an ESI request
};

}  // namespace eveapisim
