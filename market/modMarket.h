#pragma once

// What the order and asset downloaders share: the progress listener, API date-times, whole-number
// ids as text, the transaction that replaces one owner's rows, and small logging helpers.

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/Money.h"
#include "app/cAppLog.h"
#include "app/modGlobal.h"

class cDBConnection;
class cDBTransaction;

namespace modMarket {

// The progress events `MOCount` / `ALCount`: (0, 0) when a download starts, (1, running count)
// for every row or tree node walked.
using CountHandler = std::function<void(std::int32_t eType, std::int32_t lValue)>;

// An API date-time ("yyyy-mm-dd hh:nn:ss") as the same wall-clock value, without any zone
// shift (held as UTC). Empty or unreadable text raises RunTimeError (13, "Type mismatch").
QDateTime APIDateTime(QStringView text);
// The local clock's wall-clock value, held like the ones read from documents.
QDateTime WallClockNow();
// "yyyymmddhhnnss" of a date-time.
QString CompactDateTime(const QDateTime& when);
// A whole-number id held as Money in plain decimal ("2500000017").
QString IdText(Money id);

// The delete and the inserts of one document, with the document's cache row: begun before the
// owner's stored rows go, committed only when the walk has come through the whole list, rolled
// back when a stop or a failure ends it (the guard goes out of scope uncommitted), so the owner
// keeps the rows it had and the document is fetched again. Inside a transaction the caller
// already runs, the import joins it.
class ReplaceTransaction {
public:
    explicit ReplaceTransaction(cDBConnection& db);
    ~ReplaceTransaction();
    ReplaceTransaction(const ReplaceTransaction&) = delete;
    ReplaceTransaction& operator=(const ReplaceTransaction&) = delete;

    // False when no transaction could begin: a replacement then must not start.
    bool Active() const { return m_began || m_joined; }
    // False when the commit failed (the connection rolled it back; logged). True when there was
    // nothing of its own to commit.
    bool Commit();

private:
    cDBConnection& m_db;
    bool m_began = false;
    bool m_joined = false;
};

// When the connection reports errors: the first becomes a raised RunTimeError, each is logged
// with event id 105 and the list is cleared. A test that cannot answer must not read as "no".
void RaiseErrors(cDBConnection& db);

template <typename... Args>
void Trace(const QString& source, const Args&... args) {
    if (AppLog) {
        AppLog->WriteTrace(source, args...);
    }
}
void WriteLog(int eventId, const QString& text);

}  // namespace modMarket
