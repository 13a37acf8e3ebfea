#pragma once

#include <QHash>
#include <QString>

class cDBConnection;

// What ESI's two limits said last, kept in memory and in foxfetch_tEsiRouteState so that another
// run of the program, or another process on the same database, holds back as well.
//
// The error limit counts the error answers of the whole program: when few are left (the margin)
// or ESI answered 420, every request waits for the window's end. The rate limits count tokens
// per group of routes and character; when a bucket runs low, requests are spaced out so that
// the bucket refills instead of running dry into a 429.
class EsiLimits {
public:
    static constexpr int kErrorMargin = 10;
    // A 420 without a reset header blocks for a whole window of the error limit.
    static constexpr int kDefaultErrorWindowSeconds = 60;
    static constexpr int kWindowGraceSeconds = 2;

    // `db` may be null: the limits then live in memory only.
    explicit EsiLimits(cDBConnection* db) : m_db(db) {}

    // A line saying that, and until when, ESI requests are held back; empty when they may go.
    QString ErrorLimitRefusal(qint64 now);
    // The end of the current block (0: none known).
    qint64 BlockedUntil() const { return m_blockedUntil; }
    // The error-limit headers of an answer.
    void ReadErrorLimit(int remain, int resetSeconds, qint64 now);
    // ESI answered 420: the limit is used up.
    void ErrorLimitReached(int resetSeconds, qint64 now);
    // The errors left in the window, as this process last saw them; -1 when unknown or when
    // that window has ended since. The reset header counts whole seconds, so the window is taken
    // to last a little longer than it says: a request sent at its very end may still count in it.
    int ErrorRemain(qint64 now) const {
        return now < m_remainUntil + kWindowGraceSeconds ? m_remain : -1;
    }

    // The rate-limit headers of an answer ("150/15m", tokens left).
    void ReadRate(const QString& group, qint64 characterID, const QString& limit, int remaining,
                  qint64 nowMs);
    // How long to wait before the next request in that bucket (0: at once).
    qint64 PaceMs(const QString& group, qint64 characterID, qint64 nowMs);
    // Whether a request may be sent ahead in that bucket while `open` others of it are on their
    // way: never while the bucket waits or paces, and only when its last known remainder holds a
    // success's two tokens for each of them and this one above the low mark that starts pacing.
    // A bucket no answer has measured yet takes one request at a time.
    bool AdmitsAhead(const QString& group, qint64 characterID, int open, qint64 nowMs);
    // A 429 told the bucket to wait until then.
    void RateBlocked(const QString& group, qint64 characterID, qint64 untilSecs, qint64 now);

    // The group of a route path as ESI announces it (empty for routes without one), so that a
    // run knows a route's bucket before its first answer names it.
    static QString KnownGroup(const QString& path);
    // "150/15m" -> 150 tokens in 900 s; false for any other form.
    static bool ParseWindow(const QString& text, int* tokens, int* seconds);

private:
    struct Bucket {
        QString limit;
        int remaining = -1;
        qint64 answeredAtMs = 0;
        qint64 blockedUntilMs = 0;
    };
    void loadErrorLimit();
    Bucket* bucket(const QString& group, qint64 characterID);
    void storeState(const QString& key, int remaining, const QString& limit, qint64 blockedUntil,
                    qint64 now);

    cDBConnection* m_db;
    qint64 m_blockedUntil = 0;
    int m_remain = -1;
    qint64 m_remainUntil = 0;  // the end of the window m_remain was seen in
    QHash<QString, Bucket> m_buckets;
};
