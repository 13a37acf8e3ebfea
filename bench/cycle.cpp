// Download cycles over generated worlds from the in-process EVE API simulator into SQLite.
// Cold: 50 characters, every kind on both sides, into an empty database; the reference is the
// limit of the same rows copied through the SQLite C API (one prepared insert per table, one
// transaction). Warm: the cycle again with every document still cached, over several sizes;
// the time per character should stay flat and no request may be made. Its cache is filled from
// the cycle's request plan with the simulator's answers made in-process, so a world of 1,000
// characters costs no 17,000 requests; what the plan does not list, a first cycle still asks.
// The request cap is off (RequestsPerSecond=0): the figures are the program's, not the cap's.
//   bench_cycle [cold-characters] [warm sizes...]      (default 50, then 10 100 1000)
// With --trace-levels the cold cycle runs at TraceLevel 0 and 1, alternately on fresh worlds,
// and the medians of their times give the cost of the log:
//   bench_cycle --trace-levels [cold-characters] [runs]      (default 50 3)

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "DatabaseSetup.h"
#include "EveApiSim.h"
#include "FormParams.h"
#include "Routes.h"
#include "SetupPlan.h"
#include "accounts/CorporationKeys.h"
#include "accounts/cEVEChars.h"
#include "api/cXMLCacheFile.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"
#include "cycle/CyclePlan.h"
#include "cycle/cDownloadCycle.h"
#include "platform/StorageFolders.h"
#include "prices/PriceSources.h"

namespace {

const char* const kDataTables[] = {"twnav_tWalletJournal", "twnav_tWalletTransactions",
                                   "twnav_tMarketOrders",  "twnav_tMarketAlert",
                                   "twnav_tAssets",        "twnav_tItemValue"};

// Processor time of the process (the simulator serves in it too).
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double peakMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
            }
        }
    }
    return -1;
}

