/*
 * Serves every simulated request. The HTTP server calls handle() for each request, which records
 * it, takes at most one fault for its path, and routes it by path to SSO, then ESI, then the XML
 * and market side. That last side tries fixed documents, then files, then market aggregates, then
 * the world, and falls back to a 404 page; applyFault then rewrites the finished answer. ESI
 * answers are built in two steps so that a fault lands between EsiService::answer and finish, and
 * the limits count the faulted status. takeFault and handle both consume m_faults; statsAnswer
 * reads m_requestCount and m_esiCounts, which clearRequests resets.
 */
#include "EveApiSim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "ApiEnvelope.h"
#include "EsiHttp.h"
#include "HttpServer.h"
#include "MarketAggregates.h"
#include "RegionBook.h"
#include "Routes.h"

using namespace eveapisim;

namespace {

// The status and its reason phrase form both the title and the heading; for example, 404 yields
// "404 " followed by ReasonPhrase(404).
QByteArray HtmlPage(int status) {
    const QByteArray title = QByteArray::number(status) + ' ' + ReasonPhrase(status);
    return "<!DOCTYPE html>\n<html><head><title>" + title + "</title></head>\n<body><h1>" + title +
           "</h1><p>The service is having a moment. <br>Please try again later.</p></body>"
           "</html>\n";
}

QByteArray MalformedXml(const QByteArray& document) {
    // a document cut short never closes its root element
    if (document.size() > 200) {
        // Integer arithmetic keeps three fifths of a long document, so 1000 bytes become 600.
        // Anything of 200 bytes or fewer, an empty body included, is replaced by a fixed prolog
        // that stops inside an open element.
        return document.left(document.size() * 3 / 5);
    }
    return "<?xml version='1.0' encoding='UTF-8'?>\n<eveapi version=\"2\">\n  <currentTime>";
}

}  // namespace

EveApiSim::EveApiSim(QObject* parent) : EveApiSim(WorldConfig{}, parent) {}

EveApiSim::EveApiSim(const WorldConfig& config, QObject* parent)
    : QObject(parent), m_world(std::make_unique<World>(config)), m_server(new HttpServer(this)) {
    // The server is a QObject child of this object, so it cannot outlive the `this` that the
    // handler captures.
    m_server->setHandler([this](const HttpRequest& request) { return handle(request); });
}

EveApiSim::~EveApiSim() = default;

bool EveApiSim::listen(quint16 port) {
    return m_server->listen(port);
}

void EveApiSim::close() {
    m_server->close();
}

quint16 EveApiSim::port() const {
    return m_server->port();
}

QString EveApiSim::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString EveApiSim::errorString() const {
    return m_server->errorString();
}

void EveApiSim::setWorld(const WorldConfig& config) {
    m_world = std::make_unique<World>(config);
    // The newer snapshots were derived from the old world, so they are dropped with it. Faults,
    // documents and the region depth stay.
    m_esi.resetSnapshots();
}

void EveApiSim::setRegionDepth(int orders) {
    // A negative count becomes 0, and anything above kMaxRegionDepth is cut to that cap.
    m_esi.setRegionDepth(std::clamp<qint64>(orders, 0, kMaxRegionDepth));
}

void EveApiSim::setFault(const QString& path, const Fault& fault) {
    // Keys are stored lower-case because takeFault and answerFromDocuments lower the request path
    // before looking it up, so any casing matches.
    m_faults.insert(path.toLower(), fault);
}

void EveApiSim::clearFault(const QString& path) {
    m_faults.remove(path.toLower());
}

void EveApiSim::clearFaults() {
    m_faults.clear();
}

void EveApiSim::setDocument(const QString& path, const QByteArray& body) {
    m_documents.insert(path.toLower(), body);
}

void EveApiSim::clearDocuments() {
    m_documents.clear();
}

bool EveApiSim::setRecordFile(const QString& fileName) {
    // Resetting first closes the previous file. On an empty name, or when the open fails,
    // recording to a file is left off.
    m_recordFile.reset();
    if (fileName.isEmpty()) {
        return true;
    }
    auto file = std::make_unique<QFile>(fileName);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        return false;
    }
    m_recordFile = std::move(file);
    return true;
}

