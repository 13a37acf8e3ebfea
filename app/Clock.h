#pragma once

#include <QDateTime>

// Where the program's notion of "now" comes from. The real program reads the system clock;
// tests install a ManualClock and move it to exercise pauses, hourly blocks, cache expiry and
// the daily log roll-over without waiting.
class Clock {
public:
    virtual ~Clock() = default;

    // Local wall-clock time.
    virtual QDateTime now() const = 0;
    // The same instant as seconds since 1970 UTC: tells whether the second of now() changed
    // without converting to local time.
    virtual qint64 secsSinceEpoch() const { return now().toSecsSinceEpoch(); }

    // The clock every part of the program asks.
    static const Clock& current();
    // Installs a clock (not owned); nullptr restores the system clock.
    static void install(const Clock* clock);
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 secsSinceEpoch() const override { return QDateTime::currentSecsSinceEpoch(); }
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start) : m_now(std::move(start)) {}
    QDateTime now() const override { return m_now; }
    void set(const QDateTime& when) { m_now = when; }
    void advanceSeconds(qint64 seconds) { m_now = m_now.addSecs(seconds); }

private:
    QDateTime m_now;
};

// Shorthand for Clock::current().now().
inline QDateTime Now() {
    return Clock::current().now();
}
