/*
 * Keeps ESI's error limit and per-group rate-limit buckets in memory and mirrors each change into
 * foxfetch_tEsiRouteState, one row per key ("error-limit" or "rate:<group>:<character>"). A bucket
 * is loaded from its row the first time a group and character are asked about. It is then updated
 * from answer headers by ReadRate or RateBlocked, while PaceMs and AdmitsAhead read it to space
 * requests out. The error-limit block is reread from the table on each refusal check, so a block
 * set by another process holds here too. Each database step settles its own errors, so a failed
 * statement only reaches the log.
 */
#include "esi/EsiLimits.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <utility>

#include "app/db/cDBConnection.h"
#include "app/db/cDBPrepared.h"
#include "esi/EsiDatabaseErrors.h"

namespace {

const QString kErrorLimitKey = QStringLiteral("error-limit");

QString rateKey(const QString& group, qint64 characterID) {
    return QStringLiteral("rate:%1:%2").arg(group).arg(characterID);
}

// Formats whole seconds since 1970 as year-month-day hour:minute:second with a " UTC" suffix, for
// the refusal text.
QString utcTime(qint64 secs) {
    return QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc())
               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" UTC");
}

}  // namespace

bool EsiLimits::ParseWindow(const QString& text, int* tokens, int* seconds) {
    const qsizetype slash = text.indexOf(u'/');
    // At least one character must precede the slash and at least two follow it: the span's digits
    // and the unit.
    if (slash <= 0 || text.size() < slash + 3) {
        return false;
    }
    bool tokensOk = false;
    bool countOk = false;
    const int count = text.left(slash).toInt(&tokensOk);
    const QChar unit = text.back();
    // The span lies between the slash and the final unit letter: for "150/15m", slash is 3, mid(4,
    // 2) is "15", and 15 * 60 gives 900 seconds.
    const int span = text.mid(slash + 1, text.size() - slash - 2).toInt(&countOk);
    if (!tokensOk || !countOk || count <= 0 || span <= 0 || (unit != u'm' && unit != u'h')) {
        return false;
    }
    *tokens = count;
    *seconds = span * (unit == u'm' ? 60 : 3600);
    return true;
}

QString EsiLimits::KnownGroup(const QString& path) {
    // The groups ESI names in its answers (X-Ratelimit-Group), for the routes the feeds use.
    static const std::array<std::pair<QRegularExpression, const char*>, 8> kGroups = {{
        {QRegularExpression(QStringLiteral("^/characters/\\d+/wallet(/journal|/transactions)?$")),
         "char-wallet"},
        {QRegularExpression(QStringLiteral("^/characters/\\d+/assets$")), "char-asset"},
        {QRegularExpression(QStringLiteral("^/characters/\\d+/roles$")), "char-detail"},
        {QRegularExpression(QStringLiteral(
             "^/corporations/\\d+/(wallets(/\\d+/(journal|transactions))?|divisions)$")),
         "corp-wallet"},
        {QRegularExpression(QStringLiteral("^/corporations/\\d+/assets$")), "corp-asset"},
        {QRegularExpression(QStringLiteral("^/markets/\\d+/orders$")), "market-order"},
        {QRegularExpression(QStringLiteral("^/status$")), "status"},
        {QRegularExpression(QStringLiteral("^/meta/")), "meta"},
    }};
    // The first matching pattern names the group; all patterns but the meta one are anchored at
    // both ends.
    for (const auto& [pattern, group] : kGroups) {
        if (pattern.match(path).hasMatch()) {
            return QString::fromLatin1(group);
        }
    }
    return QString();
}

void EsiLimits::loadErrorLimit() {
    if (!m_db) {
        return;
    }
    const qsizetype before = m_db->Errors().size();
    cDBPrepared select(*m_db, QStringLiteral("SELECT BlockedUntil FROM foxfetch_tEsiRouteState "
                                             "WHERE StateKey = ?"));
    select.BindText(0, kErrorLimitKey);
    if (select.Execute() && !select.AtEnd() && !select.IsNull(0)) {
        // The stored value can only lengthen the known block, never shorten one this process
        // already set.
        m_blockedUntil = std::max<qint64>(m_blockedUntil, select.GetInt64(0));
    }
    select.Reset();
    EsiSettleDatabaseErrors(*m_db, before, QStringLiteral("EsiLimits->"));
}