RecordedRequest EveApiSim::lastRequest() const {
    return m_requests.isEmpty() ? RecordedRequest{} : m_requests.last();
}

// This scans only the kept list, so requests dropped past kMaxKeptRequests are missing here,
// although requestCount() still includes them.
int EveApiSim::requestCount(const QString& path) const {
    int count = 0;
    for (const RecordedRequest& request : m_requests) {
        count += request.path.compare(path, Qt::CaseInsensitive) == 0 ? 1 : 0;
    }
    return count;
}

void EveApiSim::setLatencyMs(int ms) {
    m_server->setLatencyMs(ms);
}

int EveApiSim::latencyMs() const {
    return m_server->latencyMs();
}

int EveApiSim::inFlight() const {
    return m_server->inFlight();
}

int EveApiSim::maxInFlight() const {
    return m_server->maxInFlight();
}

int EveApiSim::esiMaxInFlight() const {
    return m_server->esiMaxInFlight();
}

void EveApiSim::clearRequests() {
    m_requests.clear();
    m_requestCount = 0;
    m_esiCounts = {};
    // The server restarts its peak from the requests that are open now.
    m_server->resetMaxInFlight();
}

void EveApiSim::record(const RecordedRequest& request) {
    ++m_requestCount;
    // m_requestCount counts every request, while the list keeps only the newest kMaxKeptRequests
    // by dropping the oldest.
    if (m_requests.size() >= kMaxKeptRequests) {
        m_requests.removeFirst();
    }
    m_requests.append(request);
    if (m_recordFile) {
        m_recordFile->write(QJsonDocument(request.toJson()).toJson(QJsonDocument::Compact));
        m_recordFile->write("\n");
        // Each line is flushed at once, so the file can be read while the simulator runs.
        m_recordFile->flush();
    }
    emit requestReceived(request);
}

bool EveApiSim::takeFault(const QString& path, Fault* fault) {
    // An exact path wins over "*". An exact entry of kind None returns false without falling back
    // to "*".
    auto it = m_faults.find(path.toLower());
    if (it == m_faults.end()) {
        it = m_faults.find(QStringLiteral("*"));
    }
    if (it == m_faults.end() || it->kind == Fault::Kind::None) {
        return false;
    }
    *fault = *it;
    // A positive `remaining` counts down, and the fault is erased when it reaches zero; zero or
    // less means the fault never runs out. With remaining 2, the first take leaves 1 and the
    // second erases it. The copy handed out keeps the value from before the decrement.
    if (it->remaining > 0 && --it->remaining == 0) {
        m_faults.erase(it);
    }
    return true;
}

bool EveApiSim::answerFromDocuments(const QString& path, HttpResponse* out) const {
    // Fixed documents are checked before the folder.
    const auto fixed = m_documents.constFind(path.toLower());
    if (fixed != m_documents.constEnd()) {
        out->body = *fixed;
        return true;
    }
    if (m_documentFolder.isEmpty()) {
        return false;
    }
    // the request path stays inside the folder: "..", "." and empty segments are refused
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A bare "/" has no segments and so is not answered from the folder.
    if (segments.isEmpty()) {
        return false;
    }
    for (const QString& segment : segments) {
        if (segment == QLatin1String("..") || segment == QLatin1String(".") ||
            segment.contains(QLatin1Char('\\'))) {
            return false;
        }
    }
    const QDir root(m_documentFolder);
    QFile file(root.filePath(segments.join(QLatin1Char('/'))));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    out->body = file.readAll();
    if (path.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) ||
        path.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive)) {
        out->contentType = "text/html; charset=utf-8";
    }
    return true;
}

