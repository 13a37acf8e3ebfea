/*
 * Sends ESI requests through a cache, the error and rate limits, and retries. request carries each
 * one: it takes a reply the prefetcher sent ahead when its ETag still matches the stored row,
 * serves the stored row without asking before its Expires, gets a token, then loops over the
 * error-limit check, pacing by rate group, sending, reading the limit headers and deciding by
 * status (2xx fresh, 304 from the row, 420 and 429 blocks, downtime, server retries with backoff,
 * failure). Ahead, admitAhead and sendAhead plan requests for the prefetcher under the same
 * limits, counting the open ones per bucket in m_openAhead and keeping each one's ETag in
 * m_aheadEtags. StoreCacheRow writes a fresh answer's row; g_totals adds up requests and cache
 * hits of every client.
 */
#include "esi/EsiClient.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimeZone>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <utility>

#include "app/Clock.h"
#include "app/Secrets.h"
#include "app/UiPump.h"
#include "app/cAppLog.h"
#include "app/modGlobal.h"
#include "esi/EsiExchange.h"
#include "esi/HttpDate.h"

namespace {

// What every client of the process did, for the run's summary.
EsiClient::Totals g_totals;

}  // namespace

EsiClient::Totals EsiClient::ProcessTotals() {
    // A copy of the counters as they stand now.
    return g_totals;
}

namespace {

constexpr int kWaitSliceMs = 50;

qint64 nowMs() {
    return Clock::current().now().toMSecsSinceEpoch();
}

// The "error" text of an ESI error body; empty for anything else (a load balancer's HTML page).
QString errorMessage(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) {
        return QString();
    }
    const QJsonObject object = document.object();
    QString text = object.value(QStringLiteral("error")).toString();
    const QString description = object.value(QStringLiteral("error_description")).toString();
    if (!description.isEmpty()) {
        text += (text.isEmpty() ? QString() : QStringLiteral(": ")) + description;
    }
    // simplified collapses whitespace and the text is cut to 300 characters:
    // {"error":"x","error_description":"y"} gives "x: y".
    return text.simplified().left(300);
}

// The line of a request that failed for good: no answer, a server that kept failing, or an
// answer ESI meant (with its error text).
QString failureLine(int status, const QString& route, const QString& message,
                    const QString& transportError) {
    // Status 0 means no HTTP answer came back: the line names the transport error instead.
    if (status == 0) {
        return QStringLiteral("ESI did not answer %1 (%2) %3 times; the feed fails for this cycle.")
            .arg(route, transportError)
            .arg(EsiClient::kTries);
    }
    // The three statuses request retries; reaching this line means kTries of them in a row.
    if (status == 502 || status == 503 || status == 504) {
        return QStringLiteral("ESI answered %1 to %2 %3 times; the feed fails for this cycle.")
            .arg(status)
            .arg(route)
            .arg(EsiClient::kTries);
    }
    // Any other status was not retried; ESI's own message, if any, is added masked.
    return QStringLiteral("ESI answered %1 to %2").arg(status).arg(route) +
           (message.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + MaskSecrets(message));
}

int headerInt(const QByteArray& value, int ifMissing) {
    bool ok = false;
    const int number = value.trimmed().toInt(&ok);
    // A missing or non-numeric header gives ifMissing; " 12 " gives 12.
    return ok ? number : ifMissing;
}

}  // namespace

EsiClient::EsiClient(EsiSettings settings, cDBConnection* db, QNetworkAccessManager* manager)
    : m_settings(std::move(settings)), m_db(db), m_limits(db), m_manager(manager) {
    if (m_db) {
        // Without a database there is no cache: every place that tests m_cache skips the load or
        // the store.
        m_cache.emplace(*m_db);
    }
}

EsiClient::~EsiClient() {
    // What the prefetcher holds of this client's requests calls back into it.
    if (RequestPrefetcher::instance().Pending() > 0) {
        RequestPrefetcher::instance().Clear();
    }
}

