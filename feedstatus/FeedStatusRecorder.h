#pragma once

#include <QString>
#include <optional>

class cDBConnection;

// The download cycle's side of the feed status table: what one step of one character did.
// Made once a cycle; when the database lacks the table every call does nothing, so the cycle
// runs as it did before the table existed.
class FeedStatusRecorder {
public:
    // What a step writes: its record table, counted before and after the step, and the routes
    // of its documents in the ESI cache ("/characters/%/wallet/journal%"; empty for none).
    struct Feed {
        QString table;
        QString esiRoutes;
    };

    // What one step did, as the cycle judged it.
    struct Step {
        qint64 characterID = 0;
        QString feed;        // "Wallet journal - Personal"
        qint64 attempt = 0;  // seconds since 1970 UTC, when the step began
        bool succeeded = false;
        QString error;  // the failure's text; empty on success
        // On success, what the step stored otherwise than sent (one line; empty for nothing):
        // kept as the row's lastError beside its success.
        QString warning;
    };

    explicit FeedStatusRecorder(cDBConnection* db);

    bool Active() const { return m_db != nullptr; }

    // Before a step: the row count of its table (nothing while inactive or unanswered).
    std::optional<qint64> RowsBefore(const Feed& feed) const;

    // After the step: the attempt, and on success the rows it added and when its documents
    // leave the ESI cache. A failure to write is logged and never fails the step.
    void Record(const Feed& feed, const Step& step, std::optional<qint64> rowsBefore) const;

private:
    std::optional<qint64> rowCount(const QString& table) const;
    std::optional<qint64> nextDue(const Feed& feed, qint64 characterID) const;

    cDBConnection* m_db = nullptr;
};