HttpResponse EveApiSim::handle(const HttpRequest& request) {
    // The raw path is compared before anything is recorded, so statistics requests never appear in
    // the record or the counts.
    if (request.path == kStatsPath) {
        return statsAnswer(request);
    }
    RecordedRequest recorded;
    recorded.received = QDateTime::currentDateTimeUtc();
    recorded.method = QString::fromLatin1(request.method);
    // The path is percent-decoded once here, and this decoded form is used for faults, routing and
    // the record alike.
    recorded.path = QString::fromUtf8(QByteArray::fromPercentEncoding(request.path));
    recorded.query = QString::fromUtf8(request.query);
    recorded.headers = request.headers;
    recorded.body = request.body;
    recorded.params = ParseForm(request.query);
    if (request.method == "POST") {
        // For a POST, the body's fields are appended after those of the query.
        recorded.params += ParseForm(request.body);
    }
    record(recorded);

    HttpResponse response;
    Fault fault;
    // The fault is taken after recording, so a request that gets no answer still appears in the
    // record.
    const bool faulted = takeFault(recorded.path, &fault);
    if (faulted && fault.kind == Fault::Kind::NoAnswer) {
        response.delivery = HttpResponse::Delivery::NoAnswer;
        return response;
    }

    const QDateTime now = m_world->currentTime();
    if (faulted &&
        (fault.kind == Fault::Kind::PageChange || fault.kind == Fault::Kind::OtherCharacter ||
         fault.kind == Fault::Kind::BadSignature)) {
        // these change the next walk or the next token only
        if (!m_faults.remove(recorded.path.toLower())) {
            m_faults.remove(QStringLiteral("*"));
        }
    }
    // ESI and SSO answers are dated by the world's clock, as their cache headers are
    const QByteArray worldDate = HttpDateText(now.toSecsSinceEpoch());
    if (SsoService::Handles(recorded.path)) {
        response.headers.append({QByteArray("Date"), worldDate});
        m_sso.answer(*m_world, request, recorded.path, now.toSecsSinceEpoch(), baseUrl(),
                     faulted ? &fault : nullptr, &response);
        if (faulted) {
            applyFault(fault, now, &response);
        }
        return response;
    }
    if (EsiService::Handles(recorded.path)) {
        response.esi = true;
        response.headers.append({QByteArray("Date"), worldDate});
        const EsiService::Exchange exchange =
            m_esi.answer(*m_world, request, recorded.path, now.toSecsSinceEpoch(), m_sso,
                         faulted ? &fault : nullptr, &response);
        // The order is answer, fault, finish, count, so the limits and countEsi both see the
        // status after the fault has been applied.
        if (faulted) {
            applyFault(fault, now, &response);
        }
        m_esi.finish(exchange, now.toSecsSinceEpoch(), &response);
        countEsi(request, response.status);
        return response;
    }
    FormParams params = recorded.params;
    // Only this copy loses fromID, matched without regard to case; `recorded` keeps it.
    if (faulted && fault.kind == Fault::Kind::IgnoreFromId) {
        // the request stays recorded as it came; the answer is the newest page
        params.removeIf([](const QPair<QString, QString>& param) {
            return param.first.compare(QLatin1String("fromID"), Qt::CaseInsensitive) == 0;
        });
    }
    // Methods other than GET and POST get a 405 before any lookup is tried.
    if (request.method != "GET" && request.method != "POST") {
        response.status = 405;
        response.contentType = "text/html; charset=utf-8";
        response.body = HtmlPage(405);
    } else if (!answerFromDocuments(recorded.path, &response) &&
               !AnswerAggregates(m_world->config().seed, m_esi.regionDepth(), recorded.path, params,
                                 now.toSecsSinceEpoch(), &response) &&
               !AnswerFromWorld(*m_world, recorded.path, params, now, m_errorStatus, &response)) {
        response.status = 404;
        response.contentType = "text/html; charset=utf-8";
        response.body = HtmlPage(404);
    }
    // Faults also rewrite the 405 and 404 pages.
    if (faulted) {
        applyFault(fault, now, &response);
    }
    return response;
}

