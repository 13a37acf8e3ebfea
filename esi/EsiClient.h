#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "api/RequestPrefetcher.h"
#include "esi/EsiAnswer.h"
#include "esi/EsiCache.h"
#include "esi/EsiLimits.h"
#include "esi/EsiSettings.h"

class EsiExchange;
class QNetworkAccessManager;
class QNetworkRequest;
class cAppLog;
class cDBConnection;

// Talks to ESI: one request at a time, on the calling thread, in the manner of the XML client
// (a local event loop in short slices, stop-aware). Around every request it keeps ESI's rules:
// nothing is asked before the stored answer expires, an expired one is asked with its ETag, the
// error limit and the rate limits hold requests back, server failures are tried again a few
// times, and the daily downtime passes quietly. While the request prefetcher is active, the
// cycle's coming GETs may be sent ahead (Ahead) under the same rules; a request takes the reply
// sent ahead for it and handles its answer as its own.
class EsiClient {
public:
    // The access token of a character; nothing (with the reason in `error`) when there is none.
    using TokenProvider = std::function<std::optional<QString>(qint64 characterID, QString* error)>;
    // The access token held for a character that needs no refresh to be handed out; nothing
    // when it would.
    using HeldTokenProvider = std::function<std::optional<QString>(qint64 characterID)>;
    // Waits `ms`; false when a stop request ended the wait.
    using Waiter = std::function<bool(qint64 ms)>;
    // A page of a walk; false ends the walk as failed (the caller's import failed, or the
    // caller saw a stop request and keeps that apart itself).
    using PageHandler = std::function<bool(int page, const EsiAnswer& answer)>;

    // Three tries for a failing server: the waits between them double from here.
    static constexpr int kTries = 3;
    static constexpr int kDefaultBackoffMs = 1000;
    // A 429 without Retry-After waits this long (doubling, at most kMaxRateWaitSeconds).
    static constexpr int kDefaultRateWaitSeconds = 5;
    static constexpr int kMaxRateWaitSeconds = 300;
    // A walk does not begin this close to the expiry of its first page.
    static constexpr int kWalkExpiryMarginSeconds = 5;

    // `db` (not owned) keeps the cache and the limits; `manager` (not owned) carries the
    // requests, the client makes its own without one.
    EsiClient(EsiSettings settings, cDBConnection* db, QNetworkAccessManager* manager = nullptr);
    ~EsiClient();
    EsiClient(const EsiClient&) = delete;
    EsiClient& operator=(const EsiClient&) = delete;

    static QString TypeName() { return QStringLiteral("EsiClient"); }

    void setTokenProvider(TokenProvider provider) { m_tokens = std::move(provider); }
    void setHeldTokenProvider(HeldTokenProvider provider) { m_heldTokens = std::move(provider); }
    void setRetryBackoffMs(int firstMs) { m_backoffMs = firstMs; }
    // Replaces the stop-aware sleep (tests record the waits instead of sitting them out).
    void setWaiter(Waiter waiter) { m_waiter = std::move(waiter); }
    cAppLog* Log() const { return m_log; }
    // The database of the cache (null without one) and what ESI's limits said last.
    cDBConnection* Database() const { return m_db; }
    const EsiLimits& Limits() const { return m_limits; }
    void setLog(cAppLog* log) { m_log = log; }

    EsiAnswer Get(const EsiRequest& request);
    // A POST with request.postBody as JSON; its answer is never cached.
    EsiAnswer Post(const EsiRequest& request);
    // Stores the cache row of a fresh answer, meant to run inside the transaction that imports
    // it, so that a row never claims data the database lacks. True when there was nothing to
    // store (also for a client without a cache). Without `keepBody` the row holds no body: for a
    // feed that never reads a page again once it is imported, a later answer from the cache or a
    // 304 only says "imported".
    bool StoreCacheRow(const EsiAnswer& answer, bool keepBody = true);

