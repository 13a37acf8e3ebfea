#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "api/EveApiRequest.h"

class QNetworkAccessManager;
class cAppLog;

// Sends one request to the EVE API and hands back the answer as XML text. One object serves one
// request at a time; the XML cache makes a fresh one for every download. While it waits for the
// server it gives the user interface a turn, and a stop request of the cycle ends the wait at
// once, silently. Every request passes the host's limits first (HostGate): the requests a
// second, the error budget, and the pause an answer of error 901 to 904 asks for.
// What a request made with an EVE API key was answered goes to KeyFailures.
class cEVEAPICore {
public:
    // `manager` (not owned) carries the requests; without one the object makes its own.
    explicit cEVEAPICore(QNetworkAccessManager* manager = nullptr);
    ~cEVEAPICore();
    cEVEAPICore(const cEVEAPICore&) = delete;
    cEVEAPICore& operator=(const cEVEAPICore&) = delete;

    static QString TypeName() { return QStringLiteral("cEVEAPICore"); }

    // Posts `Params` unchanged to `URL`. True when a usable document came back (in `XML`, as
    // compact UTF-8 text); false otherwise, with the result members telling why. Never raises.
    bool GetXML(const QString& URL, const QString& Params, QByteArray& XML);
    bool GetXML(const QString& URL, const QString& Params, QString& XML);
    // The text of the last answer's "//eveapi/cachedUntil" (empty when it has none), read while
    // the answer was parsed.
    QString CachedUntil() const { return m_cachedUntil; }
    // The account's character list through the cache (query type 0); false for a negative key.
    bool GetCharsAsXML(std::int32_t KeyID, const QString& VCode);
    // The server status, straight from the server.
    bool GetServerStatusAsXML();

    std::int32_t ErrorCode() const { return m_errorCode; }
    QString ErrorDescription() const { return m_errorDescription; }
    std::int32_t HTTPStatus() const { return m_httpStatus; }
    QString HTTPStatusText() const { return m_httpStatusText; }
    // The code and text of the last request's failure, "203, Authentication failure.": the API
    // error when the answer held one, else the HTTP status when it was not 200, else the number
    // and text of the failure itself. Empty when the request did not fail (or was stopped).
    QString ErrorText() const;
    // After a GetXML that handed back no document, why, in one line: the first failure line it
    // showed on the status line ("HTTP Error: 503, Service Unavailable", "EVE API Error: 203,
    // Authentication failure.", a refusal of the host's limits), else, for a failure only the
    // log names (no answer in time, a broken connection), "API error: " and ErrorText(). Empty
    // for a request that was stopped.
    QString FailureLine() const;
    // The documents the two helpers obtained.
    QString CharsXML() const { return m_charsXML; }
    QString ServerStatusXML() const { return m_serverStatusXML; }

    // Where the client writes its trace and failure lines; when empty, the application log
    // takes them, so that no failed request goes unrecorded.
    cAppLog* Log() const { return m_log; }
    void setLog(cAppLog* log) { m_log = log; }

private:
    // Waits for the answer of `ahead` (a request sent before its step asked), else sends the
    // request itself (`admittedMs`: when the host's cap counted it, -1 when none did).
    bool fetch(const QString& URL, const QString& Params, QByteArray& XML,
               std::optional<OpenRequest> ahead, qint64 admittedMs);
    QNetworkAccessManager* manager();
    void resetResults();
    cAppLog* log() const;
    void writeFailure(std::int64_t number, const QString& description, const QByteArray& XML);
    // Shows a failure on the status line; the first one of the request is its failure line.
    void showFailure(const QString& text);

    QNetworkAccessManager* m_manager = nullptr;
    std::unique_ptr<QNetworkAccessManager> m_ownManager;
    cAppLog* m_log = nullptr;
    std::int32_t m_errorCode = 0;
    QString m_errorDescription;
    std::int32_t m_httpStatus = 0;
    QString m_httpStatusText;
    // The request being made, named in the failure lines, and the failure it ended with.
    QString m_url;
    QString m_params;
    std::int64_t m_failureNumber = 0;
    QString m_failureDescription;
    QString m_failureLine;
    QString m_cachedUntil;
    QString m_charsXML;
    QString m_serverStatusXML;
};
