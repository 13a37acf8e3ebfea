#pragma once

// The one HTTP request of the two market-service clients (EVE Central, EVE Marketdata): a
// synchronous POST of a form body or GET of a query, with the program's user agent, the proxy of
// the settings and the time-outs of the client's group. While it waits it gives the user
// interface a turn; a stop request of the cycle ends the wait at once.

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "app/config/cApplication.h"

class QNetworkAccessManager;

namespace modPriceRequest {

enum class Method { Post, Get };

struct Answer {
    // An HTTP status arrived (the answer may still be an error status).
    bool received = false;
    // The wait ended on a stop request; nothing is reported.
    bool stopped = false;
    std::int32_t status = 0;
    QString statusText;
    QByteArray body;
    // Why no status arrived: the request object's failure number and text.
    std::int64_t errorNumber = 0;
    QString errorDescription;
};

// Sends one request. Post: `params` is the form body, with "CONTENT-TYPE" and "CONTENT-LENGTH".
// Get: `url` already carries the query and only "USER-AGENT" is sent.
Answer Send(QNetworkAccessManager* manager, Method method, const QString& url,
            const QString& params, cApplication::TimeoutGroup group);

// What tells the two services apart when a document is fetched.
struct Service {
    Method method;
    cApplication::TimeoutGroup group;
    QString source;            // the client's source name, "cEVECentral:GetXML->"
    QString emptyStatus;       // the status line of an empty page
    QString emptyDescription;  // the failure text of an empty page
    // The element every usable answer holds (an XPath); a well-formed answer without it (an
    // error document, a web page written as XML) fails like an empty page. Empty: any document.
    const char* requiredPath = nullptr;
    QString unusableStatus;       // the status line of such an answer
    QString unusableDescription;  // its failure text
    // The answer is a JSON object rather than an XML document: its text is handed over as it
    // came, and an answer that is not a JSON object fails like an empty page.
    bool json = false;
};

// Fetches one document: traces the call, sends the request (Post: `params` is the body; Get:
// the query after "?"), logs and shows an HTTP error status, fails on an empty page and on an
// answer without the service's required element (or, for a JSON service, on one that is not an
// object), and writes every failure as an "Error: " line
// (201) followed by the URL and the parameters, secrets masked. True with the document text in
// `xml`; a stop request ends it with false and nothing written.
bool FetchDocument(QNetworkAccessManager* manager, const Service& service, const QString& path,
                   const QString& params, QString& xml);

// The XML text of an answer's document: empty when the body is not a well-formed document.
QString DocumentText(const QByteArray& body);

// A base URL from the configuration as the program reads it: at most 259 characters.
QString BaseURLFromSetting(const QString& value);

}  // namespace modPriceRequest
