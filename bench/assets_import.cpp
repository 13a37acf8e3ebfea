// Importing an asset list of about 100,000 items in nested containers, fetched from eveapi-sim
// (its own process, on 127.0.0.1) into SQLite through the asset downloader (fetch, cache, parse,
// tree walk, look-ups, placeholder item values, inserts). The reference is the limit of the same
// rows through the SQLite C API: one prepared insert in one transaction, nothing else. The same
// items are then imported by either road, the XML list and ESI's pages (EsiAssetFeed), three
// times each, each import in a process of its own: the medians of elapsed and processor time,
// the peak resident memory during the import and its growth over the resident memory before
// it. The simulator serves from its own process, so the figures are the downloader's alone.
//   bench_assets_import [items]      (default 100000)

#include <sqlite3.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pugixml.hpp>
#include <vector>

#include "StaticData.h"
#include "World.h"
#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "api/cXMLCacheFile.h"
#include "api/modXMLUtil.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"
#include "bench/support/ChildPrograms.h"
#include "bench/support/EsiBenchLogin.h"
#include "esi/EsiClient.h"
#include "esi/EsiLogin.h"
#include "esi/EsiSso.h"
#include "esifeed/EsiAssetFeed.h"
#include "esifeed/EsiAssetTree.h"
#include "esifeed/EsiFeedContext.h"
#include "market/cEVEAssets.h"
#include "platform/StorageFolders.h"

namespace {

// Measures the asset-list import from a simulator that runs in its own process, on a scale chosen
// from a small probe world of the same options. The parent sizes the tree, starts the simulator,
// prepares a SQLite database and times one XML import, then times a fetch through the cache alone
// and a parse alone. It then times the stored rows inserted raw through the SQLite C API. Next it
// launches itself with `--road` three times per road and reads the "RUN" line each child prints.
// When `FOXFETCH_TEST_PG` is set, it repeats the import on a new PostgreSQL database. The globals
// `Application` and `AppLog` are set to locals and cleared before those locals go out of scope.
bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QString schemaText() {
    QFile schema(QStringLiteral(FOXFETCH_SOURCE_DIR "/schema/sqlite.sql"));
    // Returns an empty string when the script cannot be opened.
    return schema.open(QIODevice::ReadOnly) ? QString::fromUtf8(schema.readAll()) : QString();
}

QString ownSchemaText() {
    QFile schema(QStringLiteral(FOXFETCH_SOURCE_DIR "/schema/foxfetch.sql"));
    return schema.open(QIODevice::ReadOnly) ? QString::fromUtf8(schema.readAll()) : QString();
}

// The desktop's tables and our own (the ESI cache among them).
bool createDatabase(const QString& file) {
    if (!writeFile(file, QByteArray())) {
        return false;
    }
    cDBConnection db;
    // The desktop script runs before the project's own script, and the chain stops at the first
    // step that fails.
    return db.Open(QStringLiteral("Provider=SQLite;Data Source=") + file) &&
           db.ExecuteNative(schemaText()) && db.ExecuteNative(ownSchemaText());
}

// A database with the schema and the simulator's stations and types, and an application object
// that opens it.
bool prepare(const QDir& dir, const QString& baseURL, cApplication& app) {
    const QString dbFile = dir.filePath(QStringLiteral("bench.db"));
    if (!createDatabase(dbFile)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(dbFile));
        return false;
    }
    const QString connection = QStringLiteral("Provider=SQLite;Data Source=") + dbFile;
    {
        cDBConnection db;
        if (!db.Open(connection)) {
            return false;
        }
        for (const eveapisim::SimStation& s : eveapisim::Stations()) {
            // Stations get the placeholder name 'S' because only their IDs are used by the
            // import's look-ups.
            db.Execute(QStringLiteral("INSERT INTO staStations (stationID, solarSystemID, "
                                      "regionID, stationName) VALUES (%1, %2, %3, 'S');")
                           .arg(s.stationID)
                           .arg(s.solarSystemID)
                           .arg(s.regionID));
        }
        for (const eveapisim::SimType& t : eveapisim::Types()) {
            // The group ID is derived from the type ID, so typeID 34 gets groupID 1034, and every
            // type has a distinct group.
            db.Execute(QStringLiteral("INSERT INTO invTypes (typeID, groupID, marketGroupID, "
                                      "typeName) VALUES (%1, %2, 1, 'T');")
                           .arg(t.typeID)
                           .arg(t.typeID + 1000));
        }
        // Every error is printed first, so a failed setup shows all the failed inserts, not just
        // the first one.
        for (const DBError& e : db.Errors()) {
            std::fprintf(stderr, "  %s\n", qPrintable(e.Description));
        }
        // Any error from any insert makes `prepare` fail, even though each `Execute` result above
        // is ignored.
        if (!db.Errors().isEmpty()) {
            return false;
        }
    }
    const QString ini = dir.filePath(QStringLiteral("Ledgerfox.ini"));
    QByteArray text;
    QTextStream out(&text);
    out << "[EVEApi]\nEVEApiBaseURL=" << baseURL << "\n[Database]\nConnection=" << connection
        << "\nDatabasePath=" << dir.path() << "/\n[Foxfetch]\nUpdateChars=90000001,3\n";
    out.flush();
    app.setINIFile(ini);
    if (!writeFile(ini, text)) {
        return false;
    }
    // The `Init` code is printed when it is not 0, because `main` only reports that preparation
    // failed.
    const int init = app.Init();
    if (init != 0) {
        std::fprintf(stderr, "the application object did not start: %d\n", init);
    }
    return init == 0;
}

