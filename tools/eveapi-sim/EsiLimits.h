#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include "HttpServer.h"

namespace eveapisim {

// ESI's two limits. The error limit: a fixed window (aligned to multiples of its length) in
// which at most N answers may be errors; once spent, every route answers 420 until the window
// ends. The rate limit: per group and per caller a floating window of tokens, where each answer
// spends tokens by its class (2xx 2, 3xx 1, 4xx 5 but 429 none, 5xx none) and spent tokens
// come back one window after use.
class EsiLimits {
public:
    struct Group {
        int tokens = 0;
        int windowSeconds = 900;
    };

    EsiLimits();

    void setErrorLimit(int errorsPerWindow, int windowSeconds);
    // Changes a group's budget (or adds a group); a route names its group.
    void setRateLimit(const QString& group, int tokens, int windowSeconds);
    bool hasGroup(const QString& group) const { return m_groups.contains(group); }
    // Forgets every spent error and token.
    void reset();

    // True when the error budget of the current window is spent.
    bool errorLimited(qint64 now);
    // Counts an answer against the error budget (every 4xx and 5xx) and sets the two
    // error-limit headers.
    void countError(int status, qint64 now, HttpResponse* out);

    // 0 when the caller may ask, else the seconds until enough tokens come back.
    int rateLimitedFor(const QString& group, const QString& caller, qint64 now);
    // Spends the answer's tokens and sets the four rate-limit headers.
    void spendTokens(const QString& group, const QString& caller, int status, qint64 now,
                     HttpResponse* out);

    // The lowest remainder each bucket ("group:caller") had after an answer, and the lowest of
    // the error limit (its whole budget while no answer counted), since start or reset().
    const QHash<QString, int>& lowestRemaining() const { return m_lowestRemaining; }
    int lowestErrorRemaining() const {
        return m_lowestErrorRemaining < 0 ? m_errorsPerWindow : m_lowestErrorRemaining;
    }

private:
    struct Spent {
        qint64 time;
        int tokens;
    };
    QList<Spent>& bucket(const QString& group, const QString& caller, qint64 now);

    int m_errorsPerWindow = 100;
    int m_errorWindowSeconds = 60;
    qint64 m_errorWindowStart = -1;
    int m_errorsInWindow = 0;
    QHash<QString, Group> m_groups;
    QHash<QString, QList<Spent>> m_buckets;  // by "group|caller"
    QHash<QString, int> m_lowestRemaining;   // by "group:caller"
    int m_lowestErrorRemaining = -1;         // -1: no answer counted yet
};

}  // namespace eveapisim
