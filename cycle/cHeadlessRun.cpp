/*
 * Runs the program's cycles without a window and prints a report after each one. A sink limits how
 * often running-count status lines are shown and keeps each character's wallet amounts by
 * position. The signal handlers only set a flag, and a 100 ms poll timer turns that flag into an
 * exit request. Run wires a cTaskTimer so that its start handler records row counts per table, the
 * cache and ESI request totals and a timer. Its end handler then prints the differences, so the
 * start handler's values must exist before printSummary runs.
 */
#include "cycle/cHeadlessRun.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTimer>
#include <csignal>
#ifndef _WIN32
#include <signal.h>
#endif

#include "app/RunState.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modApp.h"
#include "app/modGlobal.h"
#include "cycle/cTaskTimer.h"

namespace {

// A volatile sig_atomic_t is the kind of object a signal handler may portably write; the poll
// timer and the cycle end handler only read it.
volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void onStopSignal(int) {
    gStopSignal = 1;
}

// The tables a cycle writes, in the order the summary lists them.
const char* const kTables[] = {
    "twnav_tWalletTransactions",
    "twnav_tWalletJournal",
    "twnav_tMarketOrders",
    "twnav_tMarketAlert",
    "twnav_tAssets",
    "twnav_tItemValue",
    "twnav_tRefType",
    "staStations",
    "twnav_tXMLCache",
};

// An absent amount prints "n/a"; otherwise it is formatted in the locale with two decimals, for
// example 1234.5 becomes "1,234.50" in an English locale.
QString money(const std::optional<Money>& amount) {
    if (!amount) {
        return QStringLiteral("n/a");
    }
    return QLocale().toString(amount->toDouble(), 'f', 2);
}

bool isRunningCount(const QString& text) {
    return text.startsWith(QStringLiteral("Processed "));
}

}  // namespace

void HeadlessRunSink::StatusMsg(const QString& text, bool beep) {
    if (isRunningCount(text)) {
        // A "Processed " line is dropped when fewer than 500 ms passed since the last count shown;
        // only a shown count restarts the timer, so at most about two per second get through,
        // while every other message passes without touching the timer.
        if (m_sinceCount.elapsed() < 500) {
            return;
        }
        m_sinceCount.restart();
    }
    m_lines.StatusMsg(text, beep);
}

void HeadlessRunSink::ShowStep(const QString& apiText, const QString& charText) {
    // The idle text goes into both boxes; one copy is enough here.
    m_lines.ShowStep(apiText, apiText == charText ? QString() : charText);
}

void HeadlessRunSink::SetWalletRow(int position, const QString& charText, WalletSide side,
                                   std::optional<Money> amount) {
    // operator[] creates the row the first time a position reports; each report fills only its own
    // side, so the other side stays empty (printed "n/a") until it is reported.
    WalletRow& row = m_rows[position];
    row.charText = charText;
    (side == Personal ? row.personal : row.corporation) = amount;
    m_lines.SetWalletRow(position, charText, side, amount);
}

cHeadlessRun::cHeadlessRun(std::FILE* out) : m_out(out), m_sink(out) {
    // The sink stays installed until the destructor, so this object must outlive every cycle it
    // runs.
    StatusSink::install(&m_sink);
}

cHeadlessRun::~cHeadlessRun() {
    StatusSink::install(nullptr);
}

void cHeadlessRun::InstallSignalHandlers() {
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
#ifdef SIGHUP
    // A closed terminal or session ends the run the same orderly way.
    std::signal(SIGHUP, onStopSignal);
#endif
#ifndef _WIN32
    // A starting process may hand its blocked signals down: a stop that waits there (or comes
    // later) reaches the handlers all the same.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
#endif
}

bool cHeadlessRun::StopSignalReceived() {
    return gStopSignal != 0;
}

QMap<QString, qint64> cHeadlessRun::countRows() const {
    QMap<QString, qint64> counts;
    // Without an application or a connection the map stays empty, and the summary then lists no
    // tables at all.
    cDBConnection* db = Application ? Application->DBCon() : nullptr;
    if (!db) {
        return counts;
    }
    for (const char* table : kTables) {
        const QString name = QString::fromLatin1(table);
        cDBRecordset rs =
            db->OpenRecordset(QStringLiteral("SELECT COUNT(*) AS N FROM ") + name + u';');
        // A query that returns no row is stored as -1, which the summary prints as "n/a" instead
        // of a number.
        counts.insert(name, rs.AtEnd() ? -1 : rs.GetInt64(QStringLiteral("N"), 0));
    }
    db->ClearErrors();
    return counts;
}

QString cHeadlessRun::failureText(const CycleOutcome& outcome) {
    if (!outcome.Failed()) {
        return QStringLiteral("Failed steps: none\n");
    }
    // The count covers the failed steps only; a database failure is added as one more line below
    // them without being counted.
    QString text = QStringLiteral("Failed steps: %1\n").arg(outcome.failedSteps.size());
    for (const CycleOutcome::Step& step : outcome.failedSteps) {
        text += QStringLiteral("  ") + step.character + QStringLiteral(" - ") + step.step + u'\n';
    }
    if (!outcome.databaseFailure.isEmpty()) {
        text += QStringLiteral("  ") + outcome.databaseFailure + u'\n';
    }
    return text;
}

