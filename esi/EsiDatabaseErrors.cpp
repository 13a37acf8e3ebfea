/*
 * Reports the database errors a connection gained past a known count to the application log, when
 * there is one.
 */
#include "esi/EsiDatabaseErrors.h"

#include "app/cAppLog.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"

bool EsiSettleDatabaseErrors(cDBConnection& db, qsizetype errorsBefore, const QString& source) {
    const QList<DBError>& errors = db.Errors();
    if (errors.size() <= errorsBefore) {
        return true;
    }
    if (AppLog) {
        for (qsizetype i = errorsBefore; i < errors.size(); ++i) {
            const DBError& error = errors.at(i);
            AppLog->WriteLog(
                cAppLog::DBError,
                cAppLog::FailureText(source, error.Number, error.Source, error.Description));
        }
    }
    // Earlier errors belong to the caller, so the list is cleared only when none existed before.
    if (errorsBefore == 0) {
        db.ClearErrors();
    }
    return false;
}