QString EsiLimits::ErrorLimitRefusal(qint64 now) {
    // Another process may have met the limit since this one last looked.
    loadErrorLimit();
    if (now >= m_blockedUntil) {
        return QString();
    }
    return QStringLiteral(
               "ESI requests are held back until %1: the error limit of ESI is nearly "
               "used up.")
        .arg(utcTime(m_blockedUntil));
}

void EsiLimits::ReadErrorLimit(int remain, int resetSeconds, qint64 now) {
    // Answers sent ahead are read when their step comes to them, after answers that arrived
    // later: within one window the fewest errors left is the truth.
    const bool sameWindow = m_remain >= 0 && now < m_remainUntil;
    // E.g. 50 left is seen, then an answer read later in the same window says 60: m_remain stays
    // 50. Once the window has ended, the next value is taken as it is.
    m_remain = sameWindow ? std::min(m_remain, remain) : remain;
    // A reset of 0 still opens a one-second window.
    m_remainUntil = now + std::max(resetSeconds, 1);
    if (remain > kErrorMargin) {
        return;
    }
    // The margin leaves room for the errors of requests other programs on this address send.
    const qint64 until = now + std::max(resetSeconds, 1);
    // The row is written only when this block reaches further than the one already known.
    if (until > m_blockedUntil) {
        m_blockedUntil = until;
        storeState(kErrorLimitKey, remain, QString(), until, now);
    }
}

void EsiLimits::ErrorLimitReached(int resetSeconds, qint64 now) {
    m_remain = 0;
    // A missing or zero reset header blocks for kDefaultErrorWindowSeconds (60 s).
    const qint64 until = now + (resetSeconds > 0 ? resetSeconds : kDefaultErrorWindowSeconds);
    m_remainUntil = until;
    if (until > m_blockedUntil) {
        m_blockedUntil = until;
        storeState(kErrorLimitKey, 0, QString(), until, now);
    }
}

EsiLimits::Bucket* EsiLimits::bucket(const QString& group, qint64 characterID) {
    const QString key = rateKey(group, characterID);
    auto found = m_buckets.find(key);
    // Later calls for the same key reuse the cached bucket and never reread the row.
    if (found != m_buckets.end()) {
        return &found.value();
    }
    Bucket fresh;
    // What an earlier run learned, until this run's first answer in the bucket says better.
    if (m_db) {
        const qsizetype before = m_db->Errors().size();
        cDBPrepared select(
            *m_db, QStringLiteral("SELECT Remaining, WindowLimit, DateUpdated, BlockedUntil "
                                  "FROM foxfetch_tEsiRouteState WHERE StateKey = ?"));
        select.BindText(0, key);
        if (select.Execute() && !select.AtEnd()) {
            // Null columns keep the defaults (-1 remaining for unmeasured, no limit, no answer or
            // block time); stored seconds become milliseconds.
            fresh.remaining = select.IsNull(0) ? -1 : static_cast<int>(select.GetInt64(0));
            fresh.limit = select.IsNull(1) ? QString() : select.GetText(1);
            fresh.answeredAtMs = select.IsNull(2) ? 0 : select.GetInt64(2) * 1000;
            fresh.blockedUntilMs = select.IsNull(3) ? 0 : select.GetInt64(3) * 1000;
        }
        select.Reset();
        EsiSettleDatabaseErrors(*m_db, before, QStringLiteral("EsiLimits->"));
    }
    // The bucket is cached even when no row was found or the read failed, so the table is asked
    // once per key per object.
    return &m_buckets.insert(key, fresh).value();
}

void EsiLimits::ReadRate(const QString& group, qint64 characterID, const QString& limit,
                         int remaining, qint64 nowMs) {
    Bucket* state = bucket(group, characterID);
    state->limit = limit;
    state->remaining = remaining;
    state->answeredAtMs = nowMs;
    // The row keeps the bucket's current block, in seconds, next to the new remainder.
    storeState(rateKey(group, characterID), remaining, limit, state->blockedUntilMs / 1000,
               nowMs / 1000);
}

