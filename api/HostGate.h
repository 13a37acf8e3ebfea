#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <deque>

// The manners of the program towards the hosts it asks, shared by every request of the process
// (on the thread that makes them): at most so many requests a second to one host, no request
// while the host's error budget is spent, and none while the host said that it is down or that
// it blocks us (the XML API's errors 901 to 904) until the cached-until time of that answer.
class HostGate {
public:
    struct Settings {
        int requestsPerSecond = 30;  // 0: no cap
        int errorBudget = 150;       // errors a window may hold; 0: no budget
        int windowSeconds = 180;
    };
    enum class Verdict { Go, Refused, Stopped };

    static HostGate& instance();

    void configure(const Settings& settings) { m_settings = settings; }
    // The limits of the program's settings, when it has them.
    void configureFromSettings();
    const Settings& settings() const { return m_settings; }
    // Forgets every host (a new configuration, a test).
    void reset() { m_hosts.clear(); }

    // "host:port" of an address: what the limits count by.
    static QString HostOf(const QString& url);

    // Whether a request to `host` may go out now. A request beyond the second's cap waits here
    // (giving the user interface its turns; a stop request ends the wait with Stopped). Refused
    // while the error budget is spent or the host paused us; `why` then says until when.
    // `admittedMs`, when given, receives the time the second's cap counted it (-1: no cap).
    Verdict Admit(const QString& host, QString* why, qint64* admittedMs = nullptr);
    // The same without waiting, for a request sent ahead of its step: Go with `waitMs` 0 counts
    // the request as sent; Go with `waitMs` above 0 means the second's cap is reached and a slot
    // opens in that many milliseconds (nothing is counted); Refused while the host may not be
    // asked.
    Verdict TryAdmit(const QString& host, qint64* waitMs, qint64* admittedMs = nullptr);
    // A request admitted at `admittedMs` left only now (a network manager's connection may keep
    // it waiting): its second starts now, so that the server never sees more than the cap.
    void Sent(const QString& host, qint64 admittedMs);
    // A request that failed: an HTTP error, a transport failure or an error document.
    void RecordError(const QString& host);
    // The host is down or blocks us until `untilUtc` (the answer's cached-until time).
    void PauseUntil(const QString& host, const QDateTime& untilUtc, int code);

private:
    Verdict check(const QString& host, QString* why, qint64* waitMs, qint64* admittedMs);

    struct Host {
        std::deque<qint64> sentMs;    // send times of the last second, monotonic milliseconds
        std::deque<qint64> errorsAt;  // error times of the window, seconds since 1970 UTC
        qint64 pausedUntil = 0;       // seconds since 1970 UTC
        int pauseCode = 0;
    };
    Settings m_settings;
    QHash<QString, Host> m_hosts;
};
