#pragma once

#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <cstdio>
#include <optional>

#include "api/cXMLCacheFile.h"
#include "app/StatusSink.h"
#include "cycle/CycleOutcome.h"
#include "cycle/HeadlessStatusSink.h"
#include "esi/EsiClient.h"

class QCoreApplication;
class cTaskTimer;

// The status display of a run without a window, in front of the plain standard-output lines:
// a running count ("Processed asset #1,234") is shown at most twice a second, and the wallet
// rows are kept by position for the table printed after each cycle.
class HeadlessRunSink final : public StatusSink {
public:
    struct WalletRow {
        QString charText;
        std::optional<Money> personal;
        std::optional<Money> corporation;
    };

    explicit HeadlessRunSink(std::FILE* out) : m_lines(out) { m_sinceCount.start(); }

    void StatusMsg(const QString& text, bool beep) override;
    void ShowStep(const QString& apiText, const QString& charText) override;
    void AddHistory(const QString& text) override { m_lines.AddHistory(text); }
    void SetWalletRow(int position, const QString& charText, WalletSide side,
                      std::optional<Money> amount) override;
    void SetRunControls(bool running) override { m_lines.SetRunControls(running); }

    const QMap<int, WalletRow>& walletRows() const { return m_rows; }

private:
    HeadlessStatusSink m_lines;
    QElapsedTimer m_sinceCount;
    QMap<int, WalletRow> m_rows;  // by the character's position
};

// The program's main job without a window: the task timer under the core event loop, interrupt
// and termination signals as the exit request, and after each cycle the balances and a summary
// of what it stored and fetched.
class cHeadlessRun {
public:
    explicit cHeadlessRun(std::FILE* out = stdout);
    ~cHeadlessRun();
    cHeadlessRun(const cHeadlessRun&) = delete;
    cHeadlessRun& operator=(const cHeadlessRun&) = delete;

    // Runs until an exit request (or after one cycle when `once`); the exit status: with `once`
    // ExitCycleFailed when a step of the cycle failed, else (and always without `once`) 0.
    int Run(QCoreApplication& app, bool once);

    // The summary's lines about what the cycle left undone.
    static QString failureText(const CycleOutcome& outcome);

    // Routes SIGINT, SIGTERM and SIGHUP to the exit request (async-signal-safe: a flag that a timer
    // of the event loop polls) and unblocks them should the starting process have blocked them.
    // The program's first act, so that a stop in its first moments ends it in order too.
    static void InstallSignalHandlers();
    // Whether SIGINT, SIGTERM or SIGHUP arrived since the handlers were installed.
    static bool StopSignalReceived();

private:
    void printSummary(const CycleOutcome& outcome);
    QMap<QString, qint64> countRows() const;

    std::FILE* m_out;
    HeadlessRunSink m_sink;
    QMap<QString, qint64> m_rowsBefore;
    cXMLCacheFile::Totals m_totalsBefore;
    EsiClient::Totals m_esiTotalsBefore;
    QElapsedTimer m_cycleTime;
};
