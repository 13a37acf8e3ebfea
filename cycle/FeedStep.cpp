/*
 * Builds one feed status row in two halves: the constructor stamps the attempt's start time and
 * snapshots the table's row count and the failed-request counter, and Record, called once the step
 * is judged, fills in the verdict and hands the row to the recorder together with that row-count
 * snapshot.
 */
#include "cycle/FeedStep.h"

#include <utility>

#include "app/Clock.h"
#include "app/modGlobal.h"
#include "cycle/CycleLines.h"

FeedStep::FeedStep(const FeedStatusRecorder* recorder, FeedStatusRecorder::Feed feed,
                   qint64 characterID, const QString& step)
    : m_recorder(recorder),
      m_feed(std::move(feed)),
      m_begun{characterID, step, Clock::current().secsSinceEpoch(), false, QString(), QString()},
      m_rowsBefore(recorder ? recorder->RowsBefore(m_feed) : std::nullopt),
      m_failedBefore(CycleLines::FailedRequests()) {}

void FeedStep::Record(bool done, const QString& error, const QString& reason,
                      const QString& warning) const {
    if (!m_recorder || !m_recorder->Active() || CycleLines::UserStop() || RunState.DatabaseStop) {
        return;
    }
    FeedStatusRecorder::Step step = m_begun;
    // A corporation side skipped for lack of roles is done, but downloaded nothing.
    step.succeeded = done && error.isEmpty();
    step.warning = warning;
    if (!step.succeeded) {
        // Takes the first that applies: the step's own error, then the download's reason, then a
        // missing-document line when the failed-request counter grew since construction, and
        // otherwise the generic line that points to the log.
        step.error = !error.isEmpty()    ? error
                     : !reason.isEmpty() ? reason
                     : CycleLines::FailedRequests() > m_failedBefore
                         ? QStringLiteral(
                               "A document the step asked for did not arrive (the log "
                               "says why).")
                         : QStringLiteral("The step failed (the log says why).");
    }
    m_recorder->Record(m_feed, step, m_rowsBefore);
}