void cHeadlessRun::printSummary(const CycleOutcome& outcome) {
    // The elapsed time is read before the counting queries below, so their time is not added to
    // the cycle duration.
    const qint64 ms = m_cycleTime.elapsed();
    const cXMLCacheFile::Totals totals = cXMLCacheFile::ProcessTotals();
    const QMap<QString, qint64> after = countRows();
    QString text = QStringLiteral("\nWallet balances\n");
    text += QStringLiteral("%1  %2  %3  %4  %5\n")
                .arg(QStringLiteral("ID"), 3)
                .arg(QStringLiteral("Character"), -44)
                .arg(QStringLiteral("Personal"), 20)
                .arg(QStringLiteral("Corporation"), 20)
                .arg(QStringLiteral("Source"));
    for (auto it = m_sink.walletRows().cbegin(); it != m_sink.walletRows().cend(); ++it) {
        // The source column depends on whether the wallet row's character text appears among the
        // characters the cycle served over ESI.
        const bool esi = outcome.esiCharacters.contains(it->charText);
        text += QStringLiteral("%1  %2  %3  %4  %5\n")
                    .arg(it.key(), 3)
                    .arg(it->charText, -44)
                    .arg(money(it->personal), 20)
                    .arg(money(it->corporation), 20)
                    .arg(esi ? QStringLiteral("ESI") : QStringLiteral("XML API"));
    }
    text += QStringLiteral("\nRows stored (table: before -> after, change)\n");
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        // A table missing from the before-counts gets -1, so both its before value and its change
        // print as "n/a".
        const qint64 before = m_rowsBefore.value(it.key(), -1);
        // A count the database did not answer (its connection was lost) is not a number.
        const auto rows = [](qint64 n) {
            return n < 0 ? QStringLiteral("n/a") : QString::number(n);
        };
        // Example: before 100 and after 130 give "+30", while before 130 and after 100 give "-30"
        // from the number itself; an unchanged count gives "+0".
        const QString change = before < 0 || it.value() < 0
                                   ? QStringLiteral("n/a")
                                   : (it.value() >= before ? QStringLiteral("+") : QString()) +
                                         QString::number(it.value() - before);
        text += QStringLiteral("  %1 %2 -> %3 (%4)\n")
                    .arg(it.key() + u':', -27)
                    .arg(rows(before), 8)
                    .arg(rows(it.value()), 8)
                    .arg(change);
    }
    // The totals are counters for the whole process, so subtracting the values taken at cycle
    // start leaves only this cycle's share.
    const EsiClient::Totals esi = EsiClient::ProcessTotals();
    text += QStringLiteral(
                "\nRequests made: %1\nDocuments served from the cache: %2\n"
                "ESI requests made: %3\nESI answers served from the cache: %4\n"
                "Cycle duration: %5 s\n")
                .arg(totals.fetched - m_totalsBefore.fetched)
                .arg(totals.served - m_totalsBefore.served)
                .arg(esi.requests - m_esiTotalsBefore.requests)
                .arg(esi.served - m_esiTotalsBefore.served)
                .arg(QString::number(static_cast<double>(ms) / 1000.0, 'f', 1));
    text += failureText(outcome) + u'\n';
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_out);
    // Flushing makes the summary appear at once, even when standard output is a pipe or a file.
    std::fflush(m_out);
}

int cHeadlessRun::Run(QCoreApplication& app, bool once) {
    cTaskTimer task;
    bool exiting = false;
    const auto quit = [&] {
        // The flag keeps the poll timer from asking for the exit again once a quit is under way.
        exiting = true;
        app.quit();
    };
    task.setExitCommand(quit);
    // These values are taken right before each cycle starts, and printSummary compares against
    // them.
    task.setCycleStartHandler([this] {
        m_rowsBefore = countRows();
        m_totalsBefore = cXMLCacheFile::ProcessTotals();
        m_esiTotalsBefore = EsiClient::ProcessTotals();
        m_cycleTime.start();
    });
    bool failed = false;
    task.setCycleEndHandler([&] {
        failed = task.Cycle().Outcome().Failed();
        printSummary(task.Cycle().Outcome());
        // A single run, or a signal that arrived during the cycle, ends the program right after
        // the summary is printed.
        if (once || gStopSignal) {
            quit();
        }
    });

    // A signal asks for the exit; a cycle on the call stack stops at its next test and ends
    // through its end handling, an idle loop ends at once.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!gStopSignal || exiting) {
            return;
        }
        // The exit request is what a running cycle checks for; with no cycle on the stack there is
        // nothing to wind down, so the loop quits at once.
        RunState.Request = RunStateRecord::Exit;
        if (!task.CycleRunning()) {
            quit();
        }
    });
    poll.start(100);

    if (once) {
        RunState.Request = RunStateRecord::Run;
        // Tick runs directly on this call stack, without the event loop; failed is set only if a
        // cycle reached the end handler, otherwise it stays false.
        task.Tick();
        return failed ? modApp::ExitCycleFailed : modApp::ExitSuccess;
    }
    if (RunState.Request == RunStateRecord::Run) {
        task.SetRunControls(true);
        // The timer starts only when a run was requested; the zero-delay shot makes the first tick
        // come as soon as the loop starts instead of one second later.
        QTimer::singleShot(0, &task, &cTaskTimer::Tick);
    }
    app.exec();
    // Without once the exit status is 0, whatever the cycles left undone.
    return 0;
}
