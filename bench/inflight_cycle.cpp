// A cold cycle over many characters against a slow server: eveapi-sim (its own process, on
// 127.0.0.1) answers every request after a latency, as a real server far away does, and
// foxfetch --Headless --Once --CurrentUser downloads every character's four kinds on both
// sides into a fresh SQLite database, once for each MaxInFlight. Printed per run: the elapsed
// time, the requests the simulator saw, their rate (the whole run's and the busiest second's,
// which the requests-a-second cap of 30 bounds), the most it saw open at once, and the speed-up
// against MaxInFlight=1 of the same run; the rows stored must be the same in every run.
//   bench_inflight_cycle [characters] [latency-ms] [MaxInFlight...]   (default 200 250 1 4 8)

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/support/ChildPrograms.h"
#include "bench/support/CycleFigures.h"

namespace {

constexpr int kCharactersPerAccount = 8;

struct Run {
    int maxInFlight = 1;
    double seconds = 0;
    int requests = 0;
    int busiestSecond = 0;
    int mostOpen = 0;
    qint64 rows = 0;
    QByteArray digest;
};

bool runCycle(const QDir& dir, const QStringList& world, const QString& emptyDb,
              const QString& updateChars, Run* run) {
    const QString home = dir.filePath(QStringLiteral("inflight%1").arg(run->maxInFlight));
    const QString data = home + QStringLiteral("/Ledgerfox");
    const QString dbFile = data + QStringLiteral("/Ledgerfox.db");
    const QString recordFile = home + QStringLiteral("/requests.jsonl");
    bench::Simulator sim(QStringLiteral(EVEAPI_SIM_BIN),
                         world + QStringList{QStringLiteral("--record"), recordFile});
    if (!QDir().mkpath(home) || !sim.start()) {
        return false;
    }
    const QByteArray ini = bench::cycleIni(sim.base(), dbFile, data, updateChars, run->maxInFlight);
    double cpu = 0;
    if (!bench::prepareStorage(data, emptyDb, ini) ||
        !bench::runCycleOnce(QStringLiteral(FOXFETCH_BIN), home,
                             QStringLiteral("with MaxInFlight=%1").arg(run->maxInFlight),
                             &run->seconds, &cpu)) {
        return false;
    }
    const QByteArray said = sim.stop();
    const QRegularExpression most(QStringLiteral("at most (\\d+) requests open at once"));
    run->mostOpen = most.match(QString::fromUtf8(said)).captured(1).toInt();
    const bench::RecordedRequests recorded = bench::readRecord(recordFile);
    run->requests = recorded.requests;
    run->busiestSecond = recorded.busiestSecond;
    run->digest = bench::tableDigest(dbFile, &run->rows);
    return run->rows > 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int characters = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int latency = argc > 2 ? std::max(0, std::atoi(argv[2])) : 250;
    std::vector<int> limits;
    for (int a = 3; a < argc; ++a) {
        limits.push_back(std::max(1, std::atoi(argv[a])));
    }
    if (limits.empty()) {
        limits = {1, 4, 8};
    }

    QStringList counts;
    for (int left = characters; left > 0; left -= kCharactersPerAccount) {
        counts << QString::number(std::min(left, kCharactersPerAccount));
    }
    // The history is dated back from one fixed time, so that every run's simulator serves the
    // same rows.
    const QString anchor = QDateTime::currentDateTimeUtc().addSecs(-3600).toString(
        QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const QStringList world{QStringLiteral("--characters"),       counts.join(u','),
                            QStringLiteral("--journal-rows"),     QStringLiteral("40"),
                            QStringLiteral("--transaction-rows"), QStringLiteral("20"),
                            QStringLiteral("--orders"),           QStringLiteral("6"),
                            QStringLiteral("--assets"),           QStringLiteral("6"),
                            QStringLiteral("--asset-depth"),      QStringLiteral("1"),
                            QStringLiteral("--anchor"),           anchor,
                            QStringLiteral("--latency"),          QString::number(latency)};

    QTemporaryDir temp;
    const QDir dir(temp.path());
    const QString emptyDb = dir.filePath(QStringLiteral("empty.db"));
    QByteArray description;
    if (!bench::makeWorldDatabase(QStringLiteral(EVEAPI_SIM_BIN),
                                  QStringLiteral(FOXFETCH_SETUP_BIN), world, emptyDb,
                                  &description)) {
        return 1;
    }
    // Every character of the world, both sides.
    QSet<qint64> worldCharacters;
    for (const QByteArray& line : description.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() >= 2 && fields[0] == "character") {
            worldCharacters.insert(fields[1].toLongLong());
        }
    }
    const QStringList updateChars = bench::updateCharsOf(emptyDb, worldCharacters);
    if (updateChars.size() != characters) {
        std::fprintf(stderr, "the database lists %lld characters of %d\n",
                     static_cast<long long>(updateChars.size()), characters);
        return 1;
    }

    std::printf(
        "cold cycle, %d characters in %lld accounts, both sides of the four kinds, "
        "eveapi-sim latency %d ms, requests-a-second cap 30\n",
        characters, static_cast<long long>(counts.size()), latency);
    std::printf("  %-12s %9s %9s %9s %13s %10s %9s\n", "MaxInFlight", "seconds", "requests",
                "req/s", "busiest 1 s", "most open", "speed-up");
    std::vector<Run> runs;
    bool identical = true;
    for (const int limit : limits) {
        Run run;
        run.maxInFlight = limit;
        if (!runCycle(dir, world, emptyDb, updateChars.join(u'|'), &run)) {
            return 1;
        }
        runs.push_back(run);
        identical =
            identical && run.digest == runs.front().digest && run.requests == runs.front().requests;
        const double speedUp = runs.front().seconds / run.seconds;
        std::printf("  %-12d %9.1f %9d %9.1f %13d %10d %9.2f\n", limit, run.seconds, run.requests,
                    run.requests / run.seconds, run.busiestSecond, run.mostOpen, speedUp);
        std::fflush(stdout);
    }
    std::printf("rows stored: %lld in every run, %s\n", static_cast<long long>(runs.front().rows),
                identical ? "identical (and as many requests)" : "NOT IDENTICAL");
    for (const Run& run : runs) {
        const double target = run.maxInFlight == 4 ? 3.5 : run.maxInFlight == 8 ? 6.0 : 0;
        if (target > 0 && runs.front().maxInFlight == 1) {
            const double speedUp = runs.front().seconds / run.seconds;
            std::printf("MaxInFlight=%d against 1: %.2f, target >= %.1f %s\n", run.maxInFlight,
                        speedUp, target, speedUp >= target ? "ok" : "MISSED");
        }
        if (run.busiestSecond > 30) {
            std::printf("MaxInFlight=%d: %d requests in one second, above the cap\n",
                        run.maxInFlight, run.busiestSecond);
        }
    }
    return identical ? 0 : 1;
}
