#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "feedstatus/FeedStatusTable.h"

class cDBConnection;

// The feed status table as people read it, shared by `foxfetch --Status` and the feed status
// window: the rows with the characters' names, and the text of each column.
namespace FeedStatusReport {

// The columns, left to right.
enum Column { Character, Feed, LastAttempt, LastSuccess, Rows, NextDue, LastError, ColumnCount };

struct Report {
    QList<FeedStatusRow> rows;
    // The characters' names by id: the desktop product's characters, then the EVE SSO logins.
    QHash<qint64, QString> names;
    // One line when there is nothing to show: the table is missing (the line names the setup
    // command) or the database cannot be read.
    QString error;
};

// Reads the table of the database; `connection` names the database in the line of a missing
// table. The connection's error list is left as it was found.
Report Read(cDBConnection& db, const QString& connection);

// "Character", "Feed", "Last attempt", ...
QStringList Headers();
// The texts of a row's columns: the character's name (else its id), times as UTC text
// ("2011-04-01 10:00:00", empty for none), the count, the error.
QStringList Cells(const FeedStatusRow& row, const QHash<qint64, QString>& names);
// Seconds since 1970 as UTC text; empty for none.
QString TimeText(std::optional<qint64> seconds);

}  // namespace FeedStatusReport