namespace {

// The remainder below which a bucket is low: a tenth of the bucket, or the price of two
// successful answers.
int lowMark(int tokens) {
    // E.g. 150 tokens gives 15; 30 tokens gives 4, since a tenth (3) is below the floor.
    return std::max(tokens / 10, 4);
}

}  // namespace

bool EsiLimits::AdmitsAhead(const QString& group, qint64 characterID, int open, qint64 nowMs) {
    if (PaceMs(group, characterID, nowMs) > 0) {
        return false;
    }
    const Bucket* state = bucket(group, characterID);
    int tokens = 0;
    int seconds = 0;
    if (state->remaining < 0 || !ParseWindow(state->limit, &tokens, &seconds)) {
        // Without a measured remainder or a readable limit, a request is let through only when
        // none of the bucket is open.
        return open == 0;
    }
    // E.g. for 150/15m with 40 left and 2 open: 40 - 6 = 34 > 15, so it may go; with 20 left, 14
    // is not above 15.
    return state->remaining - 2 * (open + 1) > lowMark(tokens);
}

qint64 EsiLimits::PaceMs(const QString& group, qint64 characterID, qint64 nowMs) {
    const Bucket* state = bucket(group, characterID);
    // A 429 (seen by this run or another) holds the bucket until its Retry-After has passed.
    qint64 waitMs = state->blockedUntilMs - nowMs;
    int tokens = 0;
    int seconds = 0;
    if (state->remaining >= 0 && ParseWindow(state->limit, &tokens, &seconds) &&
        state->remaining <= lowMark(tokens)) {
        // Spent tokens return one window after use: a success costs two, so one request every
        // two tokens' worth of the window keeps the bucket from draining.
        const qint64 spacingMs = qint64(seconds) * 1000 * 2 / tokens;
        waitMs = std::max(waitMs, state->answeredAtMs + spacingMs - nowMs);
    }
    // A block or spacing that has already passed gives 0.
    return std::max<qint64>(waitMs, 0);
}

void EsiLimits::RateBlocked(const QString& group, qint64 characterID, qint64 untilSecs,
                            qint64 now) {
    Bucket* state = bucket(group, characterID);
    // A remainder of zero also counts as low, so pacing follows the block until a new answer
    // reports more tokens.
    state->remaining = 0;
    state->blockedUntilMs = untilSecs * 1000;
    storeState(rateKey(group, characterID), 0, state->limit, untilSecs, now);
}

void EsiLimits::storeState(const QString& key, int remaining, const QString& limit,
                           qint64 blockedUntil, qint64 now) {
    if (!m_db) {
        return;
    }
    const qsizetype before = m_db->Errors().size();
    // The key's one row, also when another program on the database stores it at the same time.
    cDBPrepared upsert(*m_db, QStringLiteral("INSERT INTO foxfetch_tEsiRouteState (StateKey, "
                                             "Remaining, WindowLimit, BlockedUntil, DateUpdated) "
                                             "VALUES (?, ?, ?, ?, ?) ON CONFLICT (StateKey) DO "
                                             "UPDATE SET Remaining = excluded.Remaining, "
                                             "WindowLimit = excluded.WindowLimit, BlockedUntil = "
                                             "excluded.BlockedUntil, DateUpdated = "
                                             "excluded.DateUpdated"));
    upsert.BindText(0, key);
    upsert.BindInt64(1, remaining);
    // An empty limit is stored as NULL, which bucket() reads back as an empty limit.
    if (limit.isEmpty()) {
        upsert.BindNull(2);
    } else {
        upsert.BindText(2, limit);
    }
    upsert.BindInt64(3, blockedUntil);
    upsert.BindInt64(4, now);
    // A failed write is only logged, and callers keep their in-memory state either way.
    upsert.Execute();
    EsiSettleDatabaseErrors(*m_db, before, QStringLiteral("EsiLimits->"));
}
