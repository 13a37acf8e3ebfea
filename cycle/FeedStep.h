#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "feedstatus/FeedStatusRecorder.h"

// One per-kind step's row of the feed status table: begun before the step (the attempt's time,
// the rows of its table, the failed requests so far), recorded after it.
class FeedStep {
public:
    FeedStep(const FeedStatusRecorder* recorder, FeedStatusRecorder::Feed feed, qint64 characterID,
             const QString& step);

    // After the step, when the database holds the table: `done` as the cycle judged it; the
    // step's own failure (`error`), which fails the row even when the step was done; else why a
    // document it asked for did not arrive (`reason`), else a line that points to the log; a
    // success keeps its `warning` beside it. A step cut short by a pause or exit, or stopped by
    // the database, takes no row.
    void Record(bool done, const QString& error, const QString& reason,
                const QString& warning = QString()) const;

private:
    const FeedStatusRecorder* m_recorder;
    FeedStatusRecorder::Feed m_feed;
    FeedStatusRecorder::Step m_begun;
    std::optional<qint64> m_rowsBefore;
    std::int64_t m_failedBefore = 0;
};
