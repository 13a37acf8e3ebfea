// One wallet's journal walked from eveapi-sim, in-process, into an empty SQLite database through
// cEVEWalletJournals (40 pages of 2560 rows for 100,000 rows), then the same walk again once the
// cache has expired (every row already stored). The limit is the same rows inserted through the
// raw SQLite C API, one prepared statement in one transaction, without existence tests,
// measured in the same run. A walk of 10,000 rows shows whether the cost is linear.
//   bench_wallet_journal_walk [rows]      (default 100000)

#include <sqlite3.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimeZone>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "EveApiSim.h"
#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "app/Clock.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"
#include "platform/StorageFolders.h"
#include "wallet/cEVEWalletJournals.h"

namespace {

// Rows per page of the walk, also used by worldRows to page through the world. For 100,000 rows
// that is 39 full pages (99,840 rows) and a last page of 160, so 40 pages.
constexpr int kPageRows = 2560;

// True only when the file opened and every byte was written. An empty array creates or truncates
// the file and still counts as written, because 0 equals its size.
bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The schema script comes from the source tree at a path fixed at build time. An empty result
// stands for "cannot be read", which createDatabase treats as failure.
QByteArray schemaText() {
    QFile schema(QStringLiteral(FOXFETCH_SOURCE_DIR "/schema/sqlite.sql"));
    return schema.open(QIODevice::ReadOnly) ? schema.readAll() : QByteArray();
}

// An empty SQLite database with the schema.
bool createDatabase(const QString& file) {
    // The empty file is written first, so a database left by an earlier run with the same name is
    // truncated to nothing before the schema runs on it. The whole script then goes through one
    // native execution.
    const QByteArray schema = schemaText();
    if (schema.isEmpty() || !writeFile(file, QByteArray())) {
        return false;
    }
    cDBConnection db;
    return db.Open(QStringLiteral("Provider=SQLite;Data Source=") + file) &&
           db.ExecuteNative(QString::fromUtf8(schema));
}

// An application object whose configuration opens `dbFile` and asks the simulator.
std::unique_ptr<cApplication> startApplication(const QDir& dir, const QString& dbFile,
                                               const QString& baseURL) {
    // Every call writes the same Ledgerfox.ini in `dir`, so each run of runWalks overwrites the
    // configuration of the one before.
    const QString ini = dir.filePath(QStringLiteral("Ledgerfox.ini"));
    QByteArray text;
    QTextStream out(&text);
    out << "[EVEApi]\nEVEApiBaseURL=" << baseURL << "\nXMLReceiveTO=60\n[Database]\nConnection="
        << "Provider=SQLite;Data Source=" << dbFile << "\nDatabasePath=" << dir.path()
        << "/\n[Foxfetch]\nUpdateChars=90000001,3\n";
    out.flush();
    // The INI path is set before the file is written. If the write fails, the object is destroyed
    // on return before Application was ever pointed at it.
    auto app = std::make_unique<cApplication>();
    app->setINIFile(ini);
    if (!writeFile(ini, text)) {
        return nullptr;
    }
    Application = app.get();
    if (app->Init() != 0) {
        // Cleared on a failed Init so the global does not point at the object the unique_ptr
        // destroys on return.
        Application = nullptr;
        return nullptr;
    }
    return app;
}

// Gives -1 when the query returns no row, so a failed count never equals the expected row count in
// runWalks.
qint64 journalRows(cDBConnection& db) {
    cDBRecordset rs =
        db.OpenRecordset(QStringLiteral("SELECT COUNT(*) AS N FROM twnav_tWalletJournal;"));
    return rs.AtEnd() ? -1 : rs.GetInt64(QStringLiteral("N"));
}

// The process-wide peak since start (RUSAGE_SELF), not the peak of one walk, with ru_maxrss taken
// as kilobytes.
double peakRSSMiB() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// User plus system time. For example, 1 s 200,000 µs of user time and 0 s 300,000 µs of system
// time give 1.5. Callers use only differences of two readings.
double cpuSeconds() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Walk {
    double seconds = 0;
    double cpu = 0;
    int pages = 0;
    bool ok = false;
};

// A fresh journal object for each walk, so nothing carries over from the first walk into the
// second except the database and the clock. The handler counts its calls whose first argument is 1
// as pages and ignores the rest.
Walk walkOnce(const cEVEAPIKey& key, const cEVEChar& character) {
    cEVEWalletJournals journals;
    Walk walk;
    journals.setWJCountHandler(
        [&walk](std::int32_t eType, std::int32_t) { walk.pages += eType == 1 ? 1 : 0; });
    QElapsedTimer timer;
    // Both readings bracket only GetWalletJournalCharXML, so building the object and the handler
    // is not measured.
    const double cpu = cpuSeconds();
    timer.start();
    walk.ok = journals.GetWalletJournalCharXML(key, character);
    walk.seconds = timer.nsecsElapsed() / 1e9;
    walk.cpu = cpuSeconds() - cpu;
    return walk;
}

// rssAfterWalks is filled only by runWalks. The PostgreSQL run leaves it at zero.
struct Result {
    Walk first;
    Walk second;
    double rssAfterWalks = 0;
};

// Both walks of one wallet of `rows` journal rows into a fresh database.
bool runWalks(EveApiSim& sim, ManualClock& clock, const QDir& dir, int rows, Result& result) {
    // A world of one character with `rows` journal rows and 10 transaction rows per wallet. Its
    // "now" is the manual clock's time in UTC.
    WorldConfig world;
    world.characterCounts = {1};
    world.journalRowsPerWallet = rows;
    world.transactionRowsPerWallet = 10;
    world.now = clock.now().toUTC();
    sim.setWorld(world);
    // One file per row count, for example walk100000.db and walk10000.db, so the large and small
    // runs never share a database.
    const QString dbFile = dir.filePath(QStringLiteral("walk%1.db").arg(rows));
    if (!createDatabase(dbFile)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(dbFile));
        return false;
    }
    std::unique_ptr<cApplication> app = startApplication(dir, dbFile, sim.baseUrl());
    if (!app) {
        std::fprintf(stderr, "the application does not start\n");
        return false;
    }
    // Key and character are taken from the simulator's first account and that account's first
    // character.
    const SimAccount& account = sim.world().accounts().first();
    const SimCharacter& simChar = *sim.world().character(account.characterIDs.first());
    cEVEAPIKey key;
    key.setKeyIDChar(account.keyIDChar);
    key.setVCodeChar(account.vCodeChar);
    cEVEChar character;
    character.setEVEUserID(account.number);
    character.setEVEcharID(simChar.characterID);
    character.setEVECharName(simChar.name);
    character.setEVECorpID(simChar.corporationID);