size_t countItems(const QList<AssetNode>& items) {
    // Counts the items at this level plus all their descendants. For example, two items that each
    // hold three leaves give 2 + 3 + 3 = 8.
    size_t count = static_cast<size_t>(items.size());
    for (const AssetNode& item : items) {
        count += countItems(item.contents);
    }
    return count;
}

// The world's options for eveapi-sim: one character with `topLevel` items in trees of depth 4.
WorldConfig assetWorld(int topLevel) {
    WorldConfig world;
    world.characterCounts = {1};
    world.assetsPerOwner = topLevel;
    world.assetDepth = 4;
    return world;
}

QStringList simOptions(const WorldConfig& world) {
    // These options must describe the same world as `assetWorld`, because the probe World in this
    // process and the simulator process are sized from the same values.
    return {QStringLiteral("--characters"),  QString::number(world.characterCounts.first()),
            QStringLiteral("--assets"),      QString::number(world.assetsPerOwner),
            QStringLiteral("--asset-depth"), QString::number(world.assetDepth)};
}

// The machine's load over the last minute, which the timings depend on.
double loadAverage() {
    double load[1] = {-1};
    // `getloadavg` returns the number of samples it filled, so anything other than 1 gives -1.
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// One stored asset row, with its fields in the column order of `twnav_tAssets`; `rawLimit` binds
// them in this order.
struct Row {
    qint64 itemID, itemIDParent, locationID;
    int stationID, solarSystemID, regionID, typeID, groupID, quantity, rawQuantity, flag, singleton,
        characterID, eveUserID, corpID, charOrCorp;
    QString characterName, corpName, hexID;
};

std::vector<Row> storedRows(cDBConnection& db) {
    std::vector<Row> rows;
    // Ordering by ID keeps the rows in insertion order, so the raw insert repeats them in the same
    // sequence.
    cDBRecordset rs = db.OpenRecordset(QStringLiteral("SELECT * FROM twnav_tAssets ORDER BY ID;"));
    for (; !rs.AtEnd(); rs.MoveNext()) {
        // The two lambdas shorten the per-column reads to integer and 64-bit readers by column
        // name.
        const auto i = [&rs](const char* name) {
            return rs.GetInt32(QString::fromLatin1(name), 0);
        };
        const auto l = [&rs](const char* name) {
            return static_cast<qint64>(rs.GetInt64(QString::fromLatin1(name), 0));
        };
        rows.push_back(Row{l("itemID"), l("itemIDParent"), l("locationID"), i("stationID"),
                           i("solarSystemID"), i("regionID"), i("typeID"), i("groupID"),
                           i("quantity"), i("rawQuantity"), i("flag"), i("singleton"),
                           i("characterID"), i("EVEUserID"), i("corpID"), i("CharOrCorp"),
                           rs.GetText(QStringLiteral("characterName"), QString()),
                           rs.GetText(QStringLiteral("corpName"), QString()),
                           rs.GetText(QStringLiteral("HexID"), QString())});
    }
    return rows;
}

void bindText(sqlite3_stmt* st, int index, const QString& text) {
    // The length is in bytes, two per UTF-16 code unit, so "abc" binds 6 bytes. `SQLITE_TRANSIENT`
    // makes SQLite copy the text before the call returns.
    sqlite3_bind_text16(st, index, text.utf16(), static_cast<int>(text.size() * 2),
                        SQLITE_TRANSIENT);
}

// The same rows through one prepared insert in one transaction; seconds, or -1 on failure.
double rawLimit(const QString& file, const std::vector<Row>& rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK) {
        return -1;
    }
    // WAL mode is set before the timer starts, so it is not part of the measured time.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    const char* insert =
        "INSERT INTO twnav_tAssets (itemID, itemIDParent, locationID, stationID, solarSystemID, "
        "regionID, typeID, groupID, quantity, rawQuantity, flag, singleton, characterID, "
        "characterName, EVEUserID, corpID, corpName, CharOrCorp, HexID) VALUES (?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
    QElapsedTimer timer;
    // The timer includes `BEGIN`, the prepare and the `COMMIT`, so the figure is the whole cost of
    // one transaction.
    timer.start();
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, insert, -1, &st, nullptr) == SQLITE_OK;
    // The loop stops at the first failed step or reset, and `ok` then skips the commit below.
    for (size_t n = 0; ok && n < rows.size(); ++n) {
        const Row& r = rows[n];
        sqlite3_bind_int64(st, 1, r.itemID);
        sqlite3_bind_int64(st, 2, r.itemIDParent);
        sqlite3_bind_int64(st, 3, r.locationID);
        // Parameters 4 to 13 are these ten integers in column order, from stationID to
        // characterID; their positions must match the column list in `insert`.
        const int ints[] = {r.stationID, r.solarSystemID, r.regionID, r.typeID,    r.groupID,
                            r.quantity,  r.rawQuantity,   r.flag,     r.singleton, r.characterID};
        for (int k = 0; k < 10; ++k) {
            sqlite3_bind_int(st, 4 + k, ints[k]);
        }
        bindText(st, 14, r.characterName);
        sqlite3_bind_int(st, 15, r.eveUserID);
        sqlite3_bind_int(st, 16, r.corpID);
        bindText(st, 17, r.corpName);
        sqlite3_bind_int(st, 18, r.charOrCorp);
        bindText(st, 19, r.hexID);
        // Each step must finish with `SQLITE_DONE`, and the reset lets the same prepared statement
        // take the next row's bindings.
        ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
    }
    sqlite3_finalize(st);
    ok = ok && sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    // The time is read after the commit and before the close, so closing the file is not counted.
    const double seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_close(db);
    return ok ? seconds : -1;
}

