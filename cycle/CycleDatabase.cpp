#include "cycle/CycleDatabase.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

#include "app/UiPump.h"
#include "app/cAppLog.h"
#include "app/db/cDBConnection.h"
#include "app/modApp.h"
#include "app/modGlobal.h"
#include "cycle/CycleLines.h"
#include "cycle/CycleOutcome.h"

namespace {

// A line about the database that the user must see: the log and the status line.
void sayDatabase(const QString& line, cAppLog::EventId event) {
    if (AppLog) {
        AppLog->WriteLog(event, CycleLines::CycleSource() + line);
    }
    modApp::StatusMsg(line);
}

// Waits with the event loop running, in short slices with a turn of the user interface
// between them; a pause or exit ends the wait.
void waitWithEvents(int ms) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && !CycleLines::UserStop()) {
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, 100)),
                           &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        DoEvents();
    }
}

}  // namespace

bool CycleDatabase::Ready() {
    cDBConnection* db = CycleLines::Database();
    if (!db) {
        return true;  // the record classes report the missing connection themselves
    }
    // A refusal or a loss stops the step's loops at their next stop test.
    db->setConditionHandler([] { RunState.DatabaseStop = true; });
    // Writes refused in the last cycle are tried again: the user may have freed the disk.
    if (db->condition() == cDBConnection::Condition::WritesRefused) {
        db->ClearCondition();
    }
    if (db->Probe()) {
        return true;
    }
    RunState.DatabaseStop = true;
    return Recover();
}

bool CycleDatabase::MayGoOn() {
    if (CycleLines::UserStop()) {
        return false;
    }
    return !RunState.DatabaseStop || Recover();
}

bool CycleDatabase::Recover() {
    cDBConnection* db = CycleLines::Database();
    if (!db || db->condition() == cDBConnection::Condition::Usable) {
        // Stopped by a failure that passed: the connection itself is fine.
        RunState.DatabaseStop = false;
        return true;
    }
    if (db->condition() == cDBConnection::Condition::WritesRefused) {
        m_outcome.databaseFailure = QStringLiteral("The database refuses writes (") +
                                    db->ConditionText() +
                                    QStringLiteral("); this cycle stores nothing more.");
        sayDatabase(m_outcome.databaseFailure, cAppLog::ApplicationError);
        return false;
    }
    sayDatabase(QStringLiteral("The connection to the database was lost (") + db->ConditionText() +
                    QStringLiteral("); connecting again ..."),
                cAppLog::ApplicationError);
    db->ClearErrors();
    return reopen();
}

bool CycleDatabase::reopen() {
    cDBConnection* db = CycleLines::Database();
    QString cause;
    for (int attempt = 1; attempt <= kReopenTries && !CycleLines::UserStop(); ++attempt) {
        if (attempt > 1) {
            waitWithEvents(kReopenWaitMs);
        }
        if (db->Reopen()) {
            db->ClearErrors();
            RunState.DatabaseStop = false;
            sayDatabase(QStringLiteral("Connected to the database again."), cAppLog::InfoMsg);
            return true;
        }
        cause = db->Errors().isEmpty()
                    ? QString()
                    : db->Errors().constLast().Description.trimmed().section(u'\n', 0, 0);
        db->ClearErrors();
    }
    if (CycleLines::UserStop()) {
        return false;
    }
    m_outcome.databaseFailure =
        QStringLiteral("The database cannot be reached (%1 tries: %2); the cycle ends.")
            .arg(kReopenTries)
            .arg(cause);
    sayDatabase(m_outcome.databaseFailure, cAppLog::ApplicationError);
    return false;
}
