// Cold cycles of many characters logged in through EVE SSO, against a slow server: eveapi-sim
// (its own process, on 127.0.0.1) answers every request after a latency, and foxfetch
// --Headless --Once --CurrentUser downloads every character's four kinds on both sides into a
// fresh SQLite database. The characters log in once, through the program's own login, at a
// simulator without latency that keeps its EVE SSO state in a file; every run starts from a copy
// of that database and of that file. Runs:
//   - ESI characters in corporations of 8: MaxInFlight 1, the default and 8;
//   - half XML, half ESI characters in corporations of 10: the same;
//   - the ESI characters with structures that admit nobody standing in their lists;
//   - a warm cycle after a cold one, on a world clock a day ahead (every answer still within its
//     Expires), and one on a clock two days behind (every answer already past it).
// Printed per run: elapsed and processor time of the program, the requests, their rate, the
// most open at once (all, and ESI alone), the 420s and 429s, the lowest error-limit remainder
// and the lowest remainder of each rate-limit group, and the speed-ups against MaxInFlight=1;
// the rows stored must be the same in every run of a world.
//   bench_esi_inflight_cycle [characters] [latency-ms] [structures]   (default 200 250 500)

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/db/cDBConnection.h"
#include "bench/support/ChildPrograms.h"
#include "bench/support/CycleFigures.h"
#include "bench/support/EsiBenchLogin.h"

