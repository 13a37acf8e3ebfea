/*
 * Sends one synchronous HTTP request with Qt's network classes and waits in short slices that give
 * the user interface a turn and check the cycle's stop request. FetchDocument wraps Send: it turns
 * the answer into XML document text, or raw JSON text for a JSON service, and sends every failure
 * to one shared catch that writes the log line. Both read the global Application (time-outs, user
 * agent), AppLog and RunState. Without a manager, Send makes one and keeps it alive until the
 * reply is gone.
 */
#include "prices/modPriceRequest.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>

#include "api/modNetwork.h"
#include "api/modXMLUtil.h"
#include "app/RunTimeError.h"
#include "app/Secrets.h"
#include "app/UiPump.h"
#include "app/cAppLog.h"
#include "app/modApp.h"
#include "app/modGlobal.h"

namespace {

// Logging is skipped when no log object exists, so a failure still ends in a false result.
void writeLog(int eventId, const QString& text) {
    if (AppLog) {
        AppLog->WriteLog(eventId, text);
    }
}

// The lines that name the request in a failure line: the URL and the parameters, secrets masked.
QString requestLines(const QString& path, const QString& params) {
    return QStringLiteral("\r\nURL: ") + MaskSecrets(path) + QStringLiteral("\r\nParams: ") +
           MaskSecrets(params);
}

}  // namespace

namespace modPriceRequest {

namespace {

// How often a wait gives the user interface a turn and looks at the stop request.
constexpr int kWaitSliceMs = 50;
// The buffer the configuration value is read into holds 259 characters and the terminator.
constexpr int kBaseURLLength = 259;

// The status attribute becomes valid once the headers are parsed; a finished reply counts too, so
// a transport failure also ends the first wait.
bool headersArrived(const QNetworkReply& reply) {
    return reply.isFinished() ||
           reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// Waits until `done` holds, the deadline passes or a stop is requested; false unless `done`.
template <typename Done>
bool waitUntil(QNetworkReply& reply, const QDeadlineTimer& deadline, Done done) {
    // Each pass runs a fresh nested loop that quits on finished, on changed metadata or after one
    // slice. The stop request and the deadline are therefore checked at least every 50 ms.
    while (!done()) {
        if (RunState.stopRequested() || deadline.hasExpired()) {
            return false;
        }
        QEventLoop loop;
        QObject::connect(&reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&reply, &QNetworkReply::metaDataChanged, &loop, &QEventLoop::quit);
        // The slice never outlasts the deadline: with 120 ms left the slices are 50, 50 and 20 ms.
        const qint64 slice = deadline.isForever()
                                 ? kWaitSliceMs
                                 : std::clamp<qint64>(deadline.remainingTime(), 0, kWaitSliceMs);
        QTimer::singleShot(static_cast<int>(slice), &loop, &QEventLoop::quit);
        // User input is held back inside the nested loop; DoEvents then lets the interface process
        // it between slices.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        DoEvents();
    }
    return true;
}

// A time-out of 0 or less waits without limit, as the request object does.
QDeadlineTimer deadlineOf(qint64 ms) {
    return ms > 0 ? QDeadlineTimer(ms) : QDeadlineTimer(QDeadlineTimer::Forever);
}

// An unfinished reply is aborted before deletion, so a time-out or a stop does not leave the
// transfer running.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (!reply->isFinished()) {
            reply->abort();
        }
        delete reply;
    }
};

}  // namespace