QNetworkAccessManager* EsiClient::manager() {
    if (!m_manager) {
        // Made on the first send when no manager was given, and owned by this client.
        m_ownManager = std::make_unique<QNetworkAccessManager>();
        m_manager = m_ownManager.get();
    }
    return m_manager;
}

cAppLog* EsiClient::log() const {
    // Falls back to the global AppLog when no log of its own is set.
    return m_log ? m_log : AppLog;
}

void EsiClient::logTrace(const QString& text) const {
    if (cAppLog* target = log()) {
        target->WriteTrace(QStringLiteral("EsiClient->"), text);
    }
}

void EsiClient::logFailure(const QString& text) const {
    if (cAppLog* target = log()) {
        target->WriteLog(cAppLog::XMLError, text);
    }
}

bool EsiClient::InDowntime(qint64 secsSinceEpoch) {
    // E.g. 11:15 UTC is inside the window [11:00, 11:30); 11:30 itself is outside.
    const QTime time = QDateTime::fromSecsSinceEpoch(secsSinceEpoch, QTimeZone::utc()).time();
    return time >= QTime(11, 0) && time < QTime(11, 30);
}

QString EsiClient::groupKey(const EsiRequest& request) const {
    // The query and the page are dropped: character 0 and "/status/?x=1" give "0:/status/", so all
    // pages of a route share one group.
    const QString path = request.route.section(u'?', 0, 0);
    return QString::number(request.characterID) + u':' + path;
}

bool EsiClient::wait(qint64 ms) {
    if (m_waiter) {
        // An installed waiter replaces the loop below entirely.
        return m_waiter(ms);
    }
    // A negative time counts as 0, when the loop does not run and the answer only says whether a
    // stop was requested.
    const QDeadlineTimer deadline(std::max<qint64>(ms, 0));
    while (!deadline.hasExpired()) {
        if (RunState.stopRequested()) {
            return false;
        }
        QEventLoop loop;
        const qint64 slice = std::clamp<qint64>(deadline.remainingTime(), 0, kWaitSliceMs);
        QTimer::singleShot(static_cast<int>(slice), &loop, &QEventLoop::quit);
        // User input is left out of each slice; DoEvents then runs the program's own pump.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        DoEvents();
    }
    return !RunState.stopRequested();
}

EsiAnswer EsiClient::answerFromCache(const EsiCacheRow& row) const {
    EsiAnswer answer;
    // A cached answer is NotModified with httpStatus 0, as no request went out.
    answer.outcome = EsiAnswer::Outcome::NotModified;
    answer.body = row.body;
    answer.pages = row.pages;
    answer.expires = row.expires;
    answer.lastModified = row.lastModified;
    answer.etag = row.etag;
    answer.characterID = row.characterID;
    answer.cacheRoute = row.route;
    return answer;
}

QNetworkRequest EsiClient::message(const EsiRequest& request, bool post, const QByteArray& etag,
                                   const QString& token) const {
    // baseURL followed by the route with its page.
    QNetworkRequest message{QUrl(m_settings.baseURL + request.routeWithPage())};
    message.setRawHeader("X-Compatibility-Date", m_settings.compatibilityDate.toUtf8());
    message.setRawHeader("User-Agent", m_settings.userAgent().toUtf8());
    message.setRawHeader("Accept", "application/json");
    // Accept-Encoding is left to Qt, which then asks for gzip and unpacks the answer itself.
    if (!token.isEmpty()) {
        message.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    }
    if (!etag.isEmpty()) {
        // The stored row's ETag, so ESI can answer 304 instead of sending the body again.
        message.setRawHeader("If-None-Match", etag);
    }
    if (post) {
        message.setRawHeader("Content-Type", "application/json");
    }
    return message;
}

bool EsiClient::send(const EsiRequest& request, bool post, const QByteArray& etag,
                     const QString& token, EsiExchange* exchange) {
    QNetworkRequest built = message(request, post, etag, token);
    return exchange->Run(*manager(), built, post, request.postBody);
}

