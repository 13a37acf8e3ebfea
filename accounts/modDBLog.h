#pragma once

// What the record classes share: the open connection of the application object, the walk over
// the connection's error list, the identity of a new row and the standard failure line.

#include <QString>
#include <cstdint>
#include <exception>

class cAppLog;
class cDBConnection;

namespace modDBLog {

// The application object's open connection; raises RunTimeError (3704) when there is none.
cDBConnection& Connection();

// When the connection reports errors: writes `source` with event id 104 (when `announce`) and
// each description, followed by the failed statement when known, with 105 to `log` (nothing when
// `log` is null), clears the list and returns true. False when the list was empty.
bool FlushErrors(cDBConnection& db, cAppLog* log, const QString& source, bool announce = true);

// The identity of the last insert (0 when the query answers nothing); with a `log`, the query is
// logged with the new ID (event id 101).
std::int32_t LastIdentity(cDBConnection& db, const QString& identityQuery, cAppLog* log);

// The standard failure line (event id 1001) of a failure caught at an operation's boundary;
// nothing when `log` is null.
void WriteFailure(cAppLog* log, const QString& source, const std::exception& failure);

// The failure raised when a value that must be there is NULL ("Invalid use of Null", 94).
[[noreturn]] void RaiseInvalidNull(const QString& column);

}  // namespace modDBLog