    // Walks the pages of `firstPage.route` from 1 to X-Pages, handing each to `onPage`, or,
    // without a handler, collecting them in result->answers. Every page must come from the same
    // snapshot (one Last-Modified): on a difference the walk begins again once from page 1, and
    // fails on a second. After a restart the handler sees the first pages again (an import
    // de-duplicates on the row's id); a page of the newer snapshot is never handed over beside
    // pages of the older one. A page past the last answering 404 or [] ends the walk. True when
    // the walk completed.
    bool Walk(const EsiRequest& firstPage, const PageHandler& onPage, EsiWalkResult* result);

    // The GET `request` as the request prefetcher may send it ahead: with the stored answer's
    // ETag, once the character's token is held, the error limit does not hold requests back
    // and its rate bucket keeps enough tokens for it beside the requests of the bucket already
    // open. Nothing when the stored answer is still within Expires (the step asks nothing), or
    // when nothing can be sent ahead (no database, the prefetcher inactive). `ignoreExpires`:
    // the step asks in spite of Expires (a walk that began again).
    // The request a walk makes after `request` once it has read `body` (a fresh answer); none
    // when the walk ends there.
    using FollowUp =
        std::function<std::optional<EsiRequest>(const EsiRequest& request, const QByteArray& body)>;
    // With `followUp`, the answer sent ahead plans the walk's next request as soon as it
    // arrives, before its step reads it.
    std::optional<RequestPrefetcher::Request> Ahead(const EsiRequest& request,
                                                    bool ignoreExpires = false,
                                                    FollowUp followUp = {});
    // The key a request is planned and taken under.
    static QString AheadKey(const EsiRequest& request);

    // What all clients of the process did: requests sent (each try counts), and answers served
    // from the cache without a request.
    struct Totals {
        qint64 requests = 0;
        qint64 served = 0;
    };
    static Totals ProcessTotals();

    // Whether `secsSinceEpoch` lies in ESI's daily downtime (11:00 to 11:30 UTC).
    static bool InDowntime(qint64 secsSinceEpoch);

private:
    EsiAnswer request(const EsiRequest& request, bool post, bool ignoreExpires, bool quietMissing);
    EsiAnswer answerFromCache(const EsiCacheRow& row) const;
    bool send(const EsiRequest& request, bool post, const QByteArray& etag, const QString& token,
              EsiExchange* exchange);
    QNetworkRequest message(const EsiRequest& request, bool post, const QByteArray& etag,
                            const QString& token) const;
    RequestPrefetcher::Admission admitAhead(const EsiRequest& request);
    OpenRequest sendAhead(const EsiRequest& request, const QByteArray& etag,
                          QNetworkAccessManager& manager, const FollowUp& followUp);
    // The rate bucket of a request: its group ("" for a route without one).
    QString groupOf(const EsiRequest& request) const;
    void readLimits(const EsiRequest& request, const EsiExchange& exchange);
    bool wait(qint64 ms);
    void logTrace(const QString& text) const;
    void logFailure(const QString& text) const;
    QNetworkAccessManager* manager();
    cAppLog* log() const;
    QString groupKey(const EsiRequest& request) const;

    EsiSettings m_settings;
    cDBConnection* m_db;
    std::optional<EsiCache> m_cache;
    EsiLimits m_limits;
    QNetworkAccessManager* m_manager;
    std::unique_ptr<QNetworkAccessManager> m_ownManager;
    cAppLog* m_log = nullptr;
    TokenProvider m_tokens;
    HeldTokenProvider m_heldTokens;
    Waiter m_waiter;
    int m_backoffMs = kDefaultBackoffMs;
    // The rate-limit group each route answered with, by character and path: a request knows its
    // bucket before it goes out.
    QHash<QString, QString> m_groups;
    // The block whose refusal is in the log already: one line per block, not per request.
    qint64 m_refusalLogged = 0;
    // Requests sent ahead and not yet handled by their step (nor dropped), by rate bucket.
    QHash<QString, int> m_openAhead;
    // The ETag each request sent ahead carried, by its key.
    QHash<QString, QByteArray> m_aheadEtags;
    // The error limit as last read for requests sent ahead, at most once a second.
    qint64 m_errorCheckedAt = -1;
    bool m_errorHoldsBack = false;
    QObject m_context;
};
