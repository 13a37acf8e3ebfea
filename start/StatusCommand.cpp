/*
 * Reads the feed status report from the database and turns it into an aligned text table or an
 * indented JSON array, then prints it. Run takes the database from the application object and
 * passes it to Render. Render reads the report with FeedStatusReport::Read and picks the format
 * from the "json" switch. print masks secrets in every text before writing it. A report error
 * gives ExitCommandFailed; that error then goes to standard error and to the application log,
 * while standard output gets the empty out.
 */
#include "start/StatusCommand.h"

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
#include "app/modApp.h"
#include "app/modGlobal.h"
#include "feedstatus/FeedStatusReport.h"

namespace StatusCommand {

namespace {

const QString kStatus = QStringLiteral("Status");
const QString kJson = QStringLiteral("json");

// A missing time becomes JSON null. A present one, in seconds since the epoch, becomes an ISO 8601
// string in UTC.
QJsonValue jsonTime(std::optional<qint64> seconds) {
    if (!seconds) {
        return QJsonValue::Null;
    }
    return QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC).toString(Qt::ISODate);
}

// Works in two passes over the header line and every row. The first finds the widest cell of each
// column. The second pads each cell to that width and puts two spaces between columns. For
// example, cells "ab" and "abcd" in one column are both padded to width 4.
QString textTable(const QList<FeedStatusRow>& rows, const QHash<qint64, QString>& names) {
    QList<QStringList> lines{FeedStatusReport::Headers()};
    for (const FeedStatusRow& row : rows) {
        lines.append(FeedStatusReport::Cells(row, names));
    }
    // Indexed by column position, so every line is expected to have at most ColumnCount cells.
    QList<qsizetype> widths(FeedStatusReport::ColumnCount, 0);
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
            if (c == FeedStatusReport::Rows) {
                out += line[c].rightJustified(widths[c]);
            } else if (c + 1 < line.size()) {
                out += line[c].leftJustified(widths[c]);
            } else {
                out += line[c];
            }
        }
        // An empty last cell would leave the previous column's padding and the separator at the
        // line end; those trailing spaces are dropped here.
        while (out.endsWith(u' ')) {
            out.chop(1);
        }
        text += out + u'\n';
    }
    return text;
}

// One object per row, always with the same keys. A character missing from `names`, an empty error
// and a missing time are written as null, not left out.
QString jsonArray(const QList<FeedStatusRow>& rows, const QHash<qint64, QString>& names) {
    QJsonArray array;
    for (const FeedStatusRow& row : rows) {
        QJsonObject object;
        object.insert(QStringLiteral("characterID"), row.characterID);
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

// Every text is masked before it reaches the stream. The stream is flushed at once, so the text is
// written before the program ends.
void print(FILE* stream, const QString& text) {
    const QByteArray bytes = MaskSecrets(text).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

// A position above zero counts as given. Only the presence of the switch matters; its value is not
// read.
bool Requested(const cCmdLine& switches) {
    return switches.GetParamIndex(kStatus, false) > 0;
}

// The report's error string decides the outcome. When it is non-empty, out stays empty and the
// status is failure.
Output Render(cDBConnection& db, const QString& connection, bool json) {
    Output output;
    const FeedStatusReport::Report report = FeedStatusReport::Read(db, connection);
    if (!report.error.isEmpty()) {
        output.status = modApp::ExitCommandFailed;
        output.err = report.error;
        return output;
    }
    output.status = modApp::ExitSuccess;
    output.out = json ? jsonArray(report.rows, report.names) : textTable(report.rows, report.names);
    return output;
}

int Run(const cCmdLine& switches) {
    // Without an application object or a database, nothing is read and the failure is reported on
    // standard error only.
    cDBConnection* db = Application ? Application->DBCon() : nullptr;
    if (!db) {
        print(stderr, QStringLiteral("foxfetch: the database is not open\n"));
        return modApp::ExitCommandFailed;
    }
    const Output output = Render(*db, Application->Connection(), switches.IsSwitchOn(kJson));
    print(stdout, output.out);
    if (!output.err.isEmpty()) {
        print(stderr, QStringLiteral("foxfetch: ") + output.err + u'\n');
        if (AppLog) {
            AppLog->WriteLog(cAppLog::ApplicationError, output.err);
        }
    }
    return output.status;
}

}  // namespace StatusCommand
