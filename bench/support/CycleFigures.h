#pragma once

// What the benchmarks of whole cycles share: the configuration of a cycle, the program run
// once, and what they read after it: the rows the data tables hold (as one text to compare
// between runs) and the requests the simulator recorded.

#include <sqlite3.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

#include "bench/support/ChildPrograms.h"

namespace bench {

// The configuration of one cycle: the four kinds on both sides of the characters, no hourly
// block, MaxInFlight (left out, so the program's default holds, when 0); `more` is added as it
// is (an [ESI] section, say).
inline QByteArray cycleIni(const QString& base, const QString& dbFile, const QString& data,
                           const QString& updateChars, int maxInFlight,
                           const QString& more = QString()) {
    return (QStringLiteral("[General]\nTraceLevel=0\n[EVEApi]\nEVEApiBaseURL=%1\n"
                           "XMLReceiveTO=120\n[Database]\nConnection=Provider=SQLite;"
                           "Data Source=%2\nDatabasePath=%3\n[Foxfetch]\nUpdateChars=%4\n"
                           "%5UpdateFlag0=1\nUpdateFlag1=1\nUpdateFlag2=1\n"
                           "UpdateFlag3=1\nUpdateFlag4=0\nUpdateFlag5=0\nUpdateFlag6=0\n")
                .arg(base, dbFile, data, updateChars,
                     maxInFlight > 0 ? QStringLiteral("MaxInFlight=%1\n").arg(maxInFlight)
                                     : QString()) +
            more)
        .toUtf8();
}

// The characters of the database (twnav_tEVEChar) whose character id is one of `only` (every
// one when it is empty), as the entries "ID,3" of UpdateChars, in the order of their rows.
inline QStringList updateCharsOf(const QString& dbFile, const QSet<qint64>& only = {}) {
    QStringList entries;
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(dbFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT ID, EVEcharID FROM twnav_tEVEChar ORDER BY ID;", -1, &st,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            if (only.isEmpty() || only.contains(sqlite3_column_int64(st, 1))) {
                entries << QStringLiteral("%1,3").arg(sqlite3_column_int64(st, 0));
            }
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return entries;
}

// foxfetch --Headless --Once --CurrentUser on the storage under `home` (XDG_DATA_HOME): its
// elapsed and processor time; false, said on standard error, when it fails or a step failed.
inline bool runCycleOnce(const QString& program, const QString& home, const QString& what,
                         double* seconds, double* cpu) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home);
    QByteArray output;
    if (!runToEnd(program,
                  {QStringLiteral("--Headless"), QStringLiteral("--Once"),
                   QStringLiteral("--CurrentUser")},
                  environment, &output, seconds, cpu)) {
        return false;
    }
    if (!output.contains("Failed steps: none")) {
        std::fprintf(stderr, "the cycle %s failed steps:\n%s\n", qPrintable(what),
                     output.right(4000).constData());
        return false;
    }
    return true;
}

inline const char* const kCycleDataTables[] = {"twnav_tWalletJournal", "twnav_tWalletTransactions",
                                               "twnav_tMarketOrders", "twnav_tAssets"};

// Every data table's rows, sorted, without the row number and (unless `withImportTimes`) the
// time of the import, which differs from run to run; and their number. With the import times
// the text tells a row imported again from one left alone.
inline QByteArray tableDigest(const QString& file, qint64* rows, bool withImportTimes = false) {
    sqlite3* db = nullptr;
    QByteArray digest;
    *rows = 0;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return digest;
    }
    for (const char* table : kCycleDataTables) {
        std::vector<QByteArray> lines;
        sqlite3_stmt* st = nullptr;
        const QByteArray select = QByteArray("SELECT * FROM ") + table + ";";
        if (sqlite3_prepare_v2(db, select.constData(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                QByteArray line = table;
                for (int c = 0; c < sqlite3_column_count(st); ++c) {
                    const QByteArray column = QByteArray(sqlite3_column_name(st, c)).toLower();
                    if (column != "id" && (withImportTimes || !column.contains("import"))) {
                        line += '|';
                        line += reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                    }
                }
                lines.push_back(line);
            }
        }
        sqlite3_finalize(st);
        std::sort(lines.begin(), lines.end());
        *rows += static_cast<qint64>(lines.size());
        for (const QByteArray& line : lines) {
            digest += line + '\n';
        }
    }
    sqlite3_close(db);
    return digest;
}

// The requests of a simulator's record (--record), from its `skip`-th line on.
struct RecordedRequests {
    int requests = 0;
    int busiestSecond = 0;  // the most that arrived within one second
    int tokenPosts = 0;     // POST /v2/oauth/token
    int namesPosts = 0;     // POST /universe/names
    int ssoGets = 0;        // EVE SSO's metadata and keys
    // ESI GETs without If-None-Match, and the paths of the first few of them
    int unconditionalGets = 0;
    QStringList unconditionalExamples;
};

inline RecordedRequests readRecord(const QString& file, int skip = 0) {
    RecordedRequests out;
    QFile record(file);
    if (!record.open(QIODevice::ReadOnly)) {
        return out;
    }
    std::vector<qint64> times;
    int line = 0;
    for (const QByteArray& text : record.readAll().split('\n')) {
        if (text.trimmed().isEmpty() || line++ < skip) {
            continue;
        }
        const QJsonObject request = QJsonDocument::fromJson(text).object();
        const QDateTime at = QDateTime::fromString(request.value(QStringLiteral("time")).toString(),
                                                   Qt::ISODateWithMs);
        times.push_back(at.toMSecsSinceEpoch());
        const QString method = request.value(QStringLiteral("method")).toString();
        const QString path = request.value(QStringLiteral("path")).toString();
        if (method == QLatin1String("POST")) {
            out.tokenPosts += path == QLatin1String("/v2/oauth/token") ? 1 : 0;
            out.namesPosts += path == QLatin1String("/universe/names") ? 1 : 0;
            continue;
        }
        bool conditional = false;
        for (const QJsonValue& header : request.value(QStringLiteral("headers")).toArray()) {
            conditional =
                conditional || header.toArray().at(0).toString().compare(
                                   QLatin1String("If-None-Match"), Qt::CaseInsensitive) == 0;
        }
        const bool sso = path.startsWith(QLatin1String("/v2/oauth")) ||
                         path.startsWith(QLatin1String("/oauth")) ||
                         path.startsWith(QLatin1String("/.well-known"));
        out.ssoGets += sso ? 1 : 0;
        const bool esi = !sso && !path.endsWith(QLatin1String(".aspx"), Qt::CaseInsensitive);
        if (esi && !conditional) {
            ++out.unconditionalGets;
            if (out.unconditionalExamples.size() < 5) {
                out.unconditionalExamples << path;
            }
        }
    }
    std::sort(times.begin(), times.end());
    std::deque<qint64> window;
    for (const qint64 t : times) {
        window.push_back(t);
        while (window.front() <= t - 1000) {
            window.pop_front();
        }
        out.busiestSecond = std::max(out.busiestSecond, static_cast<int>(window.size()));
    }
    out.requests = static_cast<int>(times.size());
    return out;
}

// The lines a record holds now: where the next cycle's requests begin.
inline int recordLines(const QString& file) {
    QFile record(file);
    return record.open(QIODevice::ReadOnly) ? static_cast<int>(record.readAll().count('\n')) : 0;
}

}  // namespace bench
