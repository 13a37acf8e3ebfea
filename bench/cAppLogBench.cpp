// The log's cost per record against a plain append of the same bytes to an open file, and the
// cost of an entry that the trace level drops against an empty loop. Prints ratios; both sides
// are measured in the same run.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

#include "app/cAppLog.h"

namespace {

template <typename F>
double seconds(F&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    constexpr int kRecords = 20000;
    const QString text = QStringLiteral(
        "cEVEWalletJournals:GetWalletJournalCharXML->\r\n"
        "keyID=4711&vCode=Abc123&characterID=90000001");

    cAppLog log;
    log.setLogFolder(dir.path());
    log.setTraceLevel(2);
    const double logged = seconds([&] {
        for (int i = 0; i < kRecords; ++i) {
            log.WriteLog(cAppLog::InfoMsg, text);
        }
    });
    log.CloseLogFile();
    const qint64 bytesPerRecord = QFile(log.LogFilePath()).size() / kRecords;

    QFile raw(dir.filePath(QStringLiteral("raw.txt")));
    raw.open(QIODevice::WriteOnly | QIODevice::Append);
    const QByteArray record(bytesPerRecord, 'x');
    const double plain = seconds([&] {
        for (int i = 0; i < kRecords; ++i) {
            raw.write(record);
            raw.flush();
        }
    });

    log.setTraceLevel(0);
    volatile int sink = 0;
    const double dropped = seconds([&] {
        for (int i = 0; i < kRecords * 50; ++i) {
            log.WriteLog(cAppLog::DBNewRecord, text);
        }
    });
    const double empty = seconds([&] {
        for (int i = 0; i < kRecords * 50; ++i) {
            sink = sink + 1;
        }
    });

    std::printf("log record vs plain append+flush of %lld bytes: %.2fx (%.1f us per record)\n",
                static_cast<long long>(bytesPerRecord), logged / plain, logged / kRecords * 1e6);
    std::printf("dropped entry at level 0 vs empty loop step: %.2fx (%.1f ns per entry)\n",
                dropped / empty, dropped / (kRecords * 50) * 1e9);
    return 0;
}
