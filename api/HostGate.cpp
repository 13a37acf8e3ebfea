/*
 * Rate-limits and fences off requests per host through one process-wide instance. check applies
 * three tests in order. The first is a pause set by PauseUntil. The second is an error budget over
 * a sliding window of seconds, filled by RecordError. The third is a per-second cap over a sliding
 * window of monotonic milliseconds. Admit loops on check, sleeping in short slices while pumping
 * events. TryAdmit asks only once, for callers that schedule their own retry. Sent moves an
 * admission's stamp to the moment the request really left.
 */
#include "api/HostGate.h"

#include <QElapsedTimer>
#include <QThread>
#include <QUrl>
#include <algorithm>

#include "app/Clock.h"
#include "app/UiPump.h"
#include "app/config/cApplication.h"
#include "app/modGlobal.h"

namespace {

// The cap counts the requests of a second and a little more: the server counts them as they
// arrive, and the way there may bring two of them closer than they left.
constexpr qint64 kCapWindowMs = 1050;

// One monotonic clock, started on first use; its values compare only with each other, unlike the
// wall-clock seconds kept for errors and pauses.
qint64 monotonicMs() {
    static QElapsedTimer timer;
    if (!timer.isValid()) {
        timer.start();
    }
    return timer.elapsed();
}

QString timeText(qint64 secsSinceEpoch) {
    return QDateTime::fromSecsSinceEpoch(secsSinceEpoch, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

}  // namespace

HostGate& HostGate::instance() {
    static HostGate gate;
    return gate;
}

void HostGate::configureFromSettings() {
    if (Application) {
        configure({Application->RequestsPerSecond(), Application->ErrorBudget(), 180});
    }
}

QString HostGate::HostOf(const QString& url) {
    const QUrl address(url);
    return address.host() + u':' +
           QString::number(address.port(address.scheme() == u"https" ? 443 : 80));
}

HostGate::Verdict HostGate::check(const QString& host, QString* why, qint64* waitMs,
                                  qint64* admittedMs) {
    // A host seen for the first time gets an empty entry here.
    Host& state = m_hosts[host];
    const qint64 now = Clock::current().secsSinceEpoch();
    if (state.pausedUntil > now) {
        *why = QStringLiteral(
                   "The EVE API at %1 answered error %2 (service down or requests "
                   "blocked): no request to it until %3.")
                   .arg(host)
                   .arg(state.pauseCode)
                   .arg(timeText(state.pausedUntil));
        return Verdict::Refused;
    }
    // An error exactly windowSeconds old drops out; with a 180-second window, an error at second
    // 1000 stops counting at 1180.
    while (!state.errorsAt.empty() && state.errorsAt.front() <= now - m_settings.windowSeconds) {
        state.errorsAt.pop_front();
    }
    // With a budget of 150, the 150th error inside the window refuses; the refusal lasts until the
    // oldest error leaves the window.
    if (m_settings.errorBudget > 0 &&
        static_cast<qint64>(state.errorsAt.size()) >= m_settings.errorBudget) {
        *why = QStringLiteral(
                   "The error budget for %1 is spent (%2 errors in %3 s): no request "
                   "to it until %4.")
                   .arg(host)
                   .arg(m_settings.errorBudget)
                   .arg(m_settings.windowSeconds)
                   .arg(timeText(state.errorsAt.front() + m_settings.windowSeconds));
        return Verdict::Refused;
    }
    *waitMs = 0;
    if (m_settings.requestsPerSecond > 0) {
        const qint64 ms = monotonicMs();
        while (!state.sentMs.empty() && state.sentMs.front() <= ms - kCapWindowMs) {
            state.sentMs.pop_front();
        }
        // Example: a cap of 30 with sends at 0 to 290 ms and the time now at 600 ms gives a wait
        // of 0 + 1050 - 600 = 450 ms. The floor of 1 keeps a slot that is due from reading as no
        // wait.
        if (static_cast<qint64>(state.sentMs.size()) >= m_settings.requestsPerSecond) {
            // The next slot opens a window after the oldest request of the last window.
            *waitMs = std::max<qint64>(state.sentMs.front() + kCapWindowMs - ms, 1);
            return Verdict::Go;
        }
        // Only an admitted request is recorded; a caller told to wait has taken no slot.
        state.sentMs.push_back(ms);
        if (admittedMs) {
            *admittedMs = ms;
        }
    }
    return Verdict::Go;
}

void HostGate::Sent(const QString& host, qint64 admittedMs) {
    const auto found = m_hosts.find(host);
    if (found == m_hosts.end()) {
        return;
    }
    std::deque<qint64>& sent = found->sentMs;
    // The stamp is found by value; with equal stamps the first one moves, which leaves the count
    // the same.
    const auto at = std::find(sent.begin(), sent.end(), admittedMs);
    if (at != sent.end()) {
        *at = std::max(admittedMs, monotonicMs());
        std::sort(sent.begin(), sent.end());
    }
}

HostGate::Verdict HostGate::Admit(const QString& host, QString* why, qint64* admittedMs) {
    for (;;) {
        qint64 waitMs = 0;
        const Verdict verdict = check(host, why, &waitMs, admittedMs);
        if (verdict != Verdict::Go || waitMs == 0) {
            return verdict;
        }
        // Sleeping at most 20 ms at a time keeps the interface turning and notices a stop within
        // one slice, however long the computed wait.
        QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(waitMs, 1, 20)));
        DoEvents();
        if (RunState.stopRequested()) {
            return Verdict::Stopped;
        }
    }
}

HostGate::Verdict HostGate::TryAdmit(const QString& host, qint64* waitMs, qint64* admittedMs) {
    QString why;
    return check(host, &why, waitMs, admittedMs);
}

void HostGate::RecordError(const QString& host) {
    // With no budget, errors are not stored, so a budget switched on later starts from an empty
    // window.
    if (m_settings.errorBudget > 0) {
        m_hosts[host].errorsAt.push_back(Clock::current().secsSinceEpoch());
    }
}

void HostGate::PauseUntil(const QString& host, const QDateTime& untilUtc, int code) {
    Host& state = m_hosts[host];
    const qint64 until = untilUtc.isValid() ? untilUtc.toSecsSinceEpoch() : 0;
    // Only a later end time replaces the pause, so a shorter answer cannot cut it short; an
    // invalid time gives 0 and changes nothing.
    if (until > state.pausedUntil) {
        state.pausedUntil = until;
        state.pauseCode = code;
    }
}
