#include "api/HostGate.h"

#include <QElapsedTimer>
#include <QThread>
#include <QUrl>
#include <algorithm>

#include "app/Clock.h"
#include "app/UiPump.h"
#include "app/modGlobal.h"

namespace {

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

QString HostGate::HostOf(const QString& url) {
    const QUrl address(url);
    return address.host() + u':' +
           QString::number(address.port(address.scheme() == u"https" ? 443 : 80));
}

HostGate::Verdict HostGate::Admit(const QString& host, QString* why) {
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
    while (!state.errorsAt.empty() && state.errorsAt.front() <= now - m_settings.windowSeconds) {
        state.errorsAt.pop_front();
    }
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
    if (m_settings.requestsPerSecond > 0) {
        for (;;) {
            const qint64 ms = monotonicMs();
            while (!state.sentMs.empty() && state.sentMs.front() <= ms - 1000) {
                state.sentMs.pop_front();
            }
            if (static_cast<qint64>(state.sentMs.size()) < m_settings.requestsPerSecond) {
                break;
            }
            // The next slot opens a second after the oldest request of the last second.
            const qint64 wait = state.sentMs.front() + 1000 - ms;
            QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(wait, 1, 20)));
            DoEvents();
            if (RunState.stopRequested()) {
                return Verdict::Stopped;
            }
        }
        state.sentMs.push_back(monotonicMs());
    }
    return Verdict::Go;
}

void HostGate::RecordError(const QString& host) {
    if (m_settings.errorBudget > 0) {
        m_hosts[host].errorsAt.push_back(Clock::current().secsSinceEpoch());
    }
}

void HostGate::PauseUntil(const QString& host, const QDateTime& untilUtc, int code) {
    Host& state = m_hosts[host];
    const qint64 until = untilUtc.isValid() ? untilUtc.toSecsSinceEpoch() : 0;
    if (until > state.pausedUntil) {
        state.pausedUntil = until;
        state.pauseCode = code;
    }
}