HttpResponse EveApiSim::statsAnswer(const HttpRequest& request) const {
    HttpResponse response;
    // The control flag marks the statistics answer apart from the service's own answers.
    response.control = true;
    response.contentType = "application/json; charset=utf-8";
    if (request.method != "GET") {
        response.status = 405;
        response.headers.append({QByteArray("Allow"), QByteArray("GET")});
        response.body = "{\"error\":\"GET only\"}";
        return response;
    }
    QJsonObject buckets;
    const QHash<QString, int> lowest = esiLowestRemaining();
    for (auto it = lowest.constBegin(); it != lowest.constEnd(); ++it) {
        buckets.insert(it.key(), it.value());
    }
    const QJsonObject stats{
        {QStringLiteral("maxInFlight"), maxInFlight()},
        {QStringLiteral("requests"), m_requestCount},
        {QStringLiteral("esiMaxInFlight"), esiMaxInFlight()},
        {QStringLiteral("esiRequests"), m_esiCounts.requests},
        {QStringLiteral("esiConditional"), m_esiCounts.conditional},
        {QStringLiteral("esi304"), m_esiCounts.notModified},
        {QStringLiteral("esi420"), m_esiCounts.errorLimited},
        {QStringLiteral("esi429"), m_esiCounts.rateLimited},
        {QStringLiteral("esiErrorLimitLowest"), esiLowestErrorRemaining()},
        {QStringLiteral("esiBucketsLowest"), buckets},
    };
    response.body = QJsonDocument(stats).toJson(QJsonDocument::Compact);
    return response;
}

void EveApiSim::countEsi(const HttpRequest& request, int status) {
    ++m_esiCounts.requests;
    // A request counts as conditional whenever it carries a non-empty If-None-Match header,
    // whatever the answer.
    m_esiCounts.conditional += request.header("If-None-Match").isEmpty() ? 0 : 1;
    m_esiCounts.notModified += status == 304 ? 1 : 0;
    m_esiCounts.errorLimited += status == 420 ? 1 : 0;
    m_esiCounts.rateLimited += status == 429 ? 1 : 0;
}

void EveApiSim::applyFault(const Fault& fault, const QDateTime& now, HttpResponse* out) {
    HttpResponse& response = *out;
    // The delay is always overwritten, with zero when the fault sets none.
    response.delayMs = fault.delayMs;
    switch (fault.kind) {
        case Fault::Kind::HttpStatus:
            response.status = fault.httpStatus;
            // Only a positive API error code replaces the body; otherwise the original body stays
            // under the new status.
            if (fault.apiErrorCode > 0) {
                response.body = ErrorDocument(fault.apiErrorCode, now);
                response.contentType = "text/xml; charset=utf-8";
            }
            break;
        case Fault::Kind::HtmlPage:
            // With no status given, the answer is 200 but its page is titled 503.
            response.status = fault.httpStatus > 0 ? fault.httpStatus : 200;
            response.contentType = "text/html; charset=utf-8";
            response.body = HtmlPage(response.status == 200 ? 503 : response.status);
            // a page of the load balancer: none of the service's headers but the date
            response.headers.removeIf([](const auto& header) { return header.first != "Date"; });
            break;
        case Fault::Kind::MalformedXml:
            response.status = 200;
            // This cuts the body already built, so the cut depends on that body's length.
            response.body = MalformedXml(response.body);
            break;
        case Fault::Kind::EmptyBody:
            response.status = 200;
            response.body.clear();
            break;
        case Fault::Kind::CloseMidBody:
            response.delivery = HttpResponse::Delivery::CloseMidBody;
            break;
        case Fault::Kind::ApiError:
            // A status of zero or less falls back to the configured API error status.
            response.status = fault.httpStatus > 0 ? fault.httpStatus : m_errorStatus;
            response.contentType = "text/xml; charset=utf-8";
            response.body = fault.apiErrorText.isEmpty()
                                ? ErrorDocument(fault.apiErrorCode, now)
                                : ErrorDocument(fault.apiErrorCode, fault.apiErrorText, now);
            break;
        case Fault::Kind::StaleCachedUntil:
            // The cachedUntil value is moved staleSeconds before the world's now, so 3600 puts it
            // an hour in the past.
            RewriteCachedUntil(&response.body, now.addSecs(-fault.staleSeconds));
            break;
        default:  // the ESI and SSO kinds are answered where those services answer
            break;
    }
}