Answer Send(QNetworkAccessManager* manager, Method method, const QString& url,
            const QString& params, cApplication::TimeoutGroup group) {
    Answer answer;
    const cApplication::Timeouts timeouts = Application
                                                ? Application->ClientTimeouts(group)
                                                : cApplication::Timeouts{0, 60000, 300000, 1200000};
    const QByteArray userAgent =
        Application ? Application->AppUserAgent().toUtf8() : QByteArray("Foxfetch");

    // The own manager is declared before the reply, so the reply is destroyed first and never
    // outlives its manager.
    std::unique_ptr<QNetworkAccessManager> ownManager;
    if (!manager) {
        ownManager = std::make_unique<QNetworkAccessManager>();
        manager = ownManager.get();
    }
    // The proxy is set on every call, including on a manager passed in by the caller.
    manager->setProxy(modNetwork::ConfiguredProxy());

    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("USER-AGENT", userAgent);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply;
    if (method == Method::Post) {
        const QByteArray body = params.toUtf8();
        request.setRawHeader("CONTENT-TYPE", "application/x-www-form-urlencoded");
        // The length counts UTF-8 bytes, not characters: "a=é" is 3 characters but 4 bytes.
        request.setRawHeader("CONTENT-LENGTH", QByteArray::number(body.size()));
        reply.reset(manager->post(request, body));
    } else {
        reply.reset(manager->get(request));
    }

    // Name resolution, connection and sending end when the answer's headers arrive; receiving
    // ends with the last byte.
    const qint64 untilHeaders = qint64(std::max(timeouts.resolve, 0)) +
                                std::max(timeouts.connect, 0) + std::max(timeouts.send, 0);
    QNetworkReply& r = *reply;
    // There are two phases: the headers must arrive within resolve + connect + send (5000 + 10000
    // + 15000 gives 30000 ms), and the receive time starts only after that. Negative parts count
    // as 0, and a total of 0 waits without limit.
    if (!waitUntil(r, deadlineOf(untilHeaders), [&r] { return headersArrived(r); }) ||
        !waitUntil(r, deadlineOf(timeouts.receive), [&r] { return r.isFinished(); })) {
        // A stop is checked before the time-out, so a wait that ends because of a stop is reported
        // as stopped rather than timed out.
        if (RunState.stopRequested()) {
            answer.stopped = true;
            return answer;
        }
        answer.errorNumber = modNetwork::kTimedOut;
        answer.errorDescription = QStringLiteral("The operation timed out");
        return answer;
    }
    const QVariant status = r.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A finished reply without a status failed below HTTP (name lookup, refused connection); its
    // network error is turned into the program's failure number.
    if (!status.isValid()) {
        answer.errorNumber = modNetwork::TransportFailure(r.error());
        answer.errorDescription = r.errorString();
        return answer;
    }
    // Any status counts as received, 404 and 500 included; the body is read for all of them.
    answer.received = true;
    answer.status = status.toInt();
    answer.statusText = r.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    answer.body = r.readAll();
    return answer;
}

QString DocumentText(const QByteArray& body) {
    pugi::xml_document document;
    return LoadXMLDocument(document, body) ? XMLDocumentText(document) : QString();
}

QString BaseURLFromSetting(const QString& value) {
    return value.left(kBaseURLLength);
}

bool FetchDocument(QNetworkAccessManager* manager, const Service& service, const QString& path,
                   const QString& params, QString& xml) {
    if (AppLog) {
        AppLog->WriteTrace(service.source, MaskSecrets(path), MaskSecrets(params));
    }
    // The output is cleared first, so every false result leaves it empty.
    xml.clear();
    try {
        // For Get, "?" is always appended, even when the parameters are empty.
        const Answer answer =
            service.method == Method::Post
                ? Send(manager, Method::Post, path, params, service.group)
                : Send(manager, Method::Get, path + u'?' + params, QString(), service.group);
        // A stop writes no log line and shows no status.
        if (answer.stopped) {
            return false;
        }
        // Thrown so that the shared catch below writes the "Error: " line with the request lines.
        if (!answer.received) {
            throw RunTimeError(answer.errorNumber, service.source, answer.errorDescription);
        }
        // A non-200 status is logged and shown but not thrown, for example "HTTP Error: 404, Not
        // Found" followed by the masked URL and parameters.
        if (answer.status != 200) {
            const QString statusLine =
                QStringLiteral("HTTP Error: %1, %2").arg(answer.status).arg(answer.statusText);
            writeLog(cAppLog::XMLError, statusLine + requestLines(path, params));
            modApp::StatusMsg(statusLine);
            return false;
        }
        if (service.json) {
            QJsonParseError parsed;
            // A JSON array or text that does not parse leaves the output empty, which is then
            // treated like an empty page.
            if (QJsonDocument::fromJson(answer.body, &parsed).isObject()) {
                xml = QString::fromUtf8(answer.body);
            }
            if (xml.isEmpty()) {
                modApp::StatusMsg(service.emptyStatus);
                throw RunTimeError(RunTimeError::kObjectError, service.source,
                                   service.emptyDescription);
            }
            return true;
        }
        // The document is declared here so the required-element check below can query it.
        pugi::xml_document document;
        if (LoadXMLDocument(document, answer.body)) {
            xml = XMLDocumentText(document);
        }
        if (xml.isEmpty()) {
            modApp::StatusMsg(service.emptyStatus);
            throw RunTimeError(RunTimeError::kObjectError, service.source,
                               service.emptyDescription);
        }
        if (service.requiredPath && !document.select_node(service.requiredPath).node()) {
            modApp::StatusMsg(service.unusableStatus);
            throw RunTimeError(RunTimeError::kObjectError, service.source,
                               service.unusableDescription);
        }
        return true;
    } catch (const RunTimeError& failure) {
        writeLog(cAppLog::XMLError,
                 QStringLiteral("Error: %1, %2").arg(failure.number()).arg(failure.description()) +
                     requestLines(path, params));
    } catch (const std::exception& failure) {
        writeLog(cAppLog::XMLError, QStringLiteral("Error: %1, %2")
                                            .arg(RunTimeError::kObjectError)
                                            .arg(QString::fromLocal8Bit(failure.what())) +
                                        requestLines(path, params));
    }
    // The output is cleared again because a failed required-element check has already filled it.
    xml.clear();
    return false;
}

}  // namespace modPriceRequest
