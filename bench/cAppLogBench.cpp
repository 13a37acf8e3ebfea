// The log's cost per record against plain appends of the same bytes to an open file: buffered
// (QFile's own buffer, written out at close) and with a flush after each; and the cost of an
// entry that the trace level drops against an empty loop. Two records: a trace line at level 1
// (the source name alone) and a line holding a verification code to mask. Prints ratios; every
// side is measured in the same run, the log's including its last write at close, as processor
// time; medians of five rounds.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "app/cAppLog.h"

namespace {

// Processor time of the process (user and system: the writes are the kernel's work), which a
// busy machine disturbs less than elapsed time.
double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

template <typename F>
double seconds(F&& body) {
    const double start = cpuNow();
    body();
    return cpuNow() - start;
}

constexpr int kRecords = 100000;

struct Cost {
    double logged = 0;
    double buffered = 0;
    double flushed = 0;
    qint64 bytesPerRecord = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Cost measureOnce(const QTemporaryDir& dir, const QString& name, int eventId, const QString& text) {
    Cost cost;
    cAppLog log;
    log.setLogFolder(dir.path());
    log.setLogFileName(name + QStringLiteral(".txt"));
    log.setTraceLevel(1);
    cost.logged = seconds([&] {
        for (int i = 0; i < kRecords; ++i) {
            log.WriteLog(eventId, text);
        }
        log.CloseLogFile();
    });
    cost.bytesPerRecord = QFile(log.LogFilePath()).size() / kRecords;
    const QByteArray record(cost.bytesPerRecord, 'x');

    QFile buffered(dir.filePath(name + QStringLiteral("-buffered.txt")));
    buffered.open(QIODevice::WriteOnly | QIODevice::Append);
    cost.buffered = seconds([&] {
        for (int i = 0; i < kRecords; ++i) {
            buffered.write(record);
        }
        buffered.close();
    });

    QFile flushed(dir.filePath(name + QStringLiteral("-flushed.txt")));
    flushed.open(QIODevice::WriteOnly | QIODevice::Append);
    const int flushedRecords = kRecords / 10;  // a system call each: fewer suffice
    cost.flushed = seconds([&] {
                       for (int i = 0; i < flushedRecords; ++i) {
                           flushed.write(record);
                           flushed.flush();
                       }
                   }) *
                   (kRecords / flushedRecords);
    QFile::remove(log.LogFilePath());
    QFile::remove(buffered.fileName());
    QFile::remove(flushed.fileName());
    return cost;
}

// The medians of five rounds, each side measured in every round.
Cost measure(const QTemporaryDir& dir, const QString& name, int eventId, const QString& text) {
    std::vector<double> logged;
    std::vector<double> buffered;
    std::vector<double> flushed;
    Cost cost;
    for (int round = 0; round < 5; ++round) {
        cost = measureOnce(dir, name, eventId, text);
        logged.push_back(cost.logged);
        buffered.push_back(cost.buffered);
        flushed.push_back(cost.flushed);
    }
    cost.logged = median(logged);
    cost.buffered = median(buffered);
    cost.flushed = median(flushed);
    return cost;
}

void print(const char* what, const Cost& c) {
    std::printf("%s, %lld bytes: %.0f ns per record\n", what,
                static_cast<long long>(c.bytesPerRecord), c.logged / kRecords * 1e9);
    std::printf("  vs plain buffered append  %.0f ns: %.2fx (target <= 1.00) %s\n",
                c.buffered / kRecords * 1e9, c.logged / c.buffered,
                c.logged <= c.buffered ? "ok" : "MISSED");
    std::printf("  vs plain append+flush     %.0f ns: %.2fx\n", c.flushed / kRecords * 1e9,
                c.logged / c.flushed);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString trace = QStringLiteral("cEVEWalletJournals:GetWalletJournalCharXML->");
    const QString secret = QStringLiteral(
        "cEVEWalletJournals:GetWalletJournalCharXML->\r\n"
        "keyID=4711&vCode=Abc123&characterID=90000001");
    print("trace record at level 1",
          measure(dir, QStringLiteral("trace"), cAppLog::TraceMsg, trace));
    print("record with a code to mask",
          measure(dir, QStringLiteral("secret"), cAppLog::InfoMsg, secret));

    cAppLog log;
    log.setLogFolder(dir.path());
    log.setTraceLevel(0);
    volatile int sink = 0;
    const double dropped = seconds([&] {
        for (int i = 0; i < kRecords * 5; ++i) {
            log.WriteLog(cAppLog::DBNewRecord, trace);
        }
    });
    const double empty = seconds([&] {
        for (int i = 0; i < kRecords * 5; ++i) {
            sink = sink + 1;
        }
    });
    std::printf("dropped entry at level 0 vs empty loop step: %.2fx (%.1f ns per entry)\n",
                dropped / empty, dropped / (kRecords * 5) * 1e9);
    return 0;
}
