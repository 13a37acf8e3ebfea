#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One ESI request: the route as ESI names it (path and query, without the page), the character
// whose token it needs (0: a public route), the page of a paged route and, for a POST, the JSON
// body.
struct EsiRequest {
    EsiRequest() = default;
    EsiRequest(QString route_, qint64 characterID_ = 0, int page_ = 0)
        : route(std::move(route_)), characterID(characterID_), page(page_) {}

    QString route;
    qint64 characterID = 0;
    int page = 0;  // 0: the route has no pages
    QByteArray postBody;
    // Stores the cache row of a fresh answer at once, for answers no import stores in its own
    // transaction (a character's corporation, the server status).
    bool storeAtOnce = false;

    // The route with its page: the key of the cache row and what the request asks for.
    QString routeWithPage() const {
        if (page <= 0) {
            return route;
        }
        return route + (route.contains(u'?') ? u'&' : u'?') + QStringLiteral("page=") +
               QString::number(page);
    }
};

struct EsiAnswer {
    enum class Outcome {
        Fresh,        // a new body: parse and import it, then store its cache row
        NotModified,  // the body imported before (stored or answered 304): nothing to import
        Failed,       // error says why
        Stopped,      // a stop request ended a wait
        Refused,      // a limit of ESI holds requests back; error says until when
        Downtime,     // the daily downtime: a quiet condition, nothing in the log
    };
    Outcome outcome = Outcome::Failed;
    int httpStatus = 0;  // 0: no request went out, or no HTTP answer came back
    QByteArray body;
    int pages = 0;       // X-Pages; 0 when the answer has none
    qint64 expires = 0;  // seconds since 1970 UTC; 0 when unknown
    qint64 lastModified = 0;
    QString etag;
    QString error;  // one line, secrets masked

    // The key of the cache row this answer would store (empty for answers that are not cached).
    qint64 characterID = 0;
    QString cacheRoute;

    bool ok() const { return outcome == Outcome::Fresh || outcome == Outcome::NotModified; }
};

// How a walk over the pages of a route ended.
struct EsiWalkResult {
    EsiAnswer::Outcome outcome = EsiAnswer::Outcome::Failed;  // Failed, Stopped, ... or Fresh
    bool changed = false;  // some page came with a fresh body (false: every page not modified)
    int pages = 0;         // pages handed over by the walk that completed
    int restarts = 0;
    QString error;
    QList<EsiAnswer> answers;  // the pages, when the walk was asked to collect them
};
