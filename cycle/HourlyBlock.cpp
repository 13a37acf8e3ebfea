/*
 * Runs the hourly downloads under one database lock that all programs share. It returns at once
 * unless the clock has passed more than one hour boundary since the last run. Otherwise it walks
 * three switched items in a fixed order, judges each into the cycle outcome, and recovers the
 * database after a stop.
 */
#include "cycle/HourlyBlock.h"

#include <array>

#include "app/Clock.h"
#include "app/UiPump.h"
#include "app/config/cApplication.h"
#include "app/db/cDBAdvisoryLock.h"
#include "app/modApp.h"
#include "app/modGlobal.h"
#include "cycle/CycleDatabase.h"
#include "cycle/CycleLines.h"
#include "cycle/CycleOutcome.h"
#include "cycle/StepLocks.h"
#include "prices/cEVEItemValues.h"
#include "refdata/cEVEOutposts.h"
#include "refdata/cEVERefTypes.h"

// Truncates both times to their hour and counts the whole hours between them: from 10:59 to 12:01
// gives 2 (10:00 to 12:00), while from 10:05 to 11:50 gives 1 and the block is not run.
std::int64_t HourlyBlock::HourBoundaries(const QDateTime& from, const QDateTime& to) {
    const auto hourStart = [](const QDateTime& when) {
        return QDateTime(when.date(), QTime(when.time().hour(), 0));
    };
    return hourStart(from).secsTo(hourStart(to)) / 3600;
}

bool HourlyBlock::Run(CycleOutcome& outcome, CycleDatabase& database, EsiClient* esi) {
    if (HourBoundaries(m_lastRun, Now()) <= 1) {
        return true;
    }
    const QString text = QStringLiteral("All characters");
    const auto [owner, task] = StepLocks::Hourly();
    const cDBAdvisoryLock lock(CycleLines::Database(), owner, task);
    if (lock.HeldElsewhere()) {
        const QString line = QStringLiteral(
            "Item values and reference data are being downloaded by another instance; skipped.");
        modApp::StatusMsg(line);
        CycleLines::LogInfo(text + QStringLiteral(" - ") + line);
        // The last run moves forward even when the block is skipped, so the next attempt again
        // waits for the hour boundaries.
        m_lastRun = Now();
        return true;
    }
    struct Item {
        int updateFlag;
        const char* step;
    };
    constexpr std::array<Item, 3> items{{
        {6, "EVE Central"},
        {5, "EVE API descriptions"},
        {4, "(Player build) Outposts"},
    }};
    for (const Item& item : items) {
        if (Application->UpdateFlag(item.updateFlag) == 0) {
            continue;
        }
        const QString step = QString::fromLatin1(item.step);
        CycleLines::ShowStep(step, text);
        CycleLines::AddHistory(text + QStringLiteral(" - ") + step);
        // With a request of 3 or more, the item is still shown and listed in the history but is
        // neither downloaded nor judged.
        if (RunState.Request >= 3) {
            continue;
        }
        const std::int64_t failedBefore = CycleLines::FailedRequests();
        bool succeeded = true;
        if (item.updateFlag == 6) {
            DoEvents();
            cEVEItemValues values;
            values.setEsiClient(esi);
            values.CalculateIVFromEVECentral(-1);
            // Only the item values report a failure of their own; the other two pass succeeded as
            // true, which leaves Judge only the failed-request count taken before them.
            succeeded = !values.Failed();
        } else if (item.updateFlag == 5) {
            cEVERefTypes refTypes;
            refTypes.GetRefTypesXML();
        } else {
            cEVEOutposts outposts;
            outposts.GetOutpostsXML();
        }
        outcome.Judge(text, step, succeeded, failedBefore);
        if (RunState.DatabaseStop && !database.Recover()) {
            return false;
        }
    }
    m_lastRun = Now();
    return true;
}
