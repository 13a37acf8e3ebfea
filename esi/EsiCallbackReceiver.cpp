/*
 * Waits for the answer to a login from two sources that meet in take: HTTP requests to a loopback
 * server (acceptConnections, readRequest) and pasted lines (OfferLine, fed from a device, from
 * standard input on Unix, or called directly). take reads code, state and error from a query,
 * turns away an answer whose state is not the expected one, keeps the code or the error and calls
 * finish. finish sets m_finished, stops reading standard input and queues the finished signal;
 * from then on take answers NotAnAnswer and the line readers stop. Wait runs short slices of the
 * event loop until that flag is set, a stop is requested or the time is up.
 */
#include "esi/EsiCallbackReceiver.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QIODevice>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <memory>

#include "app/Secrets.h"
#include "app/UiPump.h"
#include "app/modGlobal.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Each slice of Wait's event loop ends after this many ms, so pasted lines are drained and a stop
// request is seen at least this often.
constexpr int kWaitSliceMs = 50;
// A request head larger than this is no browser's redirect.
constexpr qsizetype kMaxRequestBytes = 16 * 1024;
const QByteArray kCallbackPath = QByteArrayLiteral("/callback");

// The text is HTML-escaped because it can carry m_error, which comes straight from the query.
QByteArray page(const QString& text) {
    return QByteArrayLiteral(
               "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Foxfetch</title></head>"
               "<body><p>") +
           text.toHtmlEscaped().toUtf8() + QByteArrayLiteral("</p></body></html>");
}

// Writes a whole HTTP/1.1 answer with Content-Length and Connection: close, then
// disconnectFromHost, which closes once the bytes are written; acceptConnections' disconnected
// handler then deletes the socket.
void respond(QTcpSocket* socket, int status, const QByteArray& reason, const QByteArray& body) {
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    answer += "Content-Type: text/html; charset=utf-8\r\n";
    answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    answer += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    answer += body;
    socket->write(answer);
    socket->disconnectFromHost();
}

}  // namespace

EsiCallbackReceiver::EsiCallbackReceiver(QString expectedState, Say say, QObject* parent)
    : QObject(parent), m_expectedState(std::move(expectedState)), m_say(std::move(say)) {}

EsiCallbackReceiver::~EsiCallbackReceiver() = default;

bool EsiCallbackReceiver::Listen(quint16 port, QString* error) {
    if (!m_server) {
        // The server is made once; a later Listen on a server that already listens returns true
        // and keeps the port it has.
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this,
                &EsiCallbackReceiver::acceptConnections);
    }
    // Bound to LocalHost only, so only programs on this machine reach it.
    if (m_server->isListening() || m_server->listen(QHostAddress::LocalHost, port)) {
        return true;
    }
    if (error) {
        *error = QStringLiteral("cannot receive the login on 127.0.0.1:%1 (%2)")
                     .arg(port)
                     .arg(m_server->errorString());
    }
    return false;
}

quint16 EsiCallbackReceiver::port() const {
    // 0 before Listen; after listen with port 0, serverPort gives the port the system chose.
    return m_server ? m_server->serverPort() : 0;
}

void EsiCallbackReceiver::ReadLinesFrom(QIODevice* device) {
    m_device = device;
    if (device) {
        connect(device, &QIODevice::readyRead, this, &EsiCallbackReceiver::drainDevice);
        // Lines already waiting in the device are read now, as readyRead fires only for data that
        // arrives later.
        drainDevice();
    }
}

void EsiCallbackReceiver::ReadStandardInput() {
#ifdef Q_OS_UNIX
    if (!m_stdin) {
        m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_stdin, &QSocketNotifier::activated, this,
                &EsiCallbackReceiver::readStandardInputChunk);
    }
#endif
}

void EsiCallbackReceiver::readStandardInputChunk() {
#ifdef Q_OS_UNIX
    char chunk[4096];
    // The notifier says a read will not block; it may bring half a line or several lines.
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    // 0 is the end of input and a negative count an error: either way the notifier is disabled so
    // it stops firing.
    if (got <= 0) {
        m_stdin->setEnabled(false);
        return;
    }
    m_stdinBuffer.append(chunk, static_cast<qsizetype>(got));
    // Only whole lines are taken; a trailing piece waits in m_stdinBuffer for the next chunk. The
    // loop stops as soon as an answer ended the wait, leaving later lines unread.
    for (qsizetype end = m_stdinBuffer.indexOf('\n'); end >= 0 && !m_finished;
         end = m_stdinBuffer.indexOf('\n')) {
        const QByteArray line = m_stdinBuffer.left(end);
        m_stdinBuffer.remove(0, end + 1);
        OfferLine(QString::fromUtf8(line));
    }
    if (m_finished) {
        m_stdin->setEnabled(false);
    }
#endif
}

void EsiCallbackReceiver::drainDevice() {
    // canReadLine lets only complete lines through; readLine keeps the newline, which OfferLine
    // trims.
    while (m_device && !m_finished && m_device->canReadLine()) {
        OfferLine(QString::fromUtf8(m_device->readLine()));
    }
}