// The peak resident memory since the last reset (Linux: VmHWM, reset through clear_refs).
double peakMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                // `mid(6)` skips "VmHWM:", and the first token is in kB. For example, "VmHWM:
                // 81920 kB" gives 80 MiB.
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
            }
        }
    }
    // This is the fallback when `/proc` cannot be read. `ru_maxrss` is the lifetime peak in
    // kilobytes, and `resetPeak` does not lower it.
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) {
        // On Linux, writing "5" to `clear_refs` resets the VmHWM peak to the current resident
        // size.
        refs.write("5");
    }
}

double statusMiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(field)) {
                // The field name, colon included, is skipped by its own length. The result is 0
                // when the field is not found.
                return line.mid(static_cast<qsizetype>(std::strlen(field)))
                           .trimmed()
                           .split(' ')
                           .first()
                           .toDouble() /
                       1024.0;
            }
        }
    }
    return 0;
}

double processCpuSeconds() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // User and system processor time added together, in seconds.
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// The figures for one road import: elapsed seconds, processor seconds, peak and growth in MiB, and
// the rows stored afterwards.
struct RoadRun {
    double seconds = 0;
    double cpu = 0;
    double peakMiB = 0;
    double growthMiB = 0;
    qint64 stored = 0;
};

// One import by a road on emptied tables and caches; nothing when it failed.
template <typename Import>
std::optional<RoadRun> measureRoad(cDBConnection& db, Import import) {
    db.Execute(QStringLiteral("DELETE * FROM twnav_tAssets;"));
    db.Execute(QStringLiteral("DELETE * FROM twnav_tXMLCache;"));
    db.ExecuteNative(QStringLiteral("DELETE FROM foxfetch_tEsiCache;"));
    // Errors left over from the deletes are cleared so they are not counted against the import.
    db.ClearErrors();
    RoadRun run;
    // The resident size is read before the peak is reset, so the growth is the peak during the
    // import minus this starting point.
    const double before = statusMiB("VmRSS:");
    resetPeak();
    const double cpu = processCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    if (!import()) {
        return std::nullopt;
    }
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.cpu = processCpuSeconds() - cpu;
    run.peakMiB = statusMiB("VmHWM:");
    run.growthMiB = run.peakMiB - before;
    // The stored rows are counted after the timer has been read, so counting them does not add to
    // `seconds`.
    run.stored = static_cast<qint64>(storedRows(db).size());
    return run;
}