QString EsiClient::groupOf(const EsiRequest& request) const {
    const QString group = m_groups.value(groupKey(request));
    // The group an answer of this character and path named, else the one EsiLimits knows for the
    // path; an empty group skips pacing and the bucket counts.
    return group.isEmpty() ? EsiLimits::KnownGroup(request.route.section(u'?', 0, 0)) : group;
}

QString EsiClient::AheadKey(const EsiRequest& request) {
    // E.g. character 123, page 2 of "/characters/123/assets/" gives
    // "esi:123:/characters/123/assets/?page=2"; request looks up the reply sent ahead under the
    // same key.
    return QStringLiteral("esi:%1:").arg(request.characterID) + request.routeWithPage();
}

std::optional<RequestPrefetcher::Request> EsiClient::Ahead(const EsiRequest& request,
                                                           bool ignoreExpires, FollowUp followUp) {
    if (!m_cache || !RequestPrefetcher::instance().Active()) {
        // Without a cache or an active prefetcher nothing is planned.
        return std::nullopt;
    }
    const std::optional<EsiCacheRow> row =
        m_cache->Load(request.characterID, request.routeWithPage());
    // A stored row still before its Expires is not asked for ahead, the same rule request keeps.
    if (row && !ignoreExpires && Clock::current().secsSinceEpoch() < row->expires) {
        return std::nullopt;
    }
    // The ETag is captured now; request compares it with the row's ETag at its own time.
    const QByteArray etag = row ? row->etag.toUtf8() : QByteArray();
    RequestPrefetcher::Request planned;
    planned.url = AheadKey(request);
    planned.admit = [this, request] { return admitAhead(request); };
    planned.send = [this, request, etag,
                    followUp = std::move(followUp)](QNetworkAccessManager& network) {
        return sendAhead(request, etag, network, followUp);
    };
    return planned;
}

RequestPrefetcher::Admission EsiClient::admitAhead(const EsiRequest& request) {
    using Admission = RequestPrefetcher::Admission;
    if (RunState.stopRequested()) {
        return Admission::Later;
    }
    // A token that needs a refresh is the step's to get: a refresh is no request to send ahead.
    if (request.characterID != 0 && (!m_heldTokens || !m_heldTokens(request.characterID))) {
        return Admission::Later;
    }
    // Another process may meet the error limit: its row is read again once a second at most.
    const qint64 now = Clock::current().secsSinceEpoch();
    if (now != m_errorCheckedAt) {
        m_errorCheckedAt = now;
        // One lookup of the error limit per second, however many requests ask for admission in it.
        m_errorHoldsBack = !m_limits.ErrorLimitRefusal(now).isEmpty();
    }
    if (m_errorHoldsBack) {
        return Admission::Later;
    }
    const QString group = groupOf(request);
    // The bucket's count of requests still on their way goes to AdmitsAhead with the group.
    if (!group.isEmpty() &&
        !m_limits.AdmitsAhead(
            group, request.characterID,
            m_openAhead.value(group + u':' + QString::number(request.characterID)), nowMs())) {
        return Admission::Later;
    }
    return Admission::Go;
}