namespace {

// One world and its logins, made once: the database with the characters logged in, the
// simulator's EVE SSO state that accepts them, and the characters the cycles download.
struct Logins {
    QString name;
    QStringList world;  // the simulator's options of the world (and its clock)
    QString db;
    QString ssoState;
    QString tokenKeyFile;
    QStringList updateChars;
};

Logins named(const QString& name, const QStringList& world) {
    Logins logins;
    logins.name = name;
    logins.world = world;
    return logins;
}

struct Run {
    QString label;
    int maxInFlight = 0;  // 0: the program's default
    double seconds = 0;
    double cpu = 0;
    bench::RecordedRequests recorded;
    QJsonObject stats;  // the simulator's, after the cycle (counts since its start)
    qint64 rows = 0;
    QByteArray digest;
    QByteArray digestWithImports;
};

QString utc(const QDateTime& at) {
    return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// The accounts of `characters` characters, `perAccount` each (the last one the rest), and the
// world's other sizes, as inflight_cycle has them.
QStringList worldOptions(int characters, int perAccount, qint64 clockOffset) {
    QStringList counts;
    for (int left = characters; left > 0; left -= perAccount) {
        counts << QString::number(std::min(left, perAccount));
    }
    // the history is dated back from one fixed time of the world's clock, so that every run of
    // a world serves the same rows
    const QDateTime anchor = QDateTime::currentDateTimeUtc().addSecs(clockOffset - 3600);
    return {QStringLiteral("--characters"),       counts.join(u','),
            QStringLiteral("--corporation-size"), QString::number(perAccount),
            QStringLiteral("--journal-rows"),     QStringLiteral("40"),
            QStringLiteral("--transaction-rows"), QStringLiteral("20"),
            QStringLiteral("--orders"),           QStringLiteral("6"),
            QStringLiteral("--assets"),           QStringLiteral("6"),
            QStringLiteral("--asset-depth"),      QStringLiteral("1"),
            QStringLiteral("--anchor"),           utc(anchor),
            QStringLiteral("--clock-offset"),     QString::number(clockOffset)};
}

// Makes the database of a world and logs its first `esiCharacters` characters in; with
// `xmlKeys` every account of the world is stored first with its API keys (the others then take
// the XML road).
bool makeLogins(const QDir& dir, Logins* logins, int esiCharacters, bool xmlKeys) {
    const QString folder = dir.filePath(QStringLiteral("logins-") + logins->name);
    QDir().mkpath(folder);
    logins->db = folder + QStringLiteral("/logins.db");
    logins->ssoState = folder + QStringLiteral("/sso-state.json");
    QSet<qint64> worldCharacters;
    double seconds = 0;
    double cpu = 0;
    QByteArray output;
    if (xmlKeys) {
        QByteArray description;
        if (!bench::makeWorldDatabase(QStringLiteral(EVEAPI_SIM_BIN),
                                      QStringLiteral(FOXFETCH_SETUP_BIN), logins->world, logins->db,
                                      &description)) {
            return false;
        }
        for (const QByteArray& line : description.split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() >= 2 && fields[0] == "character") {
                worldCharacters.insert(fields[1].toLongLong());
            }
        }
    } else if (!bench::runToEnd(
                   QStringLiteral(FOXFETCH_SETUP_BIN), {QStringLiteral("--database"), logins->db},
                   QProcessEnvironment::systemEnvironment(), &output, &seconds, &cpu)) {
        return false;
    }
    bench::Simulator sim(
        QStringLiteral(EVEAPI_SIM_BIN),
        logins->world + QStringList{QStringLiteral("--sso-state"), logins->ssoState,
                                    QStringLiteral("--esi-characters"),
                                    QString::number(esiCharacters)});
    if (!sim.start()) {
        return false;
    }
    const EsiSettings settings = bench::simEsiSettings(sim.base(), QDir(folder));
    logins->tokenKeyFile = settings.tokenKeyFile;
    QElapsedTimer timer;
    timer.start();
    {
        cDBConnection db;
        QString error;
        if (!db.Open(QStringLiteral("Provider=SQLite;Data Source=") + logins->db) ||
            !bench::logInCharacters(settings, db, esiCharacters, &error)) {
            std::fprintf(stderr, "%s: the logins failed: %s\n", qPrintable(logins->name),
                         qPrintable(error));
            return false;
        }
    }
    std::printf("%s: %d characters logged in in %.1f s\n", qPrintable(logins->name), esiCharacters,
                timer.nsecsElapsed() / 1e9);
    sim.stop();
    logins->updateChars = bench::updateCharsOf(logins->db, worldCharacters);
    // every login a character of its own; with the XML keys, every character of the world
    const qsizetype expected = xmlKeys ? worldCharacters.size() : esiCharacters;
    if (logins->updateChars.size() != expected) {
        std::fprintf(stderr, "%s: the database lists %lld characters of %lld\n",
                     qPrintable(logins->name), static_cast<long long>(logins->updateChars.size()),
                     static_cast<long long>(expected));
        return false;
    }
    return true;
}

// One simulator with `options` on a copy of the logins, and `cycles` cycles of the program one
// after the other on the same database; a Run for each.
bool runCycles(const QDir& dir, const Logins& logins, const QString& label, int maxInFlight,
               const QStringList& options, int cycles, std::vector<Run>* runs) {
    const QString home = dir.filePath(label);
    const QString data = home + QStringLiteral("/Ledgerfox");
    const QString dbFile = data + QStringLiteral("/Ledgerfox.db");
    const QString recordFile = home + QStringLiteral("/requests.jsonl");
    const QString ssoState = home + QStringLiteral("/sso-state.json");
    if (!QDir().mkpath(home) || !QFile::copy(logins.ssoState, ssoState)) {
        std::fprintf(stderr, "cannot copy the EVE SSO state to %s\n", qPrintable(home));
        return false;
    }
    bench::Simulator sim(QStringLiteral(EVEAPI_SIM_BIN),
                         logins.world + options +
                             QStringList{QStringLiteral("--sso-state"), ssoState,
                                         QStringLiteral("--record"), recordFile});
    if (!sim.start()) {
        return false;
    }
    EsiSettings settings = bench::simEsiSettings(sim.base(), QDir(home));
    settings.tokenKeyFile = logins.tokenKeyFile;
    const QByteArray ini = bench::cycleIni(sim.base(), dbFile, data, logins.updateChars.join(u'|'),
                                           maxInFlight, bench::esiIniSection(settings));
    if (!bench::prepareStorage(data, logins.db, ini)) {
        return false;
    }
    for (int cycle = 0; cycle < cycles; ++cycle) {
        Run run;
        run.label = cycles > 1
                        ? label + (cycle == 0 ? QStringLiteral(" cold") : QStringLiteral(" warm"))
                        : label;
        run.maxInFlight = maxInFlight;
        const int skip = bench::recordLines(recordFile);
        if (!bench::runCycleOnce(QStringLiteral(FOXFETCH_BIN), home, run.label, &run.seconds,
                                 &run.cpu)) {
            return false;
        }
        run.stats = sim.stats();
        run.recorded = bench::readRecord(recordFile, skip);
        run.digest = bench::tableDigest(dbFile, &run.rows);
        run.digestWithImports = bench::tableDigest(dbFile, &run.rows, true);
        runs->push_back(run);
    }
    return true;
}

// The lowest remainder of each rate-limit group over its buckets (one per character).
QString lowestPerGroup(const QJsonObject& stats) {
    QMap<QString, int> lowest;
    const QJsonObject buckets = stats.value(QStringLiteral("esiBucketsLowest")).toObject();
    for (auto it = buckets.begin(); it != buckets.end(); ++it) {
        const QString group = it.key().section(u':', 0, 0);
        const int remaining = it.value().toInt();
        lowest[group] = lowest.contains(group) ? std::min(lowest[group], remaining) : remaining;
    }
    QStringList parts;
    for (auto it = lowest.constBegin(); it != lowest.constEnd(); ++it) {
        parts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    }
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
}

int statOf(const Run& run, const char* name, const Run* before = nullptr) {
    const int now = run.stats.value(QLatin1String(name)).toInt();
    return before ? now - before->stats.value(QLatin1String(name)).toInt() : now;
}

void printHeader() {
    std::printf("  %-26s %7s %7s %8s %7s %8s %8s %5s %5s %9s\n", "run", "seconds", "cpu s",
                "requests", "req/s", "open all", "open ESI", "420s", "429s", "err-limit");
}

// `before`: the cycle before on the same simulator, whose counts are taken off.
void printRun(const Run& run, const Run* before = nullptr) {
    const int requests = run.recorded.requests;
    std::printf("  %-26s %7.1f %7.1f %8d %7.1f %8d %8d %5d %5d %9d\n", qPrintable(run.label),
                run.seconds, run.cpu, requests, requests / std::max(run.seconds, 0.001),
                statOf(run, "maxInFlight"), statOf(run, "esiMaxInFlight"),
                statOf(run, "esi420", before), statOf(run, "esi429", before),
                statOf(run, "esiErrorLimitLowest"));
    std::printf("  %-26s lowest bucket remainders: %s\n", "",
                qPrintable(lowestPerGroup(run.stats)));
    std::fflush(stdout);
}

// The speed-ups of a world's runs against MaxInFlight=1 (the first), and whether its rows were
// the same in every run.
bool printRatios(const char* world, const std::vector<Run>& runs) {
    bool identical = true;
    for (const Run& run : runs) {
        identical = identical && run.digest == runs.front().digest;
    }
    std::printf("%s: rows stored: %lld in every run, %s\n", world,
                static_cast<long long>(runs.front().rows),
                identical ? "identical" : "NOT IDENTICAL");
    for (size_t i = 1; i < runs.size(); ++i) {
        const double target = runs[i].maxInFlight == 8 ? 6.0 : 3.5;
        const double speedUp = runs.front().seconds / runs[i].seconds;
        std::printf("%s: %s against MaxInFlight=1: %.2f, target >= %.1f %s\n", world,
                    qPrintable(runs[i].label), speedUp, target,
                    speedUp >= target ? "ok" : "MISSED");
    }
    return identical;
}

bool runWorld(const QDir& dir, const Logins& logins, const QString& latency, const char* title,
              bool* identical) {
    std::vector<Run> runs;
    const QStringList options{QStringLiteral("--latency"), latency};
    for (const int limit : {1, 0, 8}) {
        const QString label = limit == 0 ? logins.name + QStringLiteral(" default")
                                         : logins.name + QStringLiteral(" %1").arg(limit);
        if (!runCycles(dir, logins, label, limit, options, 1, &runs)) {
            return false;
        }
        printRun(runs.back());
    }
    *identical = printRatios(title, runs) && *identical;
    return true;
}

// A cold cycle and a warm one after it on the same simulator.
bool runWarm(const QDir& dir, const Logins& logins, const QString& latency, const char* what) {
    std::vector<Run> runs;
    if (!runCycles(dir, logins, logins.name, 0, {QStringLiteral("--latency"), latency}, 2, &runs)) {
        return false;
    }
    printRun(runs[0]);
    printRun(runs[1], &runs[0]);
    const Run& warm = runs[1];
    const bench::RecordedRequests& asked = warm.recorded;
    std::printf(
        "%s: warm cycle: %d requests (%d ESI, %d with If-None-Match, %d answered 304; "
        "%d token refreshes, %d GETs of EVE SSO's metadata and keys, %d POST /universe/names, "
        "%d ESI GETs without If-None-Match%s%s)\n",
        what, asked.requests, statOf(warm, "esiRequests", &runs[0]),
        statOf(warm, "esiConditional", &runs[0]), statOf(warm, "esi304", &runs[0]),
        asked.tokenPosts, asked.ssoGets, asked.namesPosts, asked.unconditionalGets,
        asked.unconditionalExamples.isEmpty() ? "" : ": ",
        qPrintable(asked.unconditionalExamples.join(QStringLiteral(", "))));
    // a row imported again carries a new import time
    const QList<QByteArray> coldLines = runs[0].digestWithImports.split('\n');
    const QSet<QByteArray> cold(coldLines.begin(), coldLines.end());
    int again = 0;
    for (const QByteArray& line : warm.digestWithImports.split('\n')) {
        again += cold.contains(line) ? 0 : 1;
    }
    std::printf("%s: rows the same after the warm cycle: %s; rows imported again: %d\n", what,
                warm.digest == runs[0].digest ? "yes" : "NO", again);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int characters = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;
    const QString latency = QString::number(argc > 2 ? std::max(0, std::atoi(argv[2])) : 250);
    const int structures = argc > 3 ? std::max(1, std::atoi(argv[3])) : 500;
    constexpr qint64 kDay = 86400;

    QTemporaryDir temp;
    const QDir dir(temp.path());
    const int half = std::max(10, characters / 2 / 10 * 10);
    Logins esi = named(QStringLiteral("esi"), worldOptions(characters, 8, 0));
    Logins mixed = named(QStringLiteral("mixed"), worldOptions(half * 2, 10, 0));
    // a world clock a day ahead: the answers' Expires lie beyond the warm cycle
    Logins fresh = named(QStringLiteral("warm-within-expires"), worldOptions(characters, 8, kDay));
    // a world clock two days behind (tokens living three days): every answer is already past
    // its Expires when it arrives
    Logins stale =
        named(QStringLiteral("warm-after-expires"),
              worldOptions(characters, 8, -2 * kDay) +
                  QStringList{QStringLiteral("--sso-token-lifetime"), QString::number(3 * kDay)});
    if (!makeLogins(dir, &esi, characters, false) || !makeLogins(dir, &mixed, half, true) ||
        !makeLogins(dir, &fresh, characters, false) ||
        !makeLogins(dir, &stale, characters, false)) {
        return 1;
    }

    std::printf("\ncold cycles, eveapi-sim latency %s ms, both sides of the four kinds\n",
                qPrintable(latency));
    printHeader();
    bool identical = true;
    if (!runWorld(dir, esi, latency, "ESI characters", &identical) ||
        !runWorld(dir, mixed, latency, "XML and ESI characters", &identical)) {
        return 1;
    }
    std::printf(
        "  (esi: %d ESI characters in corporations of 8; mixed: %d XML and %d ESI "
        "characters in corporations of 10)\n",
        characters, half, half);

    std::printf("\n%d structures without docking access in the ESI characters' lists\n",
                structures);
    printHeader();
    std::vector<Run> locked;
    if (!runCycles(dir, esi, QStringLiteral("esi structures"), 0,
                   {QStringLiteral("--latency"), latency, QStringLiteral("--esi-structures"),
                    QString::number(structures)},
                   1, &locked)) {
        return 1;
    }
    printRun(locked.front());
    const int lowest = statOf(locked.front(), "esiErrorLimitLowest");
    std::printf("lowest error-limit remainder: %d, target >= 90 %s\n", lowest,
                lowest >= 90 ? "ok" : "MISSED");

    std::printf("\nwarm cycles of the %d ESI characters\n", characters);
    printHeader();
    if (!runWarm(dir, fresh, latency, "within Expires (target 0 requests)") ||
        !runWarm(dir, stale, latency,
                 "after Expires (target: conditional requests only, 0 rows imported again)")) {
        return 1;
    }
    return identical ? 0 : 1;
}
