/*
 * Drives the download cycle from a one-second timer that is on while the run controls are on. Each
 * tick stops on an exit request and skips while busy. It rolls the log over at a change of day and
 * waits out the pause. It then runs a whole cycle on its own call stack and records when that
 * cycle ended.
 */
#include "cycle/cTaskTimer.h"

#include "app/Clock.h"
#include "app/StatusSink.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/modGlobal.h"
#include "start/modAppStart.h"

// The exit command is looked up when it is called, so a command set later with setExitCommand
// still takes effect.
cTaskTimer::cTaskTimer(QObject* parent)
    : QObject(parent),
      m_cycle(cDownloadCycle::Host{[this](bool running) { SetRunControls(running); },
                                   [this] {
                                       if (m_exitCommand) {
                                           m_exitCommand();
                                       }
                                   }}) {
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &cTaskTimer::Tick);
}

void cTaskTimer::SetRunControls(bool running) {
    if (running) {
        m_timer.start();
    } else {
        m_timer.stop();
    }
}

void cTaskTimer::rollOverLog() {
    // At a change of date the log is closed and old logs are deleted. The startup time is then
    // reset, so this happens once per day.
    if (!Application || Application->StartupDateTime().date() == Now().date()) {
        return;
    }
    if (AppLog) {
        AppLog->WriteLog(cAppLog::InfoMsg,
                         QStringLiteral("Date change detected, closing down log."));
        AppLog->CloseLogFile();
        AppLog->setLogFileName(QString());
        const int deleted = modApp::DeleteOldLogs(QStringLiteral("*.txt"));
        AppLog->WriteLog(cAppLog::InfoMsg,
                         QString::number(deleted) + QStringLiteral(" old log files deleted."));
    }
    Application->setStartupDateTime(Now());
}

void cTaskTimer::Tick() {
    // Any request ordered above Pause counts as an exit here.
    if (RunState.Request > RunStateRecord::Pause) {
        // An exit is asked for: no further tick, and no cycle starts on the way out.
        m_timer.stop();
        return;
    }
    // A tick that comes in from a message-processing point inside a running cycle returns here, so
    // cycles never nest.
    if (RunState.Activity == RunStateRecord::Busy || m_cycleOnStack) {
        return;
    }
    rollOverLog();
    const int pause = Application ? Application->QueryPause() : 3;
    // Example: with a pause of 3 and the last cycle ending at 10:00:00, every tick returns until
    // the clock is past 10:03:00. Without an application the pause is 3 minutes.
    if (m_lastCycleEnd.addSecs(60LL * pause) >= Now()) {
        return;
    }
    if (m_onCycleStart) {
        m_onCycleStart();
    }
    RunState.Activity = RunStateRecord::Busy;
    m_cycleOnStack = true;
    m_cycle.MainGetAPI();
    m_cycleOnStack = false;
    // The time is taken after the cycle, so the pause counts from its end, not from its start.
    m_lastCycleEnd = Now();
    const QString idle = QStringLiteral("Idle ... next update at ") +
                         cAppLog::GeneralDateTime(m_lastCycleEnd.addSecs(60LL * pause));
    StatusSink::current().ShowStep(idle, idle);
    if (m_onCycleEnd) {
        m_onCycleEnd();
    }
}
