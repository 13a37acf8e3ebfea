#pragma once

#include <QList>
#include <QString>
#include <optional>

class cDBConnection;

// What the download cycle last did for one feed of one character: one row per character and
// step ("Wallet journal - Personal"). Times are seconds since 1970-01-01 UTC.
struct FeedStatusRow {
    qint64 characterID = 0;
    QString feed;
    qint64 lastAttempt = 0;
    // Set when the attempt succeeded; a failed attempt keeps the last success, its row count
    // and its next due time, and says why in lastError.
    std::optional<qint64> lastSuccess;
    qint64 rowsStored = 0;  // rows the last successful import stored (0 when served from cache)
    QString lastError;      // one line, secrets masked; empty after a success
    std::optional<qint64> nextDue;  // when the documents' cache runs out, when known

    bool operator==(const FeedStatusRow&) const = default;
};

// Foxfetch's table of feed states (created by the setup tool). Without it nothing is recorded
// and `foxfetch --Status` says in one line which command adds it.
namespace FeedStatusTable {

inline const QString kName = QStringLiteral("foxfetch_tFeedStatus");

// True when the table exists on the connection's database.
bool Present(cDBConnection& db);

// Stores one attempt: a row not there yet is inserted, an existing one updated. A success
// (row.lastSuccess set) replaces every column; a failure updates only the attempt time and the
// error (masked and cut to its first line). False with the cause in `error`.
bool Record(cDBConnection& db, const FeedStatusRow& row, QString* error);

// Every row, ordered by character and feed; nothing (with `error`) when it cannot be read.
std::optional<QList<FeedStatusRow>> Load(cDBConnection& db, QString* error);

// "This database has no feed status table yet; add it with: foxfetch-setup --upgrade ..."
// naming the SQLite file or the connection (its secrets masked), in one line.
QString MissingTableMessage(const QString& connection);

}  // namespace FeedStatusTable
