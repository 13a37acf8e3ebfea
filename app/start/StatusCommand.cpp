/*
 * Answers the Status switch: it reads the feed status table, names each character from the desktop
 * and login tables, and prints the rows as an aligned text table or a JSON array. Render builds
 * the output, the error text and the exit status without printing anything. Run prints them with
 * secrets masked and logs any error. A missing or unreadable table gives ExitCommandFailed with a
 * one-line reason.
 */
#include "app/start/StatusCommand.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "app/Secrets.h"
#include "app/cAppLog.h"
#include "app/cCmdLine.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modApp.h"
#include "app/modGlobal.h"
#include "feedstatus/FeedStatusTable.h"

namespace StatusCommand {

namespace {

const QString kStatus = QStringLiteral("Status");
const QString kJson = QStringLiteral("json");

// Seconds since 1970 as UTC text; empty for none.
QString timeText(std::optional<qint64> seconds) {
    if (!seconds) {
        return QString();
    }
    return QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The JSON form of timeText: null for none, else ISO 8601 in UTC, so 0 gives 1970-01-01T00:00:00Z.
QJsonValue jsonTime(std::optional<qint64> seconds) {
    if (!seconds) {
        return QJsonValue::Null;
    }
    return QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC).toString(Qt::ISODate);
}

// The characters' names by their id: the desktop product's characters, then the EVE SSO logins
// for those it lacks. A table that cannot be read adds no names.
QHash<qint64, QString> characterNames(cDBConnection& db) {
    QHash<qint64, QString> names;
    // The error count before the reads; see the clear below.
    const qsizetype before = db.Errors().size();
    const auto read = [&](const QString& sql) {
        cDBRecordset rs = db.OpenRecordset(sql);
        for (; !rs.AtEnd(); rs.MoveNext()) {
            // A NULL id or name reads as 0 or as empty text without an error, and the test below
            // skips such a row.
            const qint64 id = rs.GetInt64(QStringLiteral("ID"), 0);
            const QString name = rs.GetText(QStringLiteral("Name"), QString());
            // A name already found is kept, so for the same id the desktop table's name wins over
            // the login table's.
            if (id > 0 && !name.isEmpty() && !names.contains(id)) {
                names.insert(id, name);
            }
        }
    };
    read(
        QStringLiteral("SELECT EVEcharID AS ID, EVECharName AS Name FROM twnav_tEVEChar "
                       "WHERE IsVirtual = 0 OR IsVirtual IS NULL"));
    read(QStringLiteral("SELECT CharacterID AS ID, CharacterName AS Name FROM foxfetch_tEsiToken"));
    // Errors from these optional tables are cleared only when the list was empty before. When
    // earlier errors were there, no error is discarded, new ones included.
    if (db.Errors().size() > before && before == 0) {
        db.ClearErrors();
    }
    return names;
}

QString textTable(const QList<FeedStatusRow>& rows, const QHash<qint64, QString>& names) {
    const QStringList header{QStringLiteral("Character"),    QStringLiteral("Feed"),
                             QStringLiteral("Last attempt"), QStringLiteral("Last success"),
                             QStringLiteral("Rows"),         QStringLiteral("Next due"),
                             QStringLiteral("Last error")};
    QList<QStringList> lines{header};
    for (const FeedStatusRow& row : rows) {
        // A character with no known name shows its numeric id.
        lines.append({names.value(row.characterID, QString::number(row.characterID)), row.feed,
                      timeText(row.lastAttempt), timeText(row.lastSuccess),
                      QString::number(row.rowsStored), timeText(row.nextDue), row.lastError});
    }
    // Each column is as wide as its widest cell, the header included: a Rows column holding 7 and
    // 1234 is 4 wide, since "Rows" is 4 as well.
    QList<qsizetype> widths(header.size(), 0);
    for (const QStringList& line : lines) {
        for (qsizetype c = 0; c < line.size(); ++c) {
            widths[c] = std::max(widths[c], line[c].size());
        }
    }
    QString text;
    for (const QStringList& line : lines) {
        QString out;
        for (qsizetype c = 0; c < line.size(); ++c) {
            if (c > 0) {
                out += QStringLiteral("  ");
            }
            // Counts stand right-aligned, the last column needs no padding.
            if (c == 4) {
                out += line[c].rightJustified(widths[c]);
            } else if (c + 1 < line.size()) {
                out += line[c].leftJustified(widths[c]);
            } else {
                out += line[c];
            }
        }
        // With an empty last error, the line would end in the separator and the padding of Next
        // due; those trailing blanks are dropped.
        while (out.endsWith(u' ')) {
            out.chop(1);
        }
        text += out + u'\n';
    }
    return text;
}

QString jsonArray(const QList<FeedStatusRow>& rows, const QHash<qint64, QString>& names) {
    QJsonArray array;
    for (const FeedStatusRow& row : rows) {
        QJsonObject object;
        object.insert(QStringLiteral("characterID"), row.characterID);
        // Unlike the text table, an unknown name is null here, not the id.
        object.insert(QStringLiteral("character"), names.contains(row.characterID)
                                                       ? QJsonValue(names.value(row.characterID))
                                                       : QJsonValue::Null);
        object.insert(QStringLiteral("feed"), row.feed);
        object.insert(QStringLiteral("lastAttempt"), jsonTime(row.lastAttempt));
        object.insert(QStringLiteral("lastSuccess"), jsonTime(row.lastSuccess));
        object.insert(QStringLiteral("rowsStored"), row.rowsStored);
        object.insert(QStringLiteral("nextDue"), jsonTime(row.nextDue));
        object.insert(QStringLiteral("lastError"),
                      row.lastError.isEmpty() ? QJsonValue::Null : QJsonValue(row.lastError));
        array.append(object);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

void print(FILE* stream, const QString& text) {
    // Secrets are masked before any text reaches a stream; the flush writes each piece out at
    // once.
    const QByteArray bytes = MaskSecrets(text).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

bool Requested(const cCmdLine& switches) {
    return switches.GetParamIndex(kStatus, false) > 0;
}

Output Render(cDBConnection& db, const QString& connection, bool json) {
    Output output;
    if (!FeedStatusTable::Present(db)) {
        output.status = modApp::ExitCommandFailed;
        // With no error reported, the reason is the missing-table message; otherwise it is the
        // first line of the last error's trimmed description.
        output.err = db.Errors().isEmpty()
                         ? FeedStatusTable::MissingTableMessage(connection)
                         : QStringLiteral("the database cannot be read: ") +
                               db.Errors().constLast().Description.trimmed().section(u'\n', 0, 0);
        // The message already carries the cause, so the list is emptied.
        db.ClearErrors();
        return output;
    }
    QString error;
    // Load reports failure by an empty optional, with its reason in `error`.
    const std::optional<QList<FeedStatusRow>> rows = FeedStatusTable::Load(db, &error);
    if (!rows) {
        output.status = modApp::ExitCommandFailed;
        output.err = QStringLiteral("the feed status cannot be read: ") + error;
        return output;
    }
    const QHash<qint64, QString> names = characterNames(db);
    output.status = modApp::ExitSuccess;
    output.out = json ? jsonArray(*rows, names) : textTable(*rows, names);
    return output;
}

int Run(const cCmdLine& switches) {
    // Without an Application or an open connection nothing is rendered.
    cDBConnection* db = Application ? Application->DBCon() : nullptr;
    if (!db) {
        print(stderr, QStringLiteral("foxfetch: the database is not open\n"));
        return modApp::ExitCommandFailed;
    }
    const Output output = Render(*db, Application->Connection(), switches.IsSwitchOn(kJson));
    // The standard output is printed even on failure; empty text writes nothing.
    print(stdout, output.out);
    if (!output.err.isEmpty()) {
        print(stderr, QStringLiteral("foxfetch: ") + output.err + u'\n');
        if (AppLog) {
            // The error also goes to the application log when one exists.
            AppLog->WriteLog(cAppLog::ApplicationError, output.err);
        }
    }
    return output.status;
}

}  // namespace StatusCommand