// This is the same upper-middle median as in the journal benchmark; with three runs it is the
// second smallest value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

// The same import on a new database of a PostgreSQL server: its seconds and stored rows, or -1.
double importOnPostgreSQL(const QDir& dir, const QString& baseURL, const QString& server,
                          const cEVEAPIKey& key, const cEVEChar& character, qint64* stored) {
    // Adding the process ID to the database name keeps runs that share the same server from
    // colliding.
    const QString name =
        QStringLiteral("foxfetch_bench_assets_%1").arg(QCoreApplication::applicationPid());
    static const QRegularExpression keyword(QStringLiteral("(^|;)\\s*database\\s*=[^;]*"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString connection = server;
    // Only a `Database=` keyword is replaced, and the leading ';' or the start is kept through
    // `\1`. For example, "Host=h;Database=postgres" becomes
    // "Host=h;Database=foxfetch_bench_assets_1234". A string without that keyword is left
    // unchanged.
    connection.replace(keyword, QStringLiteral("\\1Database=") + name);
    cDBConnection admin;
    // The admin connection uses the server string as given, so the new database is created from
    // there.
    if (!admin.Open(server) || !admin.ExecuteNative(QStringLiteral("CREATE DATABASE ") + name)) {
        return -1;
    }
    double seconds = -1;
    {
        QFile schema(QStringLiteral(FOXFETCH_SOURCE_DIR "/schema/postgresql.sql"));
        cDBConnection db;
        bool ok = schema.open(QIODevice::ReadOnly) && db.Open(connection) &&
                  db.ExecuteNative(QString::fromUtf8(schema.readAll()));
        // Once `ok` is false, every later insert is skipped by the short-circuit.
        for (const eveapisim::SimStation& s : eveapisim::Stations()) {
            ok = ok && db.Execute(QStringLiteral("INSERT INTO staStations (stationID, "
                                                 "solarSystemID, regionID, stationName) VALUES "
                                                 "(%1, %2, %3, 'S');")
                                      .arg(s.stationID)
                                      .arg(s.solarSystemID)
                                      .arg(s.regionID));
        }
        for (const eveapisim::SimType& t : eveapisim::Types()) {
            ok = ok && db.Execute(QStringLiteral("INSERT INTO invTypes (typeID, groupID, "
                                                 "marketGroupID, typeName) VALUES (%1, %2, 1, "
                                                 "'T');")
                                      .arg(t.typeID)
                                      .arg(t.typeID + 1000));
        }
        const QString ini = dir.filePath(QStringLiteral("Ledgerfox-pg.ini"));
        QByteArray text;
        QTextStream out(&text);
        out << "[EVEApi]\nEVEApiBaseURL=" << baseURL << "\n[Database]\nConnection=" << connection
            << "\nDatabasePath=" << dir.path() << "/\n[Foxfetch]\nUpdateChars=90000001,3\n";
        out.flush();
        cApplication app;
        app.setINIFile(ini);
        // The global points at this local application object only within this scope, and it is
        // reset at the end of the scope, before `app` is destroyed.
        Application = &app;
        ok = ok && writeFile(ini, text) && app.Init() == 0;
        if (ok) {
            cEVEAssets assets;
            QElapsedTimer timer;
            timer.start();
            // On failure, `seconds` stays -1 and `*stored` is not written, so the caller keeps its
            // own starting value.
            if (assets.GetAssetListCharXML(key, character)) {
                seconds = timer.nsecsElapsed() / 1e9;
                *stored = static_cast<qint64>(storedRows(*app.DBCon()).size());
            }
        }
        Application = nullptr;
    }
    // The drop runs whether or not the import worked, after the inner scope has ended its
    // connections. `FORCE` ends any other sessions so the drop is not refused.
    admin.ExecuteNative(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    return seconds;
}

// One import of a road (0 the XML step, 1 the ESI step) in this process, against the simulator
// at `baseURL`: "RUN elapsed processor peak growth stored" on the standard output.
int runRoad(int road, const QString& baseURL, const QDir& dir, cDBConnection& db,
            const cEVEAPIKey& key, const cEVEChar& character) {
    const QString token = bench::logIn(baseURL, dir);
    if (token.isEmpty()) {
        std::fprintf(stderr, "the ESI login failed\n");
        return 1;
    }
    EsiSettings esiSettings;
    esiSettings.baseURL = baseURL;
    esiSettings.appVersion = QStringLiteral("0.0.0");
    esiSettings.contact = QStringLiteral("bench@example.invalid");
    EsiClient client(esiSettings, &db);
    // The provider ignores both of its arguments and always returns the token from the login
    // above.
    client.setTokenProvider([&token](qint64, QString*) { return std::optional<QString>(token); });
    EsiFeedShared shared(client);
    const auto xmlImport = [&] {
        cEVEAssets xml;
        return xml.GetAssetListCharXML(key, character);
    };
    const auto esiImport = [&] {
        EsiAssetFeed feed({shared, character, 1});
        const bool ok = feed.Download();
        if (!ok) {
            std::fprintf(stderr, "ESI import: %s\n", qPrintable(feed.Error()));
        }
        return ok;
    };
    const std::optional<RoadRun> measured =
        road == 0 ? measureRoad(db, xmlImport) : measureRoad(db, esiImport);
    if (!measured) {
        return 1;
    }
    // This line must keep five space-separated fields, because the parent reads it with `sscanf`
    // and rejects any other shape.
    std::printf("RUN %.3f %.3f %.1f %.1f %lld\n", measured->seconds, measured->cpu,
                measured->peakMiB, measured->growthMiB, static_cast<long long>(measured->stored));
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    // "--road N baseURL keyID vCode characterID name": one import of a road, for the parent's
    // table.
    const QStringList arguments = QCoreApplication::arguments();
    // A child run has exactly eight arguments: the program, "--road", the road, the base URL,
    // keyID, vCode, characterID and the name.
    const bool roadChild = arguments.size() == 8 && arguments.at(1) == QStringLiteral("--road");
    // The wanted item count is at least 1000 (an argument of "500" gives 1000), and it is ignored
    // in a child run.
    const long wanted = !roadChild && argc > 1 ? std::max(1000L, atol(argv[1])) : 100000L;

    QTemporaryDir temp;
    const QDir dir(temp.path());
    dir.mkpath(QStringLiteral("machine"));
    dir.mkpath(QStringLiteral("user"));
    StorageFolders::SetFoldersForTesting(dir.filePath(QStringLiteral("machine")),
                                         dir.filePath(QStringLiteral("user")));
    cAppLog log;
    log.setLogFolder(dir.path());
    AppLog = &log;
    cApplication app;
    Application = &app;
    cEVEAPIKey key;
    key.setEVEUserID(1);
    cEVEChar character;
    character.setEVEUserID(1);

    if (roadChild) {
        const QString baseURL = arguments.at(3);
        key.setKeyIDChar(arguments.at(4).toInt());
        key.setVCodeChar(arguments.at(5));
        character.setEVEcharID(arguments.at(6).toInt());
        character.setEVECharName(arguments.at(7));
        if (!prepare(dir, baseURL, app)) {
            std::fprintf(stderr, "cannot prepare the database or the configuration\n");
            return 1;
        }
        // The setup's memory is dropped from the peak before the road runs; `measureRoad` also
        // resets the peak itself.
        resetPeak();
        const int result =
            runRoad(arguments.at(2).toInt(), baseURL, dir, *app.DBCon(), key, character);
        Application = nullptr;
        AppLog = nullptr;
        return result;
    }

    // The number of top-level items whose trees hold about the wanted number of items, from a
    // small world of the same seed, which also gives the account's keys.
    int topLevel = 0;
    SimAccount account;
    {
        const int probe = 600;
        const World probeWorld(assetWorld(probe));
        account = probeWorld.accounts().first();
        const int firstCharacter = account.characterIDs.first();
        const size_t probeItems = countItems(probeWorld.assets(firstCharacter, false));
        // The probe's item count is scaled to the wanted count and rounded. For example, if 600
        // top-level items give 24000 items in total, 100000 wanted gives 600 × 100000 / 24000 =
        // 2500.
        topLevel = static_cast<int>(probe * static_cast<double>(wanted) / probeItems + 0.5);
        character.setEVECharName(probeWorld.character(firstCharacter)->name);
    }
    const int characterID = account.characterIDs.first();
    key.setKeyIDChar(account.keyIDChar);
    key.setVCodeChar(account.vCodeChar);
    character.setEVEcharID(characterID);
    const QString body = QStringLiteral("keyID=%1&vCode=%2&characterID=%3")
                             .arg(account.keyIDChar)
                             .arg(account.vCodeChar)
                             .arg(characterID);

    // The simulator is started with the computed top-level count, so the child process serves the
    // scaled world.
    bench::Simulator sim(QStringLiteral(EVEAPI_SIM_BIN), simOptions(assetWorld(topLevel)));
    if (!sim.start()) {
        return 1;
    }
    if (!prepare(dir, sim.base(), app)) {
        std::fprintf(stderr, "cannot prepare the database or the configuration\n");
        return 1;
    }
    const double loadBefore = loadAverage();
    const double setupMiB = peakMiB();
    // The setup peak is recorded first and then reset, so `importMiB` covers the import alone.
    resetPeak();

    // The import as the download step runs it.
    cEVEAssets assets;
    int nodes = 0;
    // Only a report of type 1 updates `nodes`; reports of any other type leave it unchanged.
    assets.setALCountHandler([&nodes](int type, int value) { nodes = type == 1 ? value : nodes; });
    QElapsedTimer timer;
    timer.start();
    const bool imported = assets.GetAssetListCharXML(key, character);
    const double importSeconds = timer.nsecsElapsed() / 1e9;
    const double importMiB = peakMiB();
    resetPeak();
    cDBConnection& db = *app.DBCon();
    std::vector<Row> rows = storedRows(db);
    // The run stops unless the import reports success and at least one row was stored, because the
    // raw limit reuses these rows.
    if (!imported || rows.empty()) {
        std::fprintf(stderr, "the import failed (%zu rows stored)\n", rows.size());
        return 1;
    }

    // Where the time goes: the fetch through the cache alone, and the parse alone.
    db.Execute(QStringLiteral("DELETE * FROM twnav_tXMLCache;"));
    cXMLCacheFile cache;
    timer.start();
    cache.GetXML(sim.base() + QStringLiteral("/char/AssetList.xml.aspx"), body, 13);
    const double fetchSeconds = timer.nsecsElapsed() / 1e9;
    size_t items = 0;
    timer.start();
    {
        pugi::xml_document document;
        LoadXMLText(document, cache.XMLBytes());
        // The count includes every `row` element at any depth, nested contents included.
        items = document.select_nodes("//row").size();
    }
    const double parseSeconds = timer.nsecsElapsed() / 1e9;

    // The raw insert uses a separate file with the same schema, so it does not write into the
    // import's database.
    const QString rawFile = dir.filePath(QStringLiteral("raw.db"));
    if (!createDatabase(rawFile)) {
        return 1;
    }
    const double rawSeconds = rawLimit(rawFile, rows);
    // A time of zero is also rejected, because the rate below divides by it.
    if (rawSeconds <= 0) {
        std::fprintf(stderr, "the raw insert failed\n");
        return 1;
    }

    const double importRate = rows.size() / importSeconds;
    const double rawRate = rows.size() / rawSeconds;
    std::printf("asset list: %zu item rows (%d top-level, depth 4), %zu stored, %d nodes walked\n",
                items, topLevel, rows.size(), nodes);
    std::printf("raw limit  one prepared insert, one transaction %9.3f s  %10.0f rows/s\n",
                rawSeconds, rawRate);
    std::printf("import     fetch, cache, parse, walk, store     %9.3f s  %10.0f rows/s\n",
                importSeconds, importRate);
    std::printf("  of which fetch through the cache               %9.3f s\n", fetchSeconds);
    std::printf("  of which XML parse                             %9.3f s\n", parseSeconds);
    // This figure is derived, not measured: the fetch and the parse were timed on their own after
    // the import, so the remainder is an estimate.
    std::printf("  walk, look-ups and stores (the rest)           %9.3f s\n",
                importSeconds - fetchSeconds - parseSeconds);
    std::printf("ratio import / raw limit (rows/s)                %9.3f   (target >= 0.50)\n",
                importRate / rawRate);
    std::printf("peak resident memory: import %.1f MiB (target < 96), setup %.1f MiB\n", importMiB,
                setupMiB);
    // Either road, three times each, each import in a process of its own (peak memory is the
    // process's): the medians.
    const char* const roads[] = {"XML step", "ESI step"};
    std::printf(
        "road (median of 3 processes)  elapsed s  processor s  peak MiB  growth MiB  stored\n");
    for (int road = 0; road < 2; ++road) {
        std::vector<double> seconds, cpu, peak, growth;
        long long stored = 0;
        for (int run = 0; run < 3; ++run) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--road"), QString::number(road), sim.base(),
                         QString::number(account.keyIDChar), account.vCodeChar,
                         QString::number(characterID), character.EVECharName()});
            // -1 means no timeout, so a child that hangs also stops the parent.
            child.waitForFinished(-1);
            const QByteArray out = child.readAllStandardOutput();
            double figures[4] = {};
            if (std::sscanf(out.constData(), "RUN %lf %lf %lf %lf %lld", &figures[0], &figures[1],
                            &figures[2], &figures[3], &stored) != 5) {
                std::fprintf(stderr, "the %s import failed: %s%s\n", roads[road], out.constData(),
                             child.readAllStandardError().constData());
                return 1;
            }
            seconds.push_back(figures[0]);
            cpu.push_back(figures[1]);
            peak.push_back(figures[2]);
            growth.push_back(figures[3]);
        }
        std::printf("%-29s %10.3f %12.3f %9.1f %11.1f %7lld\n", roads[road], median(seconds),
                    median(cpu), median(peak), median(growth), stored);
    }
    std::printf("load average (1 min): %.2f before, %.2f after\n", loadBefore, loadAverage());

    const QString server = qEnvironmentVariable("FOXFETCH_TEST_PG");
    if (server.isEmpty()) {
        std::printf("PostgreSQL: not measured (FOXFETCH_TEST_PG is not set)\n");
    } else {
        // The document is fetched again: the new database's cache is empty.
        qint64 pgRows = 0;
        const double pgSeconds =
            importOnPostgreSQL(dir, sim.base(), server, key, character, &pgRows);
        // The PostgreSQL import counts as failed unless it stores exactly as many rows as the
        // SQLite import.
        if (pgSeconds <= 0 || pgRows != static_cast<qint64>(rows.size())) {
            std::printf("PostgreSQL: the import failed (%lld rows stored)\n",
                        static_cast<long long>(pgRows));
        } else {
            std::printf("import on PostgreSQL                            %9.3f s  %10.0f rows/s\n",
                        pgSeconds, pgRows / pgSeconds);
            std::printf("ratio PostgreSQL import / SQLite raw limit      %9.3f\n",
                        pgRows / pgSeconds / rawRate);
            std::printf("ratio PostgreSQL / SQLite import time           %9.3f\n",
                        pgSeconds / importSeconds);
        }
    }
    // The globals are cleared before the locals they point to are destroyed at return.
    Application = nullptr;
    AppLog = nullptr;
    return 0;
}
