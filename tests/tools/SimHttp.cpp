/*
 * Drives single HTTP exchanges with the simulator for tests. SimPost and SimGet pass a request to
 * a QNetworkAccessManager the caller owns, and both use Wait. Wait spins a local event loop until
 * the reply finishes or a single-shot timer fires, then copies status, reason, error and body into
 * a SimReply. RawExchange skips Qt's HTTP client and cuts raw socket bytes into responses by their
 * Content-Length.
 */
#include "SimHttp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include "World.h"

namespace {

SimReply Wait(QNetworkReply* reply, int timeoutMs) {
    SimReply result;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Both signals are connected before the isFinished check, so a reply that has already finished
    // skips the loop instead of blocking until the timer fires.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    if (!reply->isFinished()) {
        loop.exec();
    }
    // Elapsed time is read before any abort, so a time-out reports about timeoutMs; after abort
    // the error reads as an operation cancelled and the body stays unread.
    result.elapsedMs = clock.elapsed();
    result.finished = reply->isFinished();
    if (!result.finished) {
        reply->abort();
    }
    result.error = reply->error();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    if (result.finished) {
        result.body = reply->readAll();
    }
    // Only the copied fields outlive this call; the reply itself goes when control next returns to
    // an event loop.
    reply->deleteLater();
    return result;
}

}  // namespace

SimReply SimPost(QNetworkAccessManager& nam, const QString& url, const QByteArray& body,
                 int timeoutMs) {
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    return Wait(nam.post(request, body), timeoutMs);
}

SimReply SimGet(QNetworkAccessManager& nam, const QString& url, int timeoutMs) {
    return Wait(nam.get(QNetworkRequest{QUrl(url)}), timeoutMs);
}

QList<QByteArray> RawExchange(quint16 port, const QByteArray& bytes, int answers, int timeoutMs) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QList<QByteArray> responses;
    if (!socket.waitForConnected(timeoutMs)) {
        return responses;
    }
    socket.write(bytes);
    QByteArray buffer;
    QElapsedTimer clock;
    clock.start();
    while (responses.size() < answers && clock.elapsed() < timeoutMs) {
        // the server runs on this thread's event loop: let it work while waiting
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        socket.waitForReadyRead(10);
        buffer += socket.readAll();
        // Only one response is cut per pass; a second one already in the buffer is taken on the
        // next pass, after another short wait.
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            continue;
        }
        // Lowercasing makes the header match case-insensitive; 15 is the length of
        // "content-length:". Example: a head ending at index 40 with "Content-Length: 12" gives a
        // response of 40 + 4 + 12 = 56 bytes, and with no such header the response ends at the
        // blank line.
        const QByteArray head = buffer.left(headEnd).toLower();
        const qsizetype at = head.indexOf("content-length:");
        const qsizetype length =
            at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        if (buffer.size() >= headEnd + 4 + length) {
            responses << buffer.left(headEnd + 4 + length);
            buffer.remove(0, headEnd + 4 + length);
        }
    }
    return responses;
}

bool LoadXml(pugi::xml_document& doc, const QByteArray& text) {
    const pugi::xml_parse_result parsed = doc.load_buffer(text.constData(), text.size());
    // EXPECT_TRUE does not stop the test, so the caller still gets false and chooses whether to go
    // on; at most 400 bytes of the text are printed.
    EXPECT_TRUE(parsed) << parsed.description() << "\n" << text.left(400).constData();
    return static_cast<bool>(parsed);
}

QByteArray KeyBody(const World& world, int account, bool corporation) {
    const SimAccount* a = world.account(account);
    if (corporation) {
        // The corporation form carries no characterID; the personal form names the account's first
        // character.
        return "keyID=" + QByteArray::number(a->keyIDCorp) + "&vCode=" + a->vCodeCorp.toLatin1();
    }
    return "keyID=" + QByteArray::number(a->keyIDChar) + "&vCode=" + a->vCodeChar.toLatin1() +
           "&characterID=" + QByteArray::number(a->characterIDs.first());
}
