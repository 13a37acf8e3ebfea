#pragma once

#include <QString>

class cDBConnection;

// The ESI cache and limits are aids: a failed statement of theirs goes to the log and must not
// fail the caller's next statement. Logs the entries the connection's error list gained since it
// held `errorsBefore`, and clears the list when it held nothing else. True when there were none.
bool EsiSettleDatabaseErrors(cDBConnection& db, qsizetype errorsBefore, const QString& source);
