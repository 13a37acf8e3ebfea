/*
 * Decides whether one step of the cycle counts as done, and adds it to failedSteps when it failed,
 * unless a user stop cut it short.
 */
#include "cycle/CycleOutcome.h"

#include "app/modGlobal.h"
#include "cycle/CycleLines.h"

bool CycleOutcome::Judge(const QString& character, const QString& step, bool succeeded,
                         std::int64_t failedBefore) {
    if (CycleLines::UserStop()) {
        return false;
    }
    if (!succeeded || CycleLines::FailedRequests() > failedBefore || RunState.DatabaseStop) {
        addFailedStep(character, step);
        return false;
    }
    return true;
}
