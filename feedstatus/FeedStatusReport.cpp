/*
 * Builds what people see of the feed status table. Read checks that the table exists, loads its
 * rows and collects character names. Any failure gives a one-line error and no rows. Headers,
 * Cells and TimeText turn a row into the text of each column. Errors that the probes add to the
 * connection are cleared again when its list started empty.
 */
#include "feedstatus/FeedStatusReport.h"

#include <QDateTime>

#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"

namespace FeedStatusReport {

namespace {

// The desktop product's characters, then the EVE SSO logins for those it lacks. A table that
// cannot be read adds no names.
QHash<qint64, QString> characterNames(cDBConnection& db) {
    QHash<qint64, QString> names;
    const qsizetype before = db.Errors().size();
    // A name is kept only for a positive id and non-empty text, and the first name found for an id
    // wins. Reading the desktop characters first therefore lets their names win over the SSO
    // logins.
    const auto read = [&](const QString& sql) {
        cDBRecordset rs = db.OpenRecordset(sql);
        for (; !rs.AtEnd(); rs.MoveNext()) {
            const qint64 id = rs.GetInt64(QStringLiteral("ID"), 0);
            const QString name = rs.GetText(QStringLiteral("Name"), QString());
            if (id > 0 && !name.isEmpty() && !names.contains(id)) {
                names.insert(id, name);
            }
        }
    };
    read(
        QStringLiteral("SELECT EVEcharID AS ID, EVECharName AS Name FROM twnav_tEVEChar "
                       "WHERE IsVirtual = 0 OR IsVirtual IS NULL"));
    read(QStringLiteral("SELECT CharacterID AS ID, CharacterName AS Name FROM foxfetch_tEsiToken"));
    if (db.Errors().size() > before && before == 0) {
        db.ClearErrors();
    }
    return names;
}

}  // namespace

Report Read(cDBConnection& db, const QString& connection) {
    Report report;
    const qsizetype before = db.Errors().size();
    if (!FeedStatusTable::Present(db)) {
        // If the probe added no error, the table is simply missing. If it did add one, the first
        // line of that error explains why the database could not be read.
        report.error = db.Errors().size() == before
                           ? FeedStatusTable::MissingTableMessage(connection)
                           : QStringLiteral("the database cannot be read: ") +
                                 db.Errors().constLast().Description.trimmed().section(u'\n', 0, 0);
        if (before == 0) {
            db.ClearErrors();
        }
        return report;
    }
    QString error;
    // Load clears its own errors, so there is nothing to settle here.
    const std::optional<QList<FeedStatusRow>> rows = FeedStatusTable::Load(db, &error);
    if (!rows) {
        report.error = QStringLiteral("the feed status cannot be read: ") + error;
        return report;
    }
    report.rows = *rows;
    report.names = characterNames(db);
    return report;
}

QStringList Headers() {
    return {QStringLiteral("Character"),    QStringLiteral("Feed"), QStringLiteral("Last attempt"),
            QStringLiteral("Last success"), QStringLiteral("Rows"), QStringLiteral("Next due"),
            QStringLiteral("Last error")};
}

QStringList Cells(const FeedStatusRow& row, const QHash<qint64, QString>& names) {
    // A character with no known name shows its id, for example "90000001".
    return {names.value(row.characterID, QString::number(row.characterID)),
            row.feed,
            TimeText(row.lastAttempt),
            TimeText(row.lastSuccess),
            QString::number(row.rowsStored),
            TimeText(row.nextDue),
            row.lastError};
}

QString TimeText(std::optional<qint64> seconds) {
    if (!seconds) {
        return QString();
    }
    // For example, 1301652000 becomes "2011-04-01 10:00:00".
    return QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace FeedStatusReport
