/*
 * Writes one row of the feed status table for each step of a download cycle, through
 * FeedStatusTable. The constructor checks once that the table exists; when the connection is null
 * or the table is missing, m_db stays null and every later call returns at once. A step calls
 * RowsBefore before it runs and Record after it, so the table's growth can be measured across the
 * step. Each statement notes the connection's error count first and drops the errors it caused
 * when the list started empty, so a probe here never leaves errors behind for the cycle's next
 * statement.
 */
#include "feedstatus/FeedStatusRecorder.h"

#include "app/Clock.h"
#include "app/cAppLog.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBPrepared.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"
#include "feedstatus/FeedStatusTable.h"

FeedStatusRecorder::FeedStatusRecorder(cDBConnection* db) {
    if (!db) {
        return;
    }
    const qsizetype before = db->Errors().size();
    if (FeedStatusTable::Present(*db)) {
        m_db = db;
    }
    if (db->Errors().size() > before && before == 0) {
        db->ClearErrors();
    }
}

std::optional<qint64> FeedStatusRecorder::RowsBefore(const Feed& feed) const {
    return m_db ? rowCount(feed.table) : std::nullopt;
}

void FeedStatusRecorder::Record(const Feed& feed, const Step& step,
                                std::optional<qint64> rowsBefore) const {
    if (!m_db) {
        return;
    }
    FeedStatusRow row;
    row.characterID = step.characterID;
    row.feed = step.feed;
    row.lastAttempt = step.attempt;
    if (step.succeeded) {
        row.lastSuccess = Clock::current().secsSinceEpoch();
        // The table's growth over the step: rows replaced in place (orders, assets) count only
        // as far as their number grew.
        const std::optional<qint64> after = rowsBefore ? rowCount(feed.table) : std::nullopt;
        // For example, 120 rows before and 135 after store 15; 110 after, or a count that failed
        // on either side, stores 0.
        row.rowsStored = after && *after > *rowsBefore ? *after - *rowsBefore : 0;
        // Only a success looks up the cache expiry; a failure leaves nextDue, lastSuccess and
        // rowsStored unset, and FeedStatusTable::Record then keeps the values of the last success.
        row.nextDue = nextDue(feed, step.characterID);
        row.lastError = step.warning;
    } else {
        // A failure always carries some text, even when the cycle gave no reason.
        row.lastError = step.error.isEmpty() ? QStringLiteral("The step failed.") : step.error;
    }
    QString error;
    // settle in Record has already undone its errors, so only this log line remains of a failed
    // write.
    if (!FeedStatusTable::Record(*m_db, row, &error) && AppLog) {
        AppLog->WriteLog(cAppLog::DBError, QStringLiteral("FeedStatusRecorder:Record->") +
                                               step.feed + QStringLiteral(": ") + error);
    }
}

std::optional<qint64> FeedStatusRecorder::rowCount(const QString& table) const {
    if (table.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype before = m_db->Errors().size();
    // The table name goes into the statement as it stands, so Feed.table must be a bare table
    // name.
    cDBRecordset rs = m_db->OpenRecordset(QStringLiteral("SELECT COUNT(*) AS N FROM ") + table);
    const std::optional<qint64> count =
        rs.AtEnd() ? std::nullopt : std::optional<qint64>(rs.GetInt64(QStringLiteral("N"), 0));
    // Any error during the count means "unknown", which Record turns into 0 rows stored.
    if (m_db->Errors().size() > before) {
        if (before == 0) {
            m_db->ClearErrors();
        }
        return std::nullopt;
    }
    return count;
}

std::optional<qint64> FeedStatusRecorder::nextDue(const Feed& feed, qint64 characterID) const {
    if (feed.esiRoutes.isEmpty()) {
        return std::nullopt;
    }
    // The newest answer of the feed's routes decides: older pages of a walk keep older times.
    const qsizetype before = m_db->Errors().size();
    // The route pattern is matched with LIKE, and MAX covers every page of a walk. When no cache
    // row matches, MAX gives NULL and nextDue stays unset.
    cDBPrepared select(*m_db, QStringLiteral("SELECT MAX(Expires) FROM foxfetch_tEsiCache "
                                             "WHERE CharacterID = ? AND Route LIKE ?"));
    select.BindInt64(0, characterID);
    select.BindText(1, feed.esiRoutes);
    std::optional<qint64> due;
    if (select.Execute() && !select.AtEnd() && !select.IsNull(0)) {
        due = select.GetInt64(0);
    }
    select.Reset();
    if (m_db->Errors().size() > before) {
        if (before == 0) {
            m_db->ClearErrors();
        }
        return std::nullopt;
    }
    return due;
}
