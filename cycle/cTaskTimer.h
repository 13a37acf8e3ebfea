#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>

#include "cycle/cDownloadCycle.h"

// The one-second task timer that drives the download cycle: rolls the log over at a change of
// day, and starts a cycle once QueryPause minutes have passed since the last one ended. Only
// one cycle runs at a time: a tick that arrives while a cycle is on the call stack (also one
// suspended in a message-processing point after a pause) returns at once.
class cTaskTimer : public QObject {
    Q_OBJECT
public:
    explicit cTaskTimer(QObject* parent = nullptr);

    // The tick (also run directly at the first activation, so the first cycle starts at once).
    void Tick();

    // Running controls enable the timer, paused controls disable it.
    void SetRunControls(bool running);
    bool isActive() const { return m_timer.isActive(); }

    // Runs when a cycle ended on an exit request.
    void setExitCommand(std::function<void()> command) { m_exitCommand = std::move(command); }
    // Runs right before every cycle starts.
    void setCycleStartHandler(std::function<void()> handler) {
        m_onCycleStart = std::move(handler);
    }
    // Runs after every cycle, with the cycle already ended.
    void setCycleEndHandler(std::function<void()> handler) { m_onCycleEnd = std::move(handler); }

    bool CycleRunning() const { return m_cycleOnStack; }
    QDateTime LastCycleEnd() const { return m_lastCycleEnd; }
    void setLastCycleEnd(const QDateTime& when) { m_lastCycleEnd = when; }
    cDownloadCycle& Cycle() { return m_cycle; }
    const cDownloadCycle& Cycle() const { return m_cycle; }

private:
    void rollOverLog();

    QTimer m_timer;
    cDownloadCycle m_cycle;
    QDateTime m_lastCycleEnd = ZeroDateTime();
    bool m_cycleOnStack = false;
    std::function<void()> m_exitCommand;
    std::function<void()> m_onCycleStart;
    std::function<void()> m_onCycleEnd;
};
