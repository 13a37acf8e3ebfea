#pragma once

// What the order and asset downloaders share: the progress listener, API date-times, whole-number
// ids as text, and small logging helpers.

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
