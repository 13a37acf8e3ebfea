// The whole program against a short script and against the raw insert limit, on one world of
// eveapi-sim (its own process, on 127.0.0.1) holding one wallet of 100,000 journal rows:
//  - foxfetch --Headless --Once --CurrentUser with only the journal step of one character's own
//    wallet on, into a fresh SQLite database made by foxfetch-setup;
//  - bench/peers/py_journal_walk.py under the system's python3 (urllib, ElementTree, sqlite3:
//    a count test and an insert per row, one transaction per page) on its own database file;
//  - the rows the program stored, inserted again through one prepared statement of the SQLite
//    C API in one transaction into an empty table of the same schema.
// Each is run three times, interleaved; the medians are printed as rows per second of elapsed
// time (and of processor time of the process, steadier on a busy machine), with their ratios.
//   bench_journal_vs_script [rows] [trace-level]      (default 100000 0)

#include <sqlite3.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/ChildPrograms.h"

namespace {

constexpr int kRounds = 3;

struct Rate {
    double wall = 0;  // rows per second of elapsed time
    double cpu = 0;   // rows per second of processor time, 0 when not known
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

Rate medianRate(const std::vector<Rate>& rates) {
    std::vector<double> wall;
    std::vector<double> cpu;
    for (const Rate& r : rates) {
        wall.push_back(r.wall);
        cpu.push_back(r.cpu);
    }
    return {median(wall), median(cpu)};
}

double selfCpuSeconds() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The world's first account and its character, from "eveapi-sim --describe".
struct Owner {
    QString keyID, vCode, characterID;
    qint64 rowID = -1;  // the character's row in the database, which UpdateChars names
};

bool readOwner(const QByteArray& description, Owner* owner) {
    for (const QByteArray& line : description.split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() >= 4 && f[0] == "account" && owner->keyID.isEmpty()) {
            owner->keyID = QString::fromUtf8(f[2]);
            owner->vCode = QString::fromUtf8(f[3]);
        } else if (f.size() >= 2 && f[0] == "character" && owner->characterID.isEmpty()) {
            owner->characterID = QString::fromUtf8(f[1]);
        }
    }
    return !owner->keyID.isEmpty() && !owner->vCode.isEmpty() && !owner->characterID.isEmpty();
}

// The first answer of a query that reads one whole number; -1 when there is none.
qint64 readNumber(const QString& file, const char* sql) {
    sqlite3* db = nullptr;
    qint64 value = -1;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            value = sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
}

qint64 countRows(const QString& file) {
    return readNumber(file, "SELECT COUNT(*) FROM twnav_tWalletJournal;");
}

// One run of the whole program on a copy of the empty database: the rate of the rows it stored.
bool runProgram(const QDir& dir, int round, const QString& base, const Owner& owner,
                const QString& emptyDb, int traceLevel, int rows, Rate* rate, QString* dbFile) {
    const QString home = dir.filePath(QStringLiteral("program%1").arg(round));
    const QString data = home + QStringLiteral("/Ledgerfox");
    *dbFile = data + QStringLiteral("/Ledgerfox.db");
    // Only the journal, and only the character's own wallet.
    const QByteArray ini = QStringLiteral(
                               "[General]\nTraceLevel=%1\n[EVEApi]\nEVEApiBaseURL=%2\n"
                               "XMLReceiveTO=120\n[Database]\nConnection=Provider=SQLite;"
                               "Data Source=%3\nDatabasePath=%4\n[Foxfetch]\nUpdateChars=%5,1\n"
                               "UpdateFlag0=0\nUpdateFlag1=0\nUpdateFlag2=1\nUpdateFlag3=0\n"
                               "UpdateFlag4=0\nUpdateFlag5=0\nUpdateFlag6=0\n")
                               .arg(traceLevel)
                               .arg(base, *dbFile, data, QString::number(owner.rowID))
                               .toUtf8();
    if (!bench::prepareStorage(data, emptyDb, ini)) {
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home);
    QByteArray output;
    double seconds = 0;
    double cpu = 0;
    if (!bench::runToEnd(QStringLiteral(FOXFETCH_BIN),
                         {QStringLiteral("--Headless"), QStringLiteral("--Once"),
                          QStringLiteral("--CurrentUser")},
                         environment, &output, &seconds, &cpu)) {
        return false;
    }
    const qint64 stored = countRows(*dbFile);
    if (stored != rows) {
        std::fprintf(stderr, "foxfetch stored %lld journal rows of %d:\n%s\n",
                     static_cast<long long>(stored), rows, output.constData());
        return false;
    }
    *rate = {rows / seconds, cpu > 0 ? rows / cpu : 0};
    return true;
}

bool runScript(const QDir& dir, int round, const QString& python, const QString& base,
               const Owner& owner, int rows, Rate* rate, double* ownRate) {
    const QString dbFile = dir.filePath(QStringLiteral("script%1.db").arg(round));
    QByteArray output;
    double seconds = 0;
    double cpu = 0;
    if (!bench::runToEnd(python,
                         {QStringLiteral(FOXFETCH_SOURCE_DIR "/bench/peers/py_journal_walk.py"),
                          base, owner.keyID, owner.vCode, owner.characterID, dbFile},
                         QProcessEnvironment::systemEnvironment(), &output, &seconds, &cpu)) {
        return false;
    }
    // "walked N inserted N seconds S rows/s R"
    const QList<QByteArray> words = output.simplified().split(' ');
    const qsizetype at = words.indexOf("inserted");
    if (at < 0 || at + 1 >= words.size() || words[at + 1].toInt() != rows ||
        countRows(dbFile) != rows) {
        std::fprintf(stderr, "the script did not store %d rows:\n%s\n", rows, output.constData());
        return false;
    }
    const qsizetype own = words.indexOf("rows/s");
    *ownRate = own >= 0 && own + 1 < words.size() ? words[own + 1].toDouble() : 0;
    *rate = {rows / seconds, cpu > 0 ? rows / cpu : 0};
    return true;
}

// The journal's columns as the program fills them (ID is the table's own).
const char* const kColumns =
    "journalDateTimeStr, journalDateTime, refID, refIDUnique, refTypeID, ownerName1, ownerID1, "
    "ownerName2, ownerID2, argName1, argID1, amount, balance, reason, DateImported, EVEUserID, "
    "CharOrCorp, characterID, characterName, WalletID, corpID, corpName, HexID";
constexpr int kColumnCount = 23;

// The rows `from` holds, inserted through one prepared statement in one transaction into a copy
// of the empty database; the values are read before the clock starts.
bool rawLimit(const QString& from, const QString& emptyDb, const QString& target, Rate* rate) {
    if (!QFile::copy(emptyDb, target)) {
        return false;
    }
    sqlite3* src = nullptr;
    sqlite3* dst = nullptr;
    if (sqlite3_open(from.toUtf8().constData(), &src) != SQLITE_OK ||
        sqlite3_open(target.toUtf8().constData(), &dst) != SQLITE_OK) {
        return false;
    }
    std::vector<sqlite3_value*> values;
    sqlite3_stmt* read = nullptr;
    const std::string select =
        std::string("SELECT ") + kColumns + " FROM twnav_tWalletJournal ORDER BY ID;";
    if (sqlite3_prepare_v2(src, select.c_str(), -1, &read, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(src));
        return false;
    }
    while (sqlite3_step(read) == SQLITE_ROW) {
        for (int c = 0; c < kColumnCount; ++c) {
            values.push_back(sqlite3_value_dup(sqlite3_column_value(read, c)));
        }
    }
    sqlite3_finalize(read);
    sqlite3_close(src);
    sqlite3_exec(dst, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    std::string insert =
        std::string("INSERT INTO twnav_tWalletJournal (") + kColumns + ") VALUES (";
    for (int c = 0; c < kColumnCount; ++c) {
        insert += c ? ", ?" : "?";
    }
    insert += ");";

    const double cpuBefore = selfCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_exec(dst, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(dst, insert.c_str(), -1, &st, nullptr) == SQLITE_OK;
    for (std::size_t v = 0; ok && v < values.size(); v += kColumnCount) {
        for (int c = 0; c < kColumnCount; ++c) {
            sqlite3_bind_value(st, c + 1, values[v + static_cast<std::size_t>(c)]);
        }
        ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
    }
    sqlite3_finalize(st);
    ok = ok && sqlite3_exec(dst, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double cpu = selfCpuSeconds() - cpuBefore;
    if (!ok) {
        std::fprintf(stderr, "raw insert: %s\n", sqlite3_errmsg(dst));
    }
    sqlite3_close(dst);
    const double rows = static_cast<double>(values.size() / kColumnCount);
    for (sqlite3_value* v : values) {
        sqlite3_value_free(v);
    }
    *rate = {rows / seconds, cpu > 0 ? rows / cpu : 0};
    return ok && rows > 0;
}

QString pythonVersion(const QString& python) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(python, {QStringLiteral("--version")});
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAll()).trimmed();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int traceLevel = argc > 2 ? std::atoi(argv[2]) : 0;
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        std::fprintf(stderr, "python3 is not on the PATH (scripts/install-deps.sh installs it)\n");
        return 1;
    }

    QTemporaryDir temp;
    const QDir dir(temp.path());
    const QStringList world{QStringLiteral("--characters"),       QStringLiteral("1"),
                            QStringLiteral("--journal-rows"),     QString::number(rows),
                            QStringLiteral("--transaction-rows"), QStringLiteral("10"),
                            QStringLiteral("--orders"),           QStringLiteral("0"),
                            QStringLiteral("--assets"),           QStringLiteral("0")};

    // The world's description makes the empty database every run starts from.
    const QString emptyDb = dir.filePath(QStringLiteral("empty.db"));
    QByteArray description;
    if (!bench::makeWorldDatabase(QStringLiteral(EVEAPI_SIM_BIN),
                                  QStringLiteral(FOXFETCH_SETUP_BIN), world, emptyDb,
                                  &description)) {
        return 1;
    }
    Owner owner;
    if (!readOwner(description, &owner)) {
        std::fprintf(stderr, "no account in the world:\n%s\n", description.constData());
        return 1;
    }
    owner.rowID =
        readNumber(emptyDb, QStringLiteral("SELECT ID FROM twnav_tEVEChar WHERE EVEcharID = %1;")
                                .arg(owner.characterID.toLongLong())
                                .toUtf8()
                                .constData());
    if (owner.rowID < 0) {
        std::fprintf(stderr, "character %s is not in the database\n",
                     qPrintable(owner.characterID));
        return 1;
    }
    bench::Simulator sim(QStringLiteral(EVEAPI_SIM_BIN), world);
    if (!sim.start()) {
        return 1;
    }
    std::vector<Rate> program;
    std::vector<Rate> script;
    std::vector<Rate> limit;
    std::vector<double> scriptOwn;
    for (int round = 1; round <= kRounds; ++round) {
        Rate p;
        Rate s;
        Rate l;
        double own = 0;
        QString programDb;
        if (!runProgram(dir, round, sim.base(), owner, emptyDb, traceLevel, rows, &p, &programDb) ||
            !runScript(dir, round, python, sim.base(), owner, rows, &s, &own) ||
            !rawLimit(programDb, emptyDb, dir.filePath(QStringLiteral("raw%1.db").arg(round)),
                      &l)) {
            return 1;
        }
        std::printf("run %d: program %.0f, script %.0f, raw limit %.0f rows/s\n", round, p.wall,
                    s.wall, l.wall);
        std::fflush(stdout);
        program.push_back(p);
        script.push_back(s);
        limit.push_back(l);
        scriptOwn.push_back(own);
    }

    const Rate p = medianRate(program);
    const Rate s = medianRate(script);
    const Rate l = medianRate(limit);
    std::printf(
        "journal of one wallet, %d rows, from eveapi-sim (own process, 127.0.0.1) into SQLite; "
        "medians of %d runs\n",
        rows, kRounds);
    std::printf("rows per second of elapsed time (and of the process's processor time)\n");
    const auto line = [](const QString& what, Rate r) {
        std::printf("  %-58s %9.0f  (%9.0f cpu)\n", qPrintable(what), r.wall, r.cpu);
    };
    line(QStringLiteral("foxfetch --Headless --Once, journal only, TraceLevel %1").arg(traceLevel),
         p);
    line(QStringLiteral("py_journal_walk.py, %1").arg(pythonVersion(python)), s);
    std::printf("  %-58s %9.0f\n", "  the script's own figure (without its start)",
                median(scriptOwn));
    line(QStringLiteral("limit: raw C API insert, one statement"), l);
    const double versusScript = p.wall / s.wall;
    std::printf("program / script     %6.2f  (%6.2f cpu)   target >= 2.5 %s\n", versusScript,
                s.cpu > 0 ? p.cpu / s.cpu : 0, versusScript >= 2.5 ? "ok" : "MISSED");
    const double versusLimit = p.wall / l.wall;
    std::printf("program / raw limit  %6.3f  (%6.3f cpu)   target >= 0.5 %s\n", versusLimit,
                l.cpu > 0 ? p.cpu / l.cpu : 0, versusLimit >= 0.5 ? "ok" : "MISSED");
    return 0;
}
