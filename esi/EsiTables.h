#pragma once

#include <QString>

class cDBConnection;

// Foxfetch's own tables for ESI (created by the setup tool). A database without them runs the
// XML road as before; every ESI action first asks EsiTablesPresent and otherwise says
// MissingTablesMessage in one line.
namespace EsiTables {

inline const QString kTokens = QStringLiteral("foxfetch_tEsiToken");
inline const QString kCache = QStringLiteral("foxfetch_tEsiCache");
inline const QString kRouteState = QStringLiteral("foxfetch_tEsiRouteState");
inline const QString kJournalRefTypes = QStringLiteral("foxfetch_tEsiJournalRefType");
inline const QString kStructures = QStringLiteral("foxfetch_tEsiStructure");
inline const QString kNames = QStringLiteral("foxfetch_tEsiName");

// True when every table above exists on the connection's database.
bool Present(cDBConnection& db);

// "This database has no ESI tables yet; add them with: foxfetch-setup --upgrade ..." naming
// the SQLite file or the connection (its secrets masked), in one line.
QString MissingTablesMessage(const QString& connection);

}  // namespace EsiTables