OpenRequest EsiClient::sendAhead(const EsiRequest& request, const QByteArray& etag,
                                 QNetworkAccessManager& network, const FollowUp& followUp) {
    QString token;
    if (request.characterID != 0) {
        const std::optional<QString> held =
            m_heldTokens ? m_heldTokens(request.characterID) : std::nullopt;
        if (!held) {
            // The token is gone since admission: an empty OpenRequest goes back, and nothing is
            // counted or remembered.
            return {};
        }
        token = *held;
    }
    logTrace(QStringLiteral("GET %1 sent ahead").arg(MaskSecrets(request.routeWithPage())));
    QNetworkRequest built = message(request, false, etag, token);
    OpenRequest open = EsiExchange::Open(network, built, false, QByteArray());
    ++g_totals.requests;
    // Remembered under the request's key, so request can check it against the row's ETag when it
    // takes the reply.
    m_aheadEtags.insert(AheadKey(request), etag);
    // The request counts against its bucket while it is on its way. Its answer's rate headers
    // are read as soon as it arrives, so that the bucket's remainder (which then holds its cost)
    // is known before the step comes to it: the first answer of a bucket no answer has measured
    // lets the others go.
    if (followUp && open.reply) {
        // The walk's next request goes out while this answer waits for its step. Its body is
        // only looked at here: the step reads it whole.
        QNetworkReply* reply = open.reply.get();
        QObject::connect(
            reply, &QNetworkReply::finished, &m_context, [this, reply, request, followUp] {
                // Only a 200 answer has a body that can name a next request.
                if (reply->error() != QNetworkReply::NoError ||
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
                    return;
                }
                const std::optional<EsiRequest> next =
                    followUp(request, reply->peek(reply->bytesAvailable()));
                if (!next) {
                    return;
                }
                if (std::optional<RequestPrefetcher::Request> planned =
                        Ahead(*next, false, followUp)) {
                    // The next request is planned to follow this one's key.
                    RequestPrefetcher::instance().PlanAfter(AheadKey(request), *planned);
                }
            });
    }
    const QString group = groupOf(request);
    if (!group.isEmpty()) {
        const QString bucket = group + u':' + QString::number(request.characterID);
        ++m_openAhead[bucket];
        QNetworkReply* reply = open.reply.get();
        // Shared by both paths below, so the bucket's count drops once only: when the rate headers
        // arrive, or else when the reply is destroyed.
        const auto counted = std::make_shared<bool>(false);
        const auto arrived = [this, bucket, counted] {
            if (!std::exchange(*counted, true)) {
                --m_openAhead[bucket];
            }
        };
        QObject::connect(
            reply, &QNetworkReply::finished, &m_context, [this, reply, request, arrived] {
                const QByteArray remaining = reply->rawHeader("x-ratelimit-remaining");
                const QString answered = QString::fromUtf8(reply->rawHeader("x-ratelimit-group"));
                // An answer without them leaves its cost unknown: it counts on
                // until its step has read it.
                if (!remaining.isEmpty() && !answered.isEmpty()) {
                    m_limits.ReadRate(answered, request.characterID,
                                      QString::fromUtf8(reply->rawHeader("x-ratelimit-limit")),
                                      headerInt(remaining, -1), nowMs());
                    arrived();
                }
            });
        // Destroyed after its step read it, this covers answers without rate headers and failed
        // ones.
        QObject::connect(reply, &QObject::destroyed, &m_context, arrived);
    }
    return open;
}

void EsiClient::readLimits(const EsiRequest& request, const EsiExchange& exchange) {
    const qint64 now = Clock::current().secsSinceEpoch();
    const QByteArray remain = exchange.Header("x-esi-error-limit-remain");
    if (!remain.isEmpty()) {
        // An unreadable remainder counts as kErrorMargin + 1 and an unreadable or missing reset as
        // kDefaultErrorWindowSeconds.
        m_limits.ReadErrorLimit(headerInt(remain, EsiLimits::kErrorMargin + 1),
                                headerInt(exchange.Header("x-esi-error-limit-reset"),
                                          EsiLimits::kDefaultErrorWindowSeconds),
                                now);
    }
    const QString group = QString::fromUtf8(exchange.Header("x-ratelimit-group"));
    if (!group.isEmpty()) {
        // Kept so groupOf knows the path's group before its next request is sent.
        m_groups.insert(groupKey(request), group);
        const QByteArray remaining = exchange.Header("x-ratelimit-remaining");
        if (!remaining.isEmpty()) {
            // An unreadable remainder is passed as -1.
            m_limits.ReadRate(group, request.characterID,
                              QString::fromUtf8(exchange.Header("x-ratelimit-limit")),
                              headerInt(remaining, -1), nowMs());
        }
    }
}

