#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QIODevice;
class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

// Waits for EVE SSO's answer to a login: the browser's redirect to
// http://127.0.0.1:<port>/callback?code=...&state=..., or the same address (or just its query)
// pasted as a line, for a machine where the browser runs elsewhere. An answer whose state is not
// ours is refused with one line and the wait goes on; an "error=" answer ends the login.
// Everything runs on the event loop: a window connects to finished(), a console calls Wait().
class EsiCallbackReceiver : public QObject {
    Q_OBJECT
public:
    using Say = std::function<void(const QString&)>;

    static constexpr int kDefaultWaitMs = 10 * 60 * 1000;
    static inline const QByteArray kReceivedPage =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Foxfetch</title></head>"
        "<body><p>Foxfetch received the login; you may close this window.</p></body></html>";

    EsiCallbackReceiver(QString expectedState, Say say, QObject* parent = nullptr);
    ~EsiCallbackReceiver() override;

    // Listens on 127.0.0.1:port for the browser's redirect.
    bool Listen(quint16 port, QString* error);
    quint16 port() const;
    // Reads pasted lines from a device (a pipe, a socket, a buffer) as they arrive.
    void ReadLinesFrom(QIODevice* device);
    // Reads pasted lines from standard input without blocking the event loop.
    void ReadStandardInput();

    // Takes one line as pasted: a whole address or its query. True when it ended the wait.
    bool OfferLine(const QString& line);

    // Runs the event loop until an answer came, the time is up or a stop is requested. True when
    // an answer came (a code or an error).
    bool Wait(int timeoutMs = kDefaultWaitMs);

    bool IsFinished() const { return m_finished; }
    // The authorization code; empty unless the login came back with one.
    const QString& Code() const { return m_code; }
    // The service's refusal ("access_denied: ..."); empty unless it sent one.
    const QString& Error() const { return m_error; }

signals:
    // An answer came: Code() or Error() holds it.
    void finished();

private:
    enum class Verdict { Accepted, Refused, WrongState, NotAnAnswer };
    Verdict take(const QString& query);
    void acceptConnections();
    void readRequest(QTcpSocket* socket);
    void drainDevice();
    void readStandardInputChunk();
    void finish();

    QString m_expectedState;
    Say m_say;
    QTcpServer* m_server = nullptr;
    QPointer<QIODevice> m_device;
    QSocketNotifier* m_stdin = nullptr;
    QByteArray m_stdinBuffer;
    bool m_finished = false;
    QString m_code;
    QString m_error;
};