    result.first = walkOnce(key, character);
    // The count is read before the clock moves, so it holds only what the first walk stored.
    const qint64 stored = journalRows(*app->DBCon());
    clock.advanceSeconds(31 * 60);  // past every page's cachedUntil
    result.second = walkOnce(key, character);
    result.rssAfterWalks = peakRSSMiB();
    const qint64 storedAgain = journalRows(*app->DBCon());
    // Cleared before `app` is destroyed at return, on the success path and the failure path alike.
    Application = nullptr;
    // Success needs both walks to report true and exactly `rows` rows after each walk. It also
    // needs the second walk to see as many pages as the first, so the second walk must store no
    // duplicates and miss no page.
    if (!result.first.ok || !result.second.ok || stored != rows || storedAgain != rows ||
        result.second.pages != result.first.pages) {
        std::fprintf(stderr, "walk of %d rows: stored %lld then %lld, pages %d then %d\n", rows,
                     static_cast<long long>(stored), static_cast<long long>(storedAgain),
                     result.first.pages, result.second.pages);
        return false;
    }
    return true;
}

// The same two walks on a new database of a PostgreSQL server (FOXFETCH_TEST_PG), dropped after.
bool runWalksOnPostgreSQL(EveApiSim& sim, ManualClock& clock, const QDir& dir, int rows,
                          const QString& server, Result& result) {
    WorldConfig world;
    world.characterCounts = {1};
    world.journalRowsPerWallet = rows;
    world.transactionRowsPerWallet = 10;
    world.now = clock.now().toUTC();
    sim.setWorld(world);
    // The process ID in the name keeps two benchmark runs on one server from using the same
    // database.
    const QString name =
        QStringLiteral("foxfetch_bench_walk_%1").arg(QCoreApplication::applicationPid());
    // Replaces the value of a Database key in the connection string and keeps the ';' before it
    // through \1. For example, "Host=h;Database=postgres" becomes
    // "Host=h;Database=foxfetch_bench_walk_1234". A string without such a key stays unchanged.
    static const QRegularExpression key(QStringLiteral("(^|;)\\s*database\\s*=[^;]*"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString connection = server;
    connection.replace(key, QStringLiteral("\\1Database=") + name);
    cDBConnection admin;
    // The admin connection uses the server string as given and stays open until the final DROP.
    if (!admin.Open(server) || !admin.ExecuteNative(QStringLiteral("CREATE DATABASE ") + name)) {
        std::fprintf(stderr, "cannot create the PostgreSQL database\n");
        return false;
    }
    bool ok = false;
    {
        QFile schema(QStringLiteral(FOXFETCH_SOURCE_DIR "/schema/postgresql.sql"));
        cDBConnection db;
        ok = schema.open(QIODevice::ReadOnly) && db.Open(connection) &&
             db.ExecuteNative(QString::fromUtf8(schema.readAll()));
    }
    const QString ini = dir.filePath(QStringLiteral("Ledgerfox-pg.ini"));
    QByteArray text;
    QTextStream out(&text);
    out << "[EVEApi]\nEVEApiBaseURL=" << sim.baseUrl()
        << "\nXMLReceiveTO=60\n[Database]\nConnection=" << connection
        << "\nDatabasePath=" << dir.path() << "/\n[Foxfetch]\nUpdateChars=90000001,3\n";
    out.flush();
    auto app = std::make_unique<cApplication>();
    app->setINIFile(ini);
    // Each step runs only while `ok` holds. Application is still set and cleared on every path,
    // and the DROP below runs once CREATE succeeded.
    ok = ok && writeFile(ini, text);
    Application = app.get();
    ok = ok && app->Init() == 0;
    if (ok) {
        const SimAccount& account = sim.world().accounts().first();
        const SimCharacter& simChar = *sim.world().character(account.characterIDs.first());
        cEVEAPIKey apiKey;
        apiKey.setKeyIDChar(account.keyIDChar);
        apiKey.setVCodeChar(account.vCodeChar);
        cEVEChar character;
        character.setEVEUserID(account.number);
        character.setEVEcharID(simChar.characterID);
        character.setEVECharName(simChar.name);
        character.setEVECorpID(simChar.corporationID);
        result.first = walkOnce(apiKey, character);
        const qint64 stored = journalRows(*app->DBCon());
        clock.advanceSeconds(31 * 60);  // past every page's cachedUntil
        result.second = walkOnce(apiKey, character);
        const qint64 storedAgain = journalRows(*app->DBCon());
        // Unlike the SQLite run, the page counts of the two walks are not compared here.
        ok = result.first.ok && result.second.ok && stored == rows && storedAgain == rows;
        if (!ok) {
            std::fprintf(stderr, "PostgreSQL walk of %d rows: stored %lld then %lld\n", rows,
                         static_cast<long long>(stored), static_cast<long long>(storedAgain));
        }
    }
    Application = nullptr;
    // The application is destroyed before the DROP, and WITH (FORCE) ends any connection still
    // open to the database. The DROP's result is not checked.
    app.reset();
    admin.ExecuteNative(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    return ok;
}

// One journal row as the walk stores it, in the text and numbers the C API binds.
struct RawRow {
    std::string dateStr, refIDUnique, ownerName1, ownerName2, argName1, reason;
    qint64 refID, amountCents, balanceCents;
    int refTypeID, ownerID1, ownerID2, argID1;
};

struct Rate {
    double wall = 0;  // rows per second of elapsed time
    double cpu = 0;   // rows per second of the process's processor time
};

// Rows per second. For example, 100,000 rows in 2.5 s of wall time and 2.0 s of CPU time give
// 40,000 and 50,000.
Rate rate(int rows, double seconds, double cpu) {
    return {rows / seconds, rows / cpu};
}

// The limit: the same rows through one prepared statement in one transaction.
Rate rawInsert(const QString& file, const std::vector<RawRow>& rows) {
    sqlite3* db = nullptr;
    // A zero Rate when the file cannot be opened.
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK) {
        return {};
    }
    sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    const char* sql =
        "INSERT INTO twnav_tWalletJournal (journalDateTimeStr, journalDateTime, refID, "
        "refIDUnique, refTypeID, ownerName1, ownerID1, ownerName2, ownerID2, argName1, argID1, "
        "amount, balance, reason, DateImported, EVEUserID, CharOrCorp, characterID, "
        "characterName, WalletID, corpID, corpName, HexID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
    QElapsedTimer timer;
    const double cpu = cpuSeconds();
    // Timing starts before BEGIN and prepare and ends after COMMIT, so both are measured. Opening
    // and closing the database are not.
    timer.start();
    sqlite3_stmt* st = nullptr;
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    // One fixed import time for every row.
    const std::string imported = "2011-06-01 12:00:00";
    // SQLITE_STATIC lets SQLite use the string bytes without copying them. The rows, `imported`
    // and the literals all outlive each step.
    auto text = [st](int i, const std::string& s) {
        sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
    };
    for (const RawRow& r : rows) {
        // The same text goes into both date columns. Columns 15 to 23 get the same constants for
        // every row.
        text(1, r.dateStr);
        text(2, r.dateStr);
        sqlite3_bind_int64(st, 3, r.refID);
        text(4, r.refIDUnique);
        sqlite3_bind_int(st, 5, r.refTypeID);
        text(6, r.ownerName1);
        sqlite3_bind_int(st, 7, r.ownerID1);
        text(8, r.ownerName2);
        sqlite3_bind_int(st, 9, r.ownerID2);
        text(10, r.argName1);
        sqlite3_bind_int(st, 11, r.argID1);
        sqlite3_bind_double(st, 12, r.amountCents / 100.0);
        sqlite3_bind_double(st, 13, r.balanceCents / 100.0);
        text(14, r.reason);
        text(15, imported);
        sqlite3_bind_int(st, 16, 1);
        sqlite3_bind_int(st, 17, 1);
        sqlite3_bind_int(st, 18, 90000001);
        sqlite3_bind_text(st, 19, "Character", -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 20, 1000);
        sqlite3_bind_int(st, 21, -1);
        sqlite3_bind_text(st, 22, "", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 23, "15F5E101", -1, SQLITE_STATIC);
        // A failed step ends the loop. The rows inserted so far are still committed below.
        if (sqlite3_step(st) != SQLITE_DONE) {
            std::fprintf(stderr, "raw insert: %s\n", sqlite3_errmsg(db));
            break;
        }
        // Reset keeps the old bindings, and the next row binds all 23 again.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    const Rate result =
        rate(static_cast<int>(rows.size()), timer.nsecsElapsed() / 1e9, cpuSeconds() - cpu);
    sqlite3_close(db);
    return result;
}

// Pages through the world's journal as the walk would, each page starting after the last refID
// seen. It stops at the first page shorter than kPageRows. With 5,120 rows, the third call returns
// an empty page and ends the loop.
std::vector<RawRow> worldRows(const World& world, int characterID) {
    std::vector<RawRow> out;
    // Wallet 1000 is the same value rawInsert binds as WalletID.
    const WalletRef wallet{characterID, false, 1000};
    qint64 from = 0;
    for (;;) {
        const QList<JournalRow> page = world.journalPage(wallet, from, kPageRows);
        for (const JournalRow& j : page) {
            const QDateTime when = QDateTime::fromSecsSinceEpoch(j.date, QTimeZone::utc());
            // refIDUnique is the UTC time as digits followed by the refID. For example, 2011-06-01
            // 12:00:00 with refID 42 gives "2011060112000042".
            RawRow r{when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString(),
                     (when.toString(QStringLiteral("yyyyMMddHHmmss")) + QString::number(j.refID))
                         .toStdString(),
                     j.ownerName1.toStdString(),
                     j.ownerName2.toStdString(),
                     j.argName1.toStdString(),
                     j.reason.toStdString(),
                     j.refID,
                     j.amount,
                     j.balance,
                     j.refTypeID,
                     j.ownerID1,
                     j.ownerID2,
                     j.argID1};
            out.push_back(std::move(r));
            from = j.refID;
        }
        if (page.size() < kPageRows) {
            return out;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    // At least one page of rows. An argument of 1000, or one atoi reads as 0, becomes 2560. No
    // argument gives 100000, and smallRows is then 10000.
    const int rows = argc > 1 ? std::max(kPageRows, atoi(argv[1])) : 100000;
    const int smallRows = rows / 10;

    // The temporary directory holds the databases, INI files, storage folders and log, and is
    // removed when `temp` goes out of scope.
    QTemporaryDir temp;
    const QDir dir(temp.path());
    dir.mkpath(QStringLiteral("machine"));
    dir.mkpath(QStringLiteral("user"));
    StorageFolders::SetFoldersForTesting(dir.filePath(QStringLiteral("machine")),
                                         dir.filePath(QStringLiteral("user")));
    cAppLog log;
    log.setLogFolder(dir.path());
    AppLog = &log;
    // Milliseconds are dropped, so the manual clock starts on a whole second. Time then moves only
    // when a run advances it.
    QDateTime start = QDateTime::currentDateTime();
    start.setTime(QTime(start.time().hour(), start.time().minute(), start.time().second()));
    ManualClock clock(start);
    Clock::install(&clock);

    EveApiSim sim;
    if (!sim.listen()) {
        std::fprintf(stderr, "eveapi-sim does not listen: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    Result small;
    Result large;
    // The large walk first: the small one then runs as warm as the second half of the large.
    if (!runWalks(sim, clock, dir, rows, large)) {
        return 1;
    }
    // Read before the small run. Because the figure is a process-wide peak, the small run could
    // only raise it.
    const double rss = large.rssAfterWalks;
    if (!runWalks(sim, clock, dir, smallRows, small)) {
        return 1;
    }
    // The raw insert reads the large world's rows.
    WorldConfig world;
    // The same row count as the large run. transactionRowsPerWallet keeps its default here.
    world.characterCounts = {1};
    world.journalRowsPerWallet = rows;
    world.now = clock.now().toUTC();
    sim.setWorld(world);

    const QString rawFile = dir.filePath(QStringLiteral("raw.db"));
    const std::vector<RawRow> rawRows =
        worldRows(sim.world(), sim.world().accounts().first().characterIDs.first());
    // The raw insert needs exactly the large walk's row count, or its rate would not compare.
    if (!createDatabase(rawFile) || static_cast<int>(rawRows.size()) != rows) {
        std::fprintf(stderr, "cannot prepare the raw insert\n");
        return 1;
    }
    const Rate limit = rawInsert(rawFile, rawRows);
    // All rates divide by the row count given, not by the rows actually read back.
    const Rate first = rate(rows, large.first.seconds, large.first.cpu);
    const Rate second = rate(rows, large.second.seconds, large.second.cpu);
    const Rate smallFirst = rate(smallRows, small.first.seconds, small.first.cpu);

    std::printf("journal walk of one wallet: %d rows in %d pages, SQLite, eveapi-sim in-process\n",
                rows, large.first.pages);
    std::printf(
        "rows per second of elapsed time (and of processor time, steadier on a busy "
        "machine)\n");
    auto line = [](const char* what, Rate r) {
        std::printf("  %-44s %9.0f  (%9.0f cpu)\n", what, r.wall, r.cpu);
    };
    line("limit: raw C API insert, one statement", limit);
    line("first walk into the empty table", first);
    line("second walk, every row stored", second);
    std::printf("  %-44s %9.0f  (%9.0f cpu)\n",
                qPrintable(QStringLiteral("first walk of %1 rows").arg(smallRows)), smallFirst.wall,
                smallFirst.cpu);
    // The targets are only printed. The exit code stays 0 whether they are met or not.
    std::printf("first walk / limit           %6.3f  (%6.3f cpu)   target >= 0.50\n",
                first.wall / limit.wall, first.cpu / limit.cpu);
    std::printf("second walk / first walk     %6.2f  (%6.2f cpu)   target >= 2\n",
                second.wall / first.wall, second.cpu / first.cpu);
    // The small run's rate relative to the large run's. For example, 90,000 against 100,000 rows
    // per second prints -10.0%.
    std::printf("%d rows / %d rows        %+6.1f%% (%+6.1f%% cpu)  target within 20%%\n", smallRows,
                rows, 100.0 * (smallFirst.wall - first.wall) / first.wall,
                100.0 * (smallFirst.cpu - first.cpu) / first.cpu);
    std::printf("peak resident memory after the walks %.1f MiB   target < 64\n", rss);

    // PostgreSQL is measured only when this variable holds a connection string to the server.
    const QString server = qEnvironmentVariable("FOXFETCH_TEST_PG");
    Result pg;
    if (server.isEmpty()) {
        std::printf("PostgreSQL: not measured (FOXFETCH_TEST_PG is not set)\n");
    } else if (runWalksOnPostgreSQL(sim, clock, dir, rows, server, pg)) {
        const Rate pgFirst = rate(rows, pg.first.seconds, pg.first.cpu);
        const Rate pgSecond = rate(rows, pg.second.seconds, pg.second.cpu);
        line("PostgreSQL: first walk into the empty table", pgFirst);
        line("PostgreSQL: second walk, every row stored", pgSecond);
        std::printf("PostgreSQL first walk / SQLite limit  %6.3f  (%6.3f cpu)\n",
                    pgFirst.wall / limit.wall, pgFirst.cpu / limit.cpu);
        std::printf("PostgreSQL first walk / SQLite first walk  %6.3f\n",
                    pgFirst.wall / first.wall);
        std::printf("PostgreSQL second walk / first walk   %6.2f  (%6.2f cpu)   target >= 2\n",
                    pgSecond.wall / pgFirst.wall, pgSecond.cpu / pgFirst.cpu);
    } else {
        std::printf("PostgreSQL: the walks failed\n");
    }

    // The globals are reset before `log`, `clock` and the folders they refer to go out of scope.
    Clock::install(nullptr);
    AppLog = nullptr;
    StorageFolders::SetFoldersForTesting(QString(), QString());
    return 0;
}