EsiAnswer EsiClient::Get(const EsiRequest& request) {
    return this->request(request, false, false, false);
}

EsiAnswer EsiClient::Post(const EsiRequest& request) {
    return this->request(request, true, false, false);
}

EsiAnswer EsiClient::request(const EsiRequest& request, bool post, bool ignoreExpires,
                             bool quietMissing) {
    const QString route = request.routeWithPage();
    const QString shown = MaskSecrets(route);
    logTrace((post ? QStringLiteral("POST ") : QStringLiteral("GET ")) + shown);
    EsiAnswer answer;
    answer.characterID = request.characterID;
    // POST answers are never cached: the empty cacheRoute makes StoreCacheRow skip them.
    answer.cacheRoute = post ? QString() : route;

    // The reply sent ahead for this request, if any: it went out under the same rules.
    std::optional<OpenRequest> ahead;
    QByteArray aheadEtag;
    RequestPrefetcher& prefetcher = RequestPrefetcher::instance();
    // POSTs are never sent ahead.
    if (!post && prefetcher.Active()) {
        const QString key = AheadKey(request);
        // Take removes the reply it finds; without one, ahead stays empty.
        ahead = prefetcher.Take(key, QString());
        // The remembered ETag is removed too; it is empty when none was kept.
        aheadEtag = m_aheadEtags.take(key);
    }

    std::optional<EsiCacheRow> row;
    if (!post && m_cache) {
        row = m_cache->Load(request.characterID, route);
    }
    // A reply asked with an ETag the stored answer no longer has could say 304 to the wrong
    // body: it is dropped and the request sent afresh.
    if (ahead && aheadEtag != (row ? row->etag.toUtf8() : QByteArray())) {
        ahead.reset();
    }
    const Clock& clock = Clock::current();
    // Before its Expires, ESI would only hand back the copy we hold; asking earlier is what
    // gets an application banned.
    if (row && !ignoreExpires && clock.secsSinceEpoch() < row->expires) {
        // A cache hit counts in served, not in requests.
        ++g_totals.served;
        return answerFromCache(*row);
    }

    QString token;
    // A public route (character 0) goes without a token.
    if (request.characterID != 0) {
        QString why;
        const std::optional<QString> found =
            m_tokens ? m_tokens(request.characterID, &why) : std::nullopt;
        // Without a token the answer stays Failed with the reason and no request goes out.
        if (!found) {
            answer.error = MaskSecrets(
                why.isEmpty()
                    ? QStringLiteral("No access token for character %1.").arg(request.characterID)
                    : why);
            return answer;
        }
        token = *found;
    }

    // serverTries counts answers of 0, 502, 503 or 504 and rateWaits the 429s; rateWaitSeconds
    // doubles for each 429 without a usable Retry-After.
    int serverTries = 0;
    int rateWaits = 0;
    qint64 rateWaitSeconds = kDefaultRateWaitSeconds;
    for (;;) {
        if (RunState.stopRequested()) {
            answer.outcome = EsiAnswer::Outcome::Stopped;
            return answer;
        }
        const qint64 now = clock.secsSinceEpoch();
        // Checked every round, so a 420 below ends here as Refused on the next pass.
        const QString refusal = m_limits.ErrorLimitRefusal(now);
        if (!refusal.isEmpty()) {
            answer.outcome = EsiAnswer::Outcome::Refused;
            answer.error = refusal;
            // Logged once for each BlockedUntil value, so repeated refusals of one block write one
            // line.
            if (m_refusalLogged != m_limits.BlockedUntil()) {
                m_refusalLogged = m_limits.BlockedUntil();
                logFailure(refusal);
            }
            return answer;
        }
        const QString group = groupOf(request);
        // A reply sent ahead is on its way: it waited for its bucket when it left.
        if (!group.isEmpty() && !ahead) {
            // Not paced when a reply sent ahead is used, as it was paced when it left.
            const qint64 pace = m_limits.PaceMs(group, request.characterID, nowMs());
            if (pace > 0) {
                logTrace(
                    QStringLiteral("rate group %1 runs low; waiting %2 ms").arg(group).arg(pace));
                if (!wait(pace)) {
                    answer.outcome = EsiAnswer::Outcome::Stopped;
                    return answer;
                }
            }
        }

        EsiExchange exchange;
        // The step's request holds its place among the open ones until its answer is read.
        const RequestPrefetcher::OwnRequest own;
        bool answered = false;
        if (ahead) {
            answered = exchange.Await(std::move(*ahead));
            // The reply is used up; a retry of this request sends afresh through send.
            ahead.reset();
        } else {
            ++g_totals.requests;
            answered =
                send(request, post, row ? row->etag.toUtf8() : QByteArray(), token, &exchange);
        }
        // Only a stop ends here; any other failure to answer goes on with status 0.
        if (!answered && exchange.Stopped()) {
            answer.outcome = EsiAnswer::Outcome::Stopped;
            return answer;
        }
        // Limit headers are read from every answer, failed ones too, before the status decides.
        readLimits(request, exchange);
        const int status = exchange.Status();
        logTrace(QStringLiteral("%1 answered %2")
                     .arg(shown, status == 0 ? MaskSecrets(exchange.TransportError())
                                             : QString::number(status)));
        answer.httpStatus = status;

        if (status >= 200 && status < 300) {
            answer.outcome = EsiAnswer::Outcome::Fresh;
            answer.body = exchange.Body();
            // No X-Pages gives 0: the route has no pages.
            answer.pages = headerInt(exchange.Header("x-pages"), 0);
            answer.expires = HttpDate::Parse(exchange.Header("expires"));
            answer.lastModified = HttpDate::Parse(exchange.Header("last-modified"));
            answer.etag = QString::fromUtf8(exchange.Header("etag"));
            if (request.storeAtOnce) {
                // Only such requests are stored here; for others the caller calls StoreCacheRow
                // itself.
                StoreCacheRow(answer);
            }
            return answer;
        }
        // A 304 without a stored row has no body to give and ends below as a failure.
        if (status == 304 && row) {
            EsiAnswer unchanged = answerFromCache(*row);
            unchanged.httpStatus = 304;
            // Whether ESI renews Expires on a 304 is not known: a new one is taken, none keeps
            // the old (already passed), so the next request asks again.
            const qint64 expires = HttpDate::Parse(exchange.Header("expires"));
            // E.g. the row says 1000 and the header 1300: the answer and the row take 1300.
            // Without the header the row keeps 1000.
            if (expires > 0 && expires != row->expires) {
                unchanged.expires = expires;
                m_cache->RenewExpires(row->characterID, row->route, expires);
            }
            const qint64 lastModified = HttpDate::Parse(exchange.Header("last-modified"));
            if (lastModified > 0) {
                // Only the answer takes it; the row keeps its own Last-Modified.
                unchanged.lastModified = lastModified;
            }
            return unchanged;
        }
        if (status == 420) {
            // A missing reset header is passed as 0.
            m_limits.ErrorLimitReached(headerInt(exchange.Header("x-esi-error-limit-reset"), 0),
                                       now);
            continue;  // answered by the refusal at the top
        }
        if (status == 429) {
            // After kTries waits, the next 429 fails the request.
            if (++rateWaits > kTries) {
                answer.error = QStringLiteral(
                                   "ESI kept answering 429 (too many requests) to %1; "
                                   "the feed fails for this cycle.")
                                   .arg(shown);
                logFailure(answer.error);
                return answer;
            }
            // Retry-After holds seconds, or (as HTTP allows) the date to wait for.
            const QByteArray retryAfter = exchange.Header("retry-after");
            qint64 seconds = headerInt(retryAfter, -1);
            // E.g. "Retry-After: 30" gives 30; an HTTP date 90 s ahead gives 90; a date already
            // passed gives 0.
            if (seconds < 0 && HttpDate::Parse(retryAfter) > 0) {
                seconds = std::max<qint64>(HttpDate::Parse(retryAfter) - now, 0);
            }
            if (seconds < 0) {
                // Neither form: kDefaultRateWaitSeconds first, doubled each time up to
                // kMaxRateWaitSeconds.
                seconds = rateWaitSeconds;
                rateWaitSeconds = std::min<qint64>(rateWaitSeconds * 2, kMaxRateWaitSeconds);
            }
            // Any wait, however it was found, is cut to kMaxRateWaitSeconds.
            seconds = std::min<qint64>(seconds, kMaxRateWaitSeconds);
            QString bucket = QString::fromUtf8(exchange.Header("x-ratelimit-group"));
            if (bucket.isEmpty()) {
                bucket = group;
            }
            if (!bucket.isEmpty()) {
                // The block goes on the group the answer named, else the request's known group;
                // with neither, nothing is recorded.
                m_limits.RateBlocked(bucket, request.characterID, now + seconds, now);
            }
            logTrace(QStringLiteral("429 for %1; waiting %2 s").arg(shown).arg(seconds));
            if (!wait(seconds * 1000)) {
                answer.outcome = EsiAnswer::Outcome::Stopped;
                return answer;
            }
            continue;
        }
        const QString message = errorMessage(exchange.Body());
        // Only the window of the daily downtime is quiet: outside it a 503, with ESI's downtime
        // text or without, is a failing server and tried again like one.
        if (InDowntime(now) && (status >= 500 || status == 0)) {
            answer.outcome = EsiAnswer::Outcome::Downtime;
            answer.error =
                QStringLiteral("ESI is in its daily downtime; %1 waits for the next cycle.")
                    .arg(shown);
            logTrace(answer.error);
            return answer;
        }
        const bool retried = status == 0 || status == 502 || status == 503 || status == 504;
        // With serverTries starting at 0, the kTries-th such answer in a row no longer retries and
        // fails below.
        if (retried && ++serverTries < kTries) {
            // The wait doubles each round: with m_backoffMs 1000, the first retry waits 1000 ms,
            // the second 2000 ms.
            const qint64 backoff = qint64(m_backoffMs) << (serverTries - 1);
            logTrace(QStringLiteral("%1 for %2; trying again in %3 ms")
                         .arg(status == 0 ? MaskSecrets(exchange.TransportError())
                                          : QString::number(status))
                         .arg(shown)
                         .arg(backoff));
            if (!wait(backoff)) {
                answer.outcome = EsiAnswer::Outcome::Stopped;
                return answer;
            }
            continue;
        }
        answer.error = failureLine(status, shown, message, MaskSecrets(exchange.TransportError()));
        // The body of a failure is handed back with the error.
        answer.body = exchange.Body();
        // A 404 asked for quietly is not logged; Get and Post always ask loudly.
        if (!(quietMissing && status == 404)) {
            logFailure(answer.error);
        }
        return answer;
    }
}

bool EsiClient::StoreCacheRow(const EsiAnswer& answer, bool keepBody) {
    // A client without a cache (a database without our tables) keeps nothing.
    if (answer.outcome != EsiAnswer::Outcome::Fresh || answer.cacheRoute.isEmpty() || !m_cache) {
        return true;
    }
    EsiCacheRow row;
    row.characterID = answer.characterID;
    row.route = answer.cacheRoute;
    row.etag = answer.etag;
    row.lastModified = answer.lastModified;
    row.expires = answer.expires;
    row.pages = answer.pages;
    if (keepBody) {
        // With keepBody false the row still holds ETag and Expires but no body.
        row.body = answer.body;
    }
    return m_cache->Store(row, Clock::current().secsSinceEpoch());
}
