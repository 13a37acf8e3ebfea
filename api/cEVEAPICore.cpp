#include "api/cEVEAPICore.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "api/EveApiRequest.h"
#include "api/HostGate.h"
#include "api/KeyFailures.h"
#include "api/RequestPrefetcher.h"
#include "api/cXMLCacheFile.h"
#include "api/modNetwork.h"
#include "api/modXMLUtil.h"
#include "app/NumberReader.h"
#include "app/RunTimeError.h"
#include "app/Secrets.h"
#include "app/UiPump.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/modApp.h"
#include "app/modGlobal.h"

namespace {

// How often a wait gives the user interface a turn and looks at the stop request.
constexpr int kWaitSliceMs = 50;
// Waits at most this many times for the connection, and as often for the answer.
constexpr int kMaxWaits = 5;

// The failure numbers of the request object, read as signed 32-bit values.
constexpr std::int64_t kNotYetAvailable = -2147483638;  // 0x8000000A
// A request the host's limits held back (its error budget, a pause it asked for).
constexpr std::int64_t kRefusedByGate = -2147467260;  // 0x80004004, "operation aborted"

// The refusal last written to the log.
QString& lastRefusal() {
    static QString text;
    return text;
}

// An API time ("yyyy-MM-dd HH:mm:ss", UTC); invalid when the text is none.
QDateTime APITimeUtc(const QString& text) {
    QDateTime time = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    time.setTimeSpec(Qt::UTC);
    return time;
}

void showStatus(const QString& text) {
    modApp::StatusMsg(text);
}

void writeAppLog(const QString& text) {
    if (AppLog) {
        AppLog->WriteLog(cAppLog::XMLError, text);
    }
}

cApplication::Timeouts currentTimeouts() {
    if (Application) {
        return Application->ClientTimeouts(cApplication::TimeoutGroup::EveApi);
    }
    return cApplication::Timeouts{0, 60000, 300000, 3600000};
}

// The proxy of the settings: "host", "host:port" or "scheme://host:port".

// The request state: 1 sent, nothing back yet; 3 the answer is arriving; 4 completed.
int requestState(const QNetworkReply& reply) {
    if (reply.isFinished()) {
        return 4;
    }
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() ? 3 : 1;
}

// Waits up to `ms` for the answer to complete. The wait runs the event loop in short slices and
// gives the user interface a turn between them; a stop request ends it early.
void waitForResponse(QNetworkReply& reply, int ms) {
    const QDeadlineTimer deadline(std::max(ms, 0));
    while (!reply.isFinished() && !RunState.stopRequested()) {
        QEventLoop loop;
        QObject::connect(&reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        const qint64 slice = std::clamp<qint64>(deadline.remainingTime(), 0, kWaitSliceMs);
        QTimer::singleShot(static_cast<int>(slice), &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (deadline.hasExpired()) {
            break;
        }
        DoEvents();
    }
}

// What the client keeps of an answer besides its text.
struct Answer {
    QString errorCode;  // the "code" of //eveapi/error, empty without one
    QString errorText;
    QString cachedUntil;  // the text of //eveapi/cachedUntil, empty without one
};

// Below this size an answer's memory is left to the allocator.
constexpr qsizetype kLargeAnswerBytes = qsizetype(4) << 20;

// Parses the answer inside the buffer it is read into and writes it back once, as the compact
// text the cache stores (empty when the body is not well-formed XML). Buffer and tree are gone
// when it returns; after a large answer the pages they took go back to the system, so that the
// import of the list does not stack its own memory on top of them.
Answer readAnswer(QNetworkReply& reply, QByteArray& XML) {
    Answer answer;
    qsizetype size = 0;
    {
        QByteArray body = reply.readAll();
        size = body.size();
        pugi::xml_document document;
        if (LoadXMLDocumentInPlace(document, body)) {
            XML = XMLDocumentBytes(document, size);
            const pugi::xml_node error = document.select_node("//eveapi/error").node();
            if (error) {
                answer.errorCode = QString::fromUtf8(error.attribute("code").value());
                answer.errorText = XMLNodeText(pugi::xpath_node(error));
            }
            const pugi::xpath_node until = document.select_node("//eveapi/cachedUntil");
            if (until) {
                answer.cachedUntil = XMLNodeText(until);
            }
        }
    }
#ifdef __GLIBC__
    if (size >= kLargeAnswerBytes) {
        malloc_trim(0);
    }
#endif
    return answer;
}

}  // namespace

cEVEAPICore::cEVEAPICore(QNetworkAccessManager* manager) : m_manager(manager) {}

cEVEAPICore::~cEVEAPICore() = default;

QNetworkAccessManager* cEVEAPICore::manager() {
    if (!m_manager) {
        m_ownManager = std::make_unique<QNetworkAccessManager>();
        m_manager = m_ownManager.get();
    }
    return m_manager;
}

void cEVEAPICore::resetResults() {
    m_errorCode = 0;
    m_errorDescription.clear();
    m_httpStatus = 0;
    m_httpStatusText.clear();
    m_failureNumber = 0;
    m_failureDescription.clear();
    m_failureLine.clear();
    m_cachedUntil.clear();
}

QString cEVEAPICore::ErrorText() const {
    if (m_errorCode > 0) {
        return QStringLiteral("%1, %2").arg(m_errorCode).arg(m_errorDescription);
    }
    if (m_httpStatus != 0 && m_httpStatus != 200) {
        return QStringLiteral("%1, %2").arg(m_httpStatus).arg(m_httpStatusText);
    }
    if (m_failureNumber != 0) {
        return QStringLiteral("%1, %2").arg(m_failureNumber).arg(m_failureDescription);
    }
    return QString();
}

QString cEVEAPICore::FailureLine() const {
    if (!m_failureLine.isEmpty()) {
        return m_failureLine;
    }
    const QString text = ErrorText();
    return text.isEmpty() ? QString() : QStringLiteral("API error: ") + text;
}

void cEVEAPICore::showFailure(const QString& text) {
    if (m_failureLine.isEmpty()) {
        m_failureLine = text;
    }
    showStatus(text);
}

cAppLog* cEVEAPICore::log() const {
    return m_log ? m_log : AppLog;
}

// The failure line names the request it concerns, with the secrets masked.
void cEVEAPICore::writeFailure(std::int64_t number, const QString& description,
                               const QByteArray& XML) {
    m_failureNumber = number;
    m_failureDescription = description;
    cAppLog* target = log();
    if (!target) {
        return;
    }
    QString text;
    if (number < RunTimeError::kObjectError) {
        text = QStringLiteral("Error: %1, %2").arg(number).arg(description);
    } else {
        text = QStringLiteral("Error: %1, EVE API Error: %2, %3")
                   .arg(number)
                   .arg(m_errorCode)
                   .arg(description);
    }
    text += QStringLiteral("\r\nURL: ") + MaskSecrets(m_url) + QStringLiteral("\r\nParams: ") +
            MaskSecrets(m_params);
    if (number < RunTimeError::kObjectError && !XML.isEmpty()) {
        text += QStringLiteral("\r\nServer response: \r\n") + QString::fromUtf8(XML);
    }
    target->WriteLog(cAppLog::XMLError, text);
}

bool cEVEAPICore::GetXML(const QString& URL, const QString& Params, QString& XML) {
    QByteArray bytes;
    const bool ok = GetXML(URL, Params, bytes);
    XML = QString::fromUtf8(bytes);
    return ok;
}

bool cEVEAPICore::GetXML(const QString& URL, const QString& Params, QByteArray& XML) {
    if (cAppLog* target = log()) {
        target->WriteTrace(QStringLiteral("cEVEAPICore:GetXML->"), MaskSecrets(URL),
                           MaskSecrets(Params));
    }
    resetResults();
    m_url = URL;
    m_params = Params;
    XML.clear();

    HostGate& gate = HostGate::instance();
    gate.configureFromSettings();
    const QString host = HostGate::HostOf(URL);
    // A request sent ahead passed the host's limits when it left.
    std::optional<OpenRequest> ahead = RequestPrefetcher::instance().Take(URL, Params);
    // The step's request holds its place among the open ones from now until its answer is read,
    // also while it waits for the second's cap, so that nothing is sent ahead into its place.
    const RequestPrefetcher::OwnRequest own;
    QString refusal;
    qint64 admittedMs = -1;
    switch (ahead ? HostGate::Verdict::Go : gate.Admit(host, &refusal, &admittedMs)) {
        case HostGate::Verdict::Stopped:
            return false;
        case HostGate::Verdict::Refused:
            // One line in the log per refusal, not per request it holds back.
            showFailure(refusal);
            if (refusal != lastRefusal()) {
                lastRefusal() = refusal;
                writeAppLog(refusal);
            }
            m_failureNumber = kRefusedByGate;
            m_failureDescription = refusal;
            return false;
        case HostGate::Verdict::Go:
            break;
    }
    const bool fetched = fetch(URL, Params, XML, std::move(ahead), admittedMs);
    // The key of the request hears what it was answered: a document or an API error.
    if ((fetched || m_errorCode > 0) && !RunState.stopRequested()) {
        KeyFailures::instance().NoteRequest(Params, fetched ? 0 : m_errorCode);
    }
    if ((!fetched || m_httpStatus != 200) && !RunState.stopRequested()) {
        gate.RecordError(host);
        if (m_errorCode >= 901 && m_errorCode <= 904) {
            gate.PauseUntil(host, APITimeUtc(m_cachedUntil), m_errorCode);
        }
    }
    return fetched;
}

bool cEVEAPICore::fetch(const QString& URL, const QString& Params, QByteArray& XML,
                        std::optional<OpenRequest> ahead, qint64 admittedMs) {
    try {
        const cApplication::Timeouts timeouts = currentTimeouts();
        if (!ahead) {
            ahead = PostEveApi(*manager(), URL, Params);
            if (admittedMs >= 0) {
                const QString host = HostGate::HostOf(URL);
                QObject::connect(
                    ahead->reply.get(), &QNetworkReply::requestSent,
                    [host, admittedMs] { HostGate::instance().Sent(host, admittedMs); });
            }
        }
        QNetworkReply* const reply = ahead->reply.get();
        const modNetwork::RequestTimeouts& phases = *ahead->phases;

        const QString shownURL = MaskSecrets(URL);
        for (int waits = 0; requestState(*reply) <= 1;) {
            DoEvents();
            if (RunState.stopRequested()) {
                return false;
            }
            waitForResponse(*reply, timeouts.connect);
            if (++waits > kMaxWaits) {
                writeAppLog(QStringLiteral("Connect timed out: ") + shownURL);
                break;
            }
        }
        for (int retry = 0; requestState(*reply) < 4;) {
            DoEvents();
            if (RunState.stopRequested()) {
                return false;
            }
            ++retry;
            showStatus(
                QStringLiteral("Waiting for answer from %1, retry %2").arg(shownURL).arg(retry));
            waitForResponse(*reply, timeouts.receive);
            if (retry > kMaxWaits) {
                writeAppLog(QStringLiteral("Receive timed out: ") + shownURL);
                break;
            }
        }

        if (!reply->isFinished()) {
            writeFailure(kNotYetAvailable,
                         QStringLiteral(
                             "The data necessary to complete this operation is not yet available."),
                         XML);
            return false;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            if (phases.TimedOut()) {
                writeFailure(modNetwork::kTimedOut, QStringLiteral("The operation timed out"), XML);
            } else {
                writeFailure(modNetwork::TransportFailure(reply->error()), reply->errorString(),
                             XML);
            }
            return false;
        }
        m_httpStatus = status.toInt();
        m_httpStatusText = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        const QString statusLine =
            QStringLiteral("HTTP Error: %1, %2").arg(m_httpStatus).arg(m_httpStatusText);
        if (m_httpStatus != 200) {
            writeAppLog(statusLine + QStringLiteral("\r\nURL: ") + shownURL +
                        QStringLiteral("\r\nParams: ") + MaskSecrets(Params));
            showFailure(statusLine);
        }

        const Answer answer = readAnswer(*reply, XML);
        m_cachedUntil = answer.cachedUntil;
        if (XML.isEmpty()) {
            showFailure(QStringLiteral("EVE API Error: Server returned empty page"));
            writeFailure(RunTimeError::kObjectError, QStringLiteral("EVE API returned empty page."),
                         XML);
            return false;
        }
        const std::int32_t code = ReadInt32(answer.errorCode);
        if (code > 0) {
            m_errorCode = code;
            m_errorDescription = answer.errorText;
            const QString text =
                QStringLiteral("EVE API Error: %1, %2").arg(code).arg(m_errorDescription);
            showFailure(text);
            writeFailure(RunTimeError::kObjectError + code, text, XML);
            return false;
        }
        return true;
    } catch (const RunTimeError& failure) {
        writeFailure(failure.number(), failure.description(), XML);
    } catch (const std::exception& failure) {
        writeFailure(modNetwork::kGenericFailure, QString::fromLocal8Bit(failure.what()), XML);
    }
    return false;
}

bool cEVEAPICore::GetCharsAsXML(std::int32_t KeyID, const QString& VCode) {
    if (cAppLog* target = log()) {
        target->WriteTrace(QStringLiteral("cEVEAPICore:GetCharsAsXML->"), KeyID,
                           MaskSecrets(QStringLiteral("vCode=") + VCode));
    }
    if (KeyID < 0) {
        return false;
    }
    const QString baseURL = EveApiBaseURL();
    cXMLCacheFile cache(m_manager);
    cache.setLog(m_log);
    const bool fetched = cache.GetXML(baseURL + QStringLiteral("/account/Characters.xml.aspx"),
                                      QStringLiteral("keyID=%1&vCode=%2").arg(KeyID).arg(VCode), 0);
    m_charsXML = cache.XMLFile();
    return fetched;
}

bool cEVEAPICore::GetServerStatusAsXML() {
    if (cAppLog* target = log()) {
        target->WriteTrace(QStringLiteral("cEVEAPICore:GetServerStatusAsXML->"));
    }
    const QString baseURL = EveApiBaseURL();
    return GetXML(baseURL + QStringLiteral("/Server/ServerStatus.xml.aspx"), QString(),
                  m_serverStatusXML);
}