// A database of a unique name on a PostgreSQL server, dropped with this object.
class ScratchPostgreSQL {
public:
    ScratchPostgreSQL() = default;
    ScratchPostgreSQL(const ScratchPostgreSQL&) = delete;
    ScratchPostgreSQL& operator=(const ScratchPostgreSQL&) = delete;
    ~ScratchPostgreSQL() {
        cDBConnection admin;
        if (!m_name.isEmpty() && admin.Open(m_server)) {
            admin.ExecuteNative(
                QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
        }
    }
    // The connection string of the new database (the setup tool creates it).
    QString create(const QString& server, const QString& name) {
        m_server = server;
        m_name = QStringLiteral("foxfetch_bench_%1_%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(name.toLower().remove(QRegularExpression(QStringLiteral("[^a-z0-9_]"))));
        QString connection = server;
        static const QRegularExpression key(QStringLiteral("(^|;)\\s*database\\s*=[^;]*"),
                                            QRegularExpression::CaseInsensitiveOption);
        if (connection.contains(key)) {
            connection.replace(key, QStringLiteral("\\1Database=") + m_name);
        } else {
            connection += QStringLiteral(";Database=") + m_name;
        }
        return connection;
    }

private:
    QString m_server;
    QString m_name;
};

// One world, its database and an application object on it; every character listed, both sides.
class Run {
public:
    // With `server` (a PostgreSQL connection string) the database is a new one on that server.
    Run(const QDir& dir, const QString& name, int characters, bool cold, int traceLevel = 0,
        const QString& server = QString())
        : m_dir(dir) {
        WorldConfig world;
        world.setAccounts(characters / 2 > 0 ? characters / 2 : 1, characters > 1 ? 2 : 1);
        if (!cold) {
            world.journalRowsPerWallet = 5;
            world.transactionRowsPerWallet = 5;
            world.ordersPerOwner = 2;
            world.assetsPerOwner = 2;
            world.assetDepth = 0;
        }
        m_sim = std::make_unique<EveApiSim>(world);
        if (!m_sim->listen()) {
            return;
        }
        SetupPlan plan;
        QString error;
        if (!SetupPlan::FromWorldDescription(m_sim->world().describe(), &plan, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return;
        }
        m_file = dir.filePath(name + QStringLiteral(".db"));
        const QString connection = server.isEmpty()
                                       ? QStringLiteral("Provider=SQLite;Data Source=") + m_file
                                       : m_pg.create(server, name);
        DatabaseSetup setup;
        DatabaseSetup::Options options;
        options.connection = connection;
        options.schemaDir = QStringLiteral(FOXFETCH_SOURCE_DIR "/schema");
        if (setup.Run(options, plan) != 0) {
            std::fprintf(stderr, "%s\n", qPrintable(setup.Report().join(u'\n')));
            return;
        }
        const QString ini = dir.filePath(name + QStringLiteral(".ini"));
        QFile file(ini);
        if (!file.open(QIODevice::WriteOnly)) {
            return;
        }
        QTextStream out(&file);
        out << "[General]\nTraceLevel=" << traceLevel
            << "\n[EVEApi]\nEVEApiBaseURL=" << m_sim->baseUrl()
            << "\n[Database]\nConnection=" << connection << "\nDatabasePath=" << dir.path()
            << "/\n[Foxfetch]\nUpdateChars=999999,0\nUpdateFlag4=0\nUpdateFlag5=0\n"
               "UpdateFlag6=0\nRequestsPerSecond=0\n";
        out.flush();
        file.close();
        m_app = std::make_unique<cApplication>();
        m_app->setINIFile(ini);
        Application = m_app.get();
        if (m_app->Init() != 0 || !m_chars.GetEVEChars()) {
            return;
        }
        for (const auto& c : m_chars.Items()) {
            m_app->AddUpdateChar(c->ID(), 3);
        }
        EVEChars = &m_chars;
        m_ok = true;
    }
    ~Run() {
        EVEChars = nullptr;
        Application = nullptr;
    }

    bool ok() const { return m_ok; }
    QString file() const { return m_file; }

    // Seconds for one cycle, and the requests it made.
    double cycle(qint64* requests) {
        const auto before = cXMLCacheFile::ProcessTotals();
        RunState = RunStateRecord{};
        RunState.Activity = RunStateRecord::Busy;
        QElapsedTimer timer;
        timer.start();
        m_cycle.MainGetAPI();
        const double seconds = timer.nsecsElapsed() / 1e9;
        *requests = cXMLCacheFile::ProcessTotals().fetched - before.fetched;
        return seconds;
    }

    // Stores the simulator's answer to every request of the cycle's plan in the cache, as a
    // fetch would have; the documents count as imported. Returns the documents stored, -1 when
    // one could not be.
    qint64 seedCache() {
        CorporationKeys corporations;
        const QString base = m_sim->baseUrl();
        qint64 stored = 0;
        for (const RequestPrefetcher::Request& request : PlanCycleRequests({}, corporations)) {
            if (!request.url.startsWith(base)) {
                continue;
            }
            eveapisim::HttpResponse answer;
            const QString path = request.url.mid(base.size());
            if (!eveapisim::AnswerFromWorld(m_sim->world(), path,
                                            eveapisim::ParseForm(request.params.toUtf8()),
                                            m_sim->world().currentTime(), 200, &answer) ||
                answer.status != 200) {
                return -1;
            }
            cXMLCacheFile cache;
            cache.setURLHash(cXMLCacheFile::KeyOf(request.url, request.params));
            cache.setURL(request.url + u'?' + request.params);
            cache.setXMLBytes(answer.body);
            cache.setXMLQueryType(0);
            cache.setDateCachedUntil(cache.TQTime2SystemTime(cache.GetCachedUntilFromXML()));
            cache.setImportFile(0);
            if (!cache.Save(true)) {
                return -1;
            }
            ++stored;
        }
        return stored;
    }

    qint64 dataRows() {
        qint64 rows = 0;
        for (const char* table : kDataTables) {
            cDBRecordset rs = m_app->DBCon()->OpenRecordset(
                QStringLiteral("SELECT COUNT(*) AS N FROM ") + QString::fromLatin1(table) + u';');
            rows += rs.AtEnd() ? 0 : rs.GetInt64(QStringLiteral("N"), 0);
        }
        return rows;
    }

private:
    QDir m_dir;
    QString m_file;
    ScratchPostgreSQL m_pg;  // dropped after the application closed its connection
    std::unique_ptr<EveApiSim> m_sim;
    std::unique_ptr<cApplication> m_app;
    cEVEChars m_chars;
    cDownloadCycle m_cycle;
    bool m_ok = false;
};

// Copies the data tables' rows of `from` into an empty database of the same schema through one
// prepared insert per table in one transaction; the seconds of the inserts, -1 on failure.
double rawLimit(const QString& from, const QString& emptyFile) {
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    if (sqlite3_open(from.toUtf8().constData(), &src) != SQLITE_OK ||
        sqlite3_open(emptyFile.toUtf8().constData(), &dst) != SQLITE_OK) {
        return -1;
    }
    sqlite3_exec(dst, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    // Read everything first, so the timed part holds only the inserts.
    struct Table {
        std::string insert;
        int columns = 0;
        std::vector<sqlite3_value*> values;
    };
    std::vector<Table> tables;
    for (const char* name : kDataTables) {
        Table t;
        sqlite3_stmt* read = nullptr;
        const std::string select = std::string("SELECT * FROM ") + name + " ORDER BY rowid;";
        if (sqlite3_prepare_v2(src, select.c_str(), -1, &read, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "%s: %s\n", name, sqlite3_errmsg(src));
            return -1;
        }
        t.columns = sqlite3_column_count(read);
        t.insert = std::string("INSERT INTO ") + name + " VALUES (";
        for (int c = 0; c < t.columns; ++c) {
            t.insert += c ? ", ?" : "?";
        }
        t.insert += ");";
        while (sqlite3_step(read) == SQLITE_ROW) {
            for (int c = 0; c < t.columns; ++c) {
                t.values.push_back(sqlite3_value_dup(sqlite3_column_value(read, c)));
            }
        }
        sqlite3_finalize(read);
        tables.push_back(std::move(t));
    }
    QElapsedTimer timer;
    timer.start();
    bool ok = sqlite3_exec(dst, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const Table& t : tables) {
        sqlite3_stmt* st = nullptr;
        ok = ok && sqlite3_prepare_v2(dst, t.insert.c_str(), -1, &st, nullptr) == SQLITE_OK;
        for (size_t v = 0; ok && v < t.values.size(); v += static_cast<size_t>(t.columns)) {
            for (int c = 0; c < t.columns; ++c) {
                sqlite3_bind_value(st, c + 1, t.values[v + static_cast<size_t>(c)]);
            }
            ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
        }
        sqlite3_finalize(st);
    }
    ok = ok && sqlite3_exec(dst, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        std::fprintf(stderr, "reference inserts: %s\n", sqlite3_errmsg(dst));
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    for (Table& t : tables) {
        for (sqlite3_value* v : t.values) {
            sqlite3_value_free(v);
        }
    }
    sqlite3_close(src);
    sqlite3_close(dst);
    return ok ? seconds : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The cold cycle at TraceLevel 0 and at 1, alternately, each on a fresh world and database.
int compareTraceLevels(const QDir& dir, int characters, int runs) {
    std::vector<double> seconds[2];
    std::vector<double> cpu[2];
    for (int run = 0; run < runs; ++run) {
        for (const int level : {0, 1}) {
            Run cold(dir, QStringLiteral("trace%1-%2").arg(level).arg(run), characters, true,
                     level);
            if (!cold.ok()) {
                std::fprintf(stderr, "the cold world did not start\n");
                return 1;
            }
            qint64 requests = 0;
            const double cpuBefore = cpuSeconds();
            seconds[level].push_back(cold.cycle(&requests));
            cpu[level].push_back(cpuSeconds() - cpuBefore);
            AppLog->CloseLogFile();
            const qint64 logBytes = QFile(AppLog->LogFilePath()).size();
            QFile::remove(AppLog->LogFilePath());
            AppLog->setLogFileName(QString());
            std::printf(
                "cold cycle, %d characters, TraceLevel %d: %.2f s (%.2f s cpu), %lld rows, %.1f MB "
                "of log\n",
                characters, level, seconds[level].back(), cpu[level].back(),
                static_cast<long long>(cold.dataRows()), logBytes / 1e6);
            std::fflush(stdout);
        }
    }
    const double ratio = median(seconds[1]) / median(seconds[0]);
    const double cpuRatio = median(cpu[1]) / median(cpu[0]);
    std::printf(
        "median of %d: TraceLevel 0 %.2f s (%.2f s cpu), TraceLevel 1 %.2f s (%.2f s cpu)\n", runs,
        median(seconds[0]), median(cpu[0]), median(seconds[1]), median(cpu[1]));
    std::printf("ratio level 1 / level 0: %.2f (%.2f cpu) (target <= 1.25) %s\n", ratio, cpuRatio,
                ratio <= 1.25 ? "ok" : "MISSED");
    return ratio <= 1.25 ? 0 : 2;
}

// The same cold cycle on a PostgreSQL database, against the SQLite cycle's seconds.
int coldOnPostgreSQL(const QDir& dir, int characters, double sqliteSeconds, qint64 sqliteRows) {
    const QString server = qEnvironmentVariable("FOXFETCH_TEST_PG");
    if (server.isEmpty()) {
        std::printf("PostgreSQL: not measured (FOXFETCH_TEST_PG is not set)\n");
        return 0;
    }
    Run cold(dir, QStringLiteral("coldpg"), characters, true, 0, server);
    if (!cold.ok()) {
        std::fprintf(stderr, "the cold world on PostgreSQL did not start\n");
        return 1;
    }
    qint64 requests = 0;
    const double cpuBefore = cpuSeconds();
    const double seconds = cold.cycle(&requests);
    const double cpu = cpuSeconds() - cpuBefore;
    const qint64 rows = cold.dataRows();
    const double ratio = seconds / sqliteSeconds;
    std::printf(
        "cold cycle on PostgreSQL, %d characters: %lld rows in %.2f s (%.0f rows/s, %.2f s "
        "cpu), %lld requests%s\n",
        characters, static_cast<long long>(rows), seconds, rows / seconds, cpu,
        static_cast<long long>(requests), rows == sqliteRows ? "" : " (rows differ)");
    std::printf("ratio PostgreSQL / SQLite time: %.2f (target <= 1.5) %s\n", ratio,
                ratio <= 1.5 ? "ok" : "MISSED");
    return ratio <= 1.5 && rows == sqliteRows ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    InstallPriceSources();
    if (argc > 1 && std::strcmp(argv[1], "--trace-levels") == 0) {
        QTemporaryDir temp;
        const QDir dir(temp.path());
        dir.mkpath(QStringLiteral("machine"));
        dir.mkpath(QStringLiteral("user"));
        StorageFolders::SetFoldersForTesting(dir.filePath(QStringLiteral("machine")),
                                             dir.filePath(QStringLiteral("user")));
        cAppLog log;
        log.setLogFolder(dir.path());
        AppLog = &log;
        const int status = compareTraceLevels(dir, argc > 2 ? std::max(2, std::atoi(argv[2])) : 50,
                                              argc > 3 ? std::max(1, std::atoi(argv[3])) : 3);
        AppLog = nullptr;
        return status;
    }
    const int coldCharacters = argc > 1 ? std::max(2, std::atoi(argv[1])) : 50;
    std::vector<int> warmSizes;
    for (int i = 2; i < argc; ++i) {
        warmSizes.push_back(std::max(2, std::atoi(argv[i])));
    }
    if (warmSizes.empty()) {
        warmSizes = {10, 100, 1000};
    }

    QTemporaryDir temp;
    const QDir dir(temp.path());
    dir.mkpath(QStringLiteral("machine"));
    dir.mkpath(QStringLiteral("user"));
    StorageFolders::SetFoldersForTesting(dir.filePath(QStringLiteral("machine")),
                                         dir.filePath(QStringLiteral("user")));
    cAppLog log;
    log.setLogFolder(dir.path());
    AppLog = &log;

    int status = 0;
    {
        Run cold(dir, QStringLiteral("cold"), coldCharacters, true);
        if (!cold.ok()) {
            std::fprintf(stderr, "the cold world did not start\n");
            return 1;
        }
        qint64 requests = 0;
        // Processor time as well: on a busy machine it says more than the wall clock. It holds
        // the simulator's share, which serves the requests in this process.
        const double cpuBefore = cpuSeconds();
        const double seconds = cold.cycle(&requests);
        const double cpu = cpuSeconds() - cpuBefore;
        const qint64 rows = cold.dataRows();
        const double peak = peakMiB();
        // An empty database of the same schema for the reference.
        Run empty(dir, QStringLiteral("empty"), 2, false);
        const QString emptyFile = empty.file();
        const double raw = rawLimit(cold.file(), emptyFile);
        const double ratio = raw > 0 ? raw / seconds : 0;
        std::printf(
            "cold cycle, %d characters: %lld rows in %.2f s (%.0f rows/s, %.2f s cpu), %lld "
            "requests\n",
            coldCharacters, static_cast<long long>(rows), seconds, rows / seconds, cpu,
            static_cast<long long>(requests));
        std::printf("raw insert limit of the same rows: %.3f s (%.0f rows/s)\n", raw, rows / raw);
        std::printf("ratio cold/limit: %.3f (target >= 0.35) %s\n", ratio,
                    ratio >= 0.35 ? "ok" : "MISSED");
        std::printf("peak resident memory: %.1f MiB (target < 128) %s\n", peak,
                    peak < 128 ? "ok" : "MISSED");
        if (ratio < 0.35 || peak >= 128) {
            status = 2;
        }
        const int pg = coldOnPostgreSQL(dir, coldCharacters, seconds, rows);
        status = pg != 0 ? pg : status;
    }

    std::vector<double> perCharacter;
    for (const int size : warmSizes) {
        Run warm(dir, QStringLiteral("warm%1").arg(size), size, false);
        if (!warm.ok()) {
            std::fprintf(stderr, "the warm world of %d did not start\n", size);
            return 1;
        }
        const qint64 seeded = warm.seedCache();
        if (seeded < 0) {
            std::fprintf(stderr, "the cache of the warm world of %d could not be filled\n", size);
            return 1;
        }
        qint64 requests = 0;
        const double fillSeconds = warm.cycle(&requests);  // asks what the plan leaves out
        std::printf(
            "warm world, %d characters: %lld documents seeded, the first cycle asked %lld "
            "more in %.2f s\n",
            size, static_cast<long long>(seeded), static_cast<long long>(requests), fillSeconds);
        const double cpuBefore = cpuSeconds();
        const double seconds = warm.cycle(&requests);
        const double cpu = cpuSeconds() - cpuBefore;
        perCharacter.push_back(seconds / size);
        std::printf(
            "warm cycle, %d characters: %.3f s (%.3f s cpu), %.2f ms per character, %lld "
            "requests%s\n",
            size, seconds, cpu, 1000.0 * seconds / size, static_cast<long long>(requests),
            requests == 0 ? "" : " (MISSED: must be 0)");
        if (requests != 0) {
            status = 2;
        }
    }
    const double first = perCharacter.front();
    for (size_t i = 1; i < perCharacter.size(); ++i) {
        const double ratio = perCharacter[i] / first;
        std::printf("time per character %d vs %d: ratio %.2f (flat within 25%%) %s\n", warmSizes[i],
                    warmSizes.front(), ratio, ratio <= 1.25 && ratio >= 0.75 ? "ok" : "MISSED");
    }
    AppLog = nullptr;
    return status;
}