bool EsiCallbackReceiver::OfferLine(const QString& line) {
    QString text = line.trimmed();
    // Blank lines are ignored without a message; once the wait is over, every line answers true.
    if (text.isEmpty() || m_finished) {
        return m_finished;
    }
    // A fragment is cut so that "#..." does not end up in the last value.
    const qsizetype fragment = text.indexOf(u'#');
    if (fragment >= 0) {
        text.truncate(fragment);
    }
    const qsizetype question = text.indexOf(u'?');
    const QString query = question >= 0 ? text.mid(question + 1) : text;
    switch (take(query)) {
        case Verdict::Accepted:
        case Verdict::Refused:
            return true;
        case Verdict::WrongState:
            // take has already told the user why; the wait goes on.
            break;
        case Verdict::NotAnAnswer:
            m_say(QStringLiteral(
                "That is not a login answer: paste the whole address the browser shows after "
                "the login (it holds code= and state=)."));
            break;
    }
    return false;
}

EsiCallbackReceiver::Verdict EsiCallbackReceiver::take(const QString& query) {
    if (m_finished) {
        return Verdict::NotAnAnswer;
    }
    const QUrlQuery items(query);
    const auto value = [&items](const QString& name) {
        return items.queryItemValue(name, QUrl::FullyDecoded);
    };
    const QString code = value(QStringLiteral("code"));
    const QString state = value(QStringLiteral("state"));
    const QString error = value(QStringLiteral("error"));
    // Neither a code nor an error: some other text, told apart from a wrong state.
    if (code.isEmpty() && error.isEmpty()) {
        return Verdict::NotAnAnswer;
    }
    // An answer for another login (an old tab, another program) must not end this one.
    if (state != m_expectedState && !(code.isEmpty() && state.isEmpty())) {
        m_say(QStringLiteral(
            "A login answer arrived that does not belong to this login (its state differs); "
            "still waiting."));
        return Verdict::WrongState;
    }
    if (!error.isEmpty()) {
        const QString description = value(QStringLiteral("error_description"));
        // E.g. error=access_denied with a description "User refused" gives "access_denied: User
        // refused".
        m_error = description.isEmpty() ? error : error + QStringLiteral(": ") + description;
        finish();
        return Verdict::Refused;
    }
    m_code = code;
    // The code is handed to RegisterSecret before finish announces it.
    RegisterSecret(code);
    finish();
    return Verdict::Accepted;
}

void EsiCallbackReceiver::finish() {
    m_finished = true;
    if (m_stdin) {
        m_stdin->setEnabled(false);
    }
    // Announced from the event loop, after the browser has its page: a window's handler may
    // go on to the code exchange at once.
    QMetaObject::invokeMethod(this, &EsiCallbackReceiver::finished, Qt::QueuedConnection);
}

void EsiCallbackReceiver::acceptConnections() {
    // Several connections can be pending for one signal, so all of them are taken.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // Each socket deletes itself once disconnected, whether respond closed it or the browser
        // did.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
    }
}

void EsiCallbackReceiver::readRequest(QTcpSocket* socket) {
    // The head read so far is kept as a property on the socket, so a request that arrives in
    // several reads is joined here.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    // A head over 16 KiB is cut off without an answer.
    if (head.size() > kMaxRequestBytes) {
        socket->abort();
        return;
    }
    // Nothing is answered until the blank line that ends the head has arrived.
    if (!head.contains("\r\n\r\n")) {
        socket->setProperty("head", head);
        return;
    }
    socket->setProperty("head", QByteArray());
    // E.g. "GET /callback?code=abc&state=xyz HTTP/1.1" splits into the method, the target and the
    // version.
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QByteArray target = requestLine.size() >= 2 ? requestLine[1] : QByteArray();
    const qsizetype question = target.indexOf('?');
    const QByteArray path = question >= 0 ? target.left(question) : target;
    // Anything but GET /callback (a browser's favicon request, say) gets a 404 and leaves the wait
    // untouched.
    if (requestLine.value(0) != "GET" || path != kCallbackPath) {
        respond(socket, 404, "Not Found", page(QStringLiteral("Not found.")));
        return;
    }
    const QString query = question >= 0 ? QString::fromUtf8(target.mid(question + 1)) : QString();
    switch (take(query)) {
        case Verdict::Accepted:
            respond(socket, 200, "OK", kReceivedPage);
            break;
        case Verdict::Refused:
            respond(socket, 200, "OK",
                    page(QStringLiteral("EVE SSO did not grant the login (%1). You may close this "
                                        "window.")
                             .arg(m_error)));
            break;
        case Verdict::WrongState:
            respond(socket, 400, "Bad Request",
                    page(QStringLiteral("This answer does not belong to the login Foxfetch is "
                                        "waiting for.")));
            break;
        case Verdict::NotAnAnswer:
            respond(socket, 400, "Bad Request",
                    page(m_finished ? QStringLiteral("Foxfetch has already received the login.")
                                    : QStringLiteral("This is not a login answer.")));
            break;
    }
}

bool EsiCallbackReceiver::Wait(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_finished && !RunState.stopRequested() && !deadline.hasExpired()) {
        QEventLoop loop;
        // finish queues finished(), so the signal arrives inside exec and ends the slice early;
        // the timer ends it otherwise.
        connect(this, &EsiCallbackReceiver::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(kWaitSliceMs, &loop, &QEventLoop::quit);
        loop.exec();
        drainDevice();
        DoEvents();
    }
    // True also when the answer came before Wait was called, since the loop then never runs.
    return m_finished;
}
