/*
 * Keeps the simulator's two ESI budgets and writes their headers onto answers. The error window is
 * fixed and aligned to multiples of its length: errorLimited rolls it over, and countError, called
 * after an answer, counts 4xx and 5xx statuses up to the budget. Rate tokens live in one list of
 * timed spendings per group and caller. bucket drops spendings older than the group's window;
 * rateLimitedFor reads the list before an answer and spendTokens appends to it after. The lowest
 * remainders seen are kept apart from the buckets and survive window rollovers until reset().
 */
#include "EsiLimits.h"

#include <algorithm>

namespace eveapisim {

namespace {

// Statuses outside 200 to 499, and 429 itself, cost nothing, so 1xx, 429 and 5xx answers leave the
// bucket as it was.
int TokenCost(int status) {
    if (status >= 200 && status < 300) {
        return 2;
    }
    if (status >= 300 && status < 400) {
        return 1;
    }
    if (status >= 400 && status < 500 && status != 429) {
        return 5;
    }
    return 0;
}

// "150/15m": the window in hours or minutes when it divides, else in seconds.
QByteArray LimitText(const EsiLimits::Group& group) {
    // Example: 3600 seconds gives "1h", 900 gives "15m", and 90 gives "90s" because it is not a
    // whole number of minutes.
    QByteArray window;
    if (group.windowSeconds % 3600 == 0) {
        window = QByteArray::number(group.windowSeconds / 3600) + 'h';
    } else if (group.windowSeconds % 60 == 0) {
        window = QByteArray::number(group.windowSeconds / 60) + 'm';
    } else {
        window = QByteArray::number(group.windowSeconds) + 's';
    }
    return QByteArray::number(group.tokens) + '/' + window;
}

}  // namespace

EsiLimits::EsiLimits() {
    const QPair<const char*, int> groups[] = {
        {"char-wallet", 150},    {"char-asset", 1800}, {"corp-wallet", 300}, {"corp-asset", 1800},
        {"market-order", 12000}, {"char-detail", 600}, {"status", 600},      {"meta", 150},
    };
    for (const auto& [name, tokens] : groups) {
        // Every built-in group gets a 900-second window; setRateLimit may later replace a group's
        // budget.
        m_groups.insert(QLatin1String(name), Group{tokens, 900});
    }
}

void EsiLimits::setErrorLimit(int errorsPerWindow, int windowSeconds) {
    // Both values are raised to at least 1, so the division in errorLimited never sees zero; the
    // window and its lowest remainder start over.
    m_errorsPerWindow = std::max(1, errorsPerWindow);
    m_errorWindowSeconds = std::max(1, windowSeconds);
    m_errorWindowStart = -1;
    m_errorsInWindow = 0;
    m_lowestErrorRemaining = -1;
}

void EsiLimits::setRateLimit(const QString& group, int tokens, int windowSeconds) {
    m_groups.insert(group, Group{std::max(1, tokens), std::max(1, windowSeconds)});
}

void EsiLimits::reset() {
    m_errorWindowStart = -1;
    m_errorsInWindow = 0;
    m_buckets.clear();
    m_lowestRemaining.clear();
    m_lowestErrorRemaining = -1;
}

bool EsiLimits::errorLimited(qint64 now) {
    // Rounds down to a multiple of the window: with 60 seconds, now 125 gives the window starting
    // at 120. Any change of start empties the count.
    const qint64 start = now / m_errorWindowSeconds * m_errorWindowSeconds;
    if (start != m_errorWindowStart) {
        m_errorWindowStart = start;
        m_errorsInWindow = 0;
    }
    return m_errorsInWindow >= m_errorsPerWindow;
}

void EsiLimits::countError(int status, qint64 now, HttpResponse* out) {
    errorLimited(now);  // rolls the window over when it has ended
    // The count stops at the budget, so remain never goes below 0 even when answers keep failing.
    if (status >= 400 && m_errorsInWindow < m_errorsPerWindow) {
        ++m_errorsInWindow;
    }
    // Seconds until the current window ends: a 60-second window started at 120, with now 125,
    // gives 55.
    const qint64 reset = m_errorWindowStart + m_errorWindowSeconds - now;
    const int remain = m_errorsPerWindow - m_errorsInWindow;
    m_lowestErrorRemaining =
        m_lowestErrorRemaining < 0 ? remain : std::min(m_lowestErrorRemaining, remain);
    out->headers.append({"X-ESI-Error-Limit-Remain", QByteArray::number(remain)});
    out->headers.append({"X-ESI-Error-Limit-Reset", QByteArray::number(reset)});
}

QList<EsiLimits::Spent>& EsiLimits::bucket(const QString& group, const QString& caller,
                                           qint64 now) {
    // operator[] creates an empty list for a new group and caller pair. Spendings are appended in
    // time order, so the expired ones all sit at the front.
    QList<Spent>& spent = m_buckets[group + QLatin1Char('|') + caller];
    // An unknown group reads as the default Group, whose window is 900 seconds.
    const int window = m_groups.value(group).windowSeconds;
    while (!spent.isEmpty() && spent.first().time + window <= now) {
        spent.removeFirst();
    }
    return spent;
}

int EsiLimits::rateLimitedFor(const QString& group, const QString& caller, qint64 now) {
    const Group limits = m_groups.value(group);
    const QList<Spent>& spent = bucket(group, caller, now);
    int used = 0;
    for (const Spent& s : spent) {
        used += s.tokens;
    }
    // the oldest spendings return first; wait until the use falls below the limit
    for (const Spent& s : spent) {
        // Example: limit 150, used 150, and the oldest spending is 2 tokens at time 100 in a
        // 900-second window, with now 500. Dropping it leaves 148, so the wait is 100 + 900 - 500
        // = 500 seconds. A wait of 0 or less is raised to 1.
        if (used < limits.tokens) {
            break;
        }
        used -= s.tokens;
        if (used < limits.tokens) {
            return static_cast<int>(std::max<qint64>(1, s.time + limits.windowSeconds - now));
        }
    }
    return 0;
}

void EsiLimits::spendTokens(const QString& group, const QString& caller, int status, qint64 now,
                            HttpResponse* out) {
    const Group limits = m_groups.value(group);
    QList<Spent>& spent = bucket(group, caller, now);
    const int cost = TokenCost(status);
    // Zero-cost answers append nothing but still get the four headers.
    if (cost > 0) {
        spent.append(Spent{now, cost});
    }
    int used = 0;
    for (const Spent& s : spent) {
        used += s.tokens;
    }
    // Floored at 0 because a costly answer landing on a nearly spent bucket can push the use past
    // the limit: 148 used plus 5 is 153 of 150.
    const int remaining = std::max(0, limits.tokens - used);
    // This key joins with ':' while the bucket key joins with '|'.
    const QString key = group + QLatin1Char(':') + caller;
    const auto lowest = m_lowestRemaining.constFind(key);
    m_lowestRemaining.insert(
        key, lowest == m_lowestRemaining.constEnd() ? remaining : std::min(*lowest, remaining));
    out->headers.append({"X-Ratelimit-Group", group.toLatin1()});
    out->headers.append({"X-Ratelimit-Limit", LimitText(limits)});
    out->headers.append({"X-Ratelimit-Remaining", QByteArray::number(remaining)});
    // Used is this answer's cost, not the bucket's total.
    out->headers.append({"X-Ratelimit-Used", QByteArray::number(cost)});
}

}  // namespace eveapisim
