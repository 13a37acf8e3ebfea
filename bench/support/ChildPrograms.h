#pragma once

// What the benchmarks that start the built programs share: running one to its end, and the
// simulator's process listening on 127.0.0.1 while a benchmark runs.

#include <sys/resource.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <utility>

namespace bench {

inline double childCpuSeconds() {
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a program to its end: its output (standard and error), its elapsed and processor time;
// false, with the output on standard error, when it fails.
inline bool runToEnd(const QString& program, const QStringList& arguments,
                     const QProcessEnvironment& environment, QByteArray* output, double* seconds,
                     double* cpu) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    const double cpuBefore = childCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    const bool finished = process.waitForStarted(-1) && process.waitForFinished(-1);
    *seconds = timer.nsecsElapsed() / 1e9;
    *cpu = childCpuSeconds() - cpuBefore;
    *output = process.readAll();
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s ended with status %d:\n%s\n", qPrintable(program),
                     process.exitCode(), output->constData());
        return false;
    }
    return true;
}

// The world of eveapi-sim with the options `world`, described (`--describe`) into
// `description`, and an empty database made from it by foxfetch-setup at `emptyDb` (the
// description is kept beside it). False, said on standard error, when either fails.
inline bool makeWorldDatabase(const QString& simProgram, const QString& setupProgram,
                              const QStringList& world, const QString& emptyDb,
                              QByteArray* description) {
    QByteArray output;
    double seconds = 0;
    double cpu = 0;
    if (!runToEnd(simProgram, world + QStringList{QStringLiteral("--describe")},
                  QProcessEnvironment::systemEnvironment(), description, &seconds, &cpu)) {
        return false;
    }
    const QString worldFile = emptyDb + QStringLiteral(".world.txt");
    QFile file(worldFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(*description) != description->size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(worldFile));
        return false;
    }
    file.close();
    return runToEnd(setupProgram,
                    {QStringLiteral("--database"), emptyDb, QStringLiteral("--world"), worldFile},
                    QProcessEnvironment::systemEnvironment(), &output, &seconds, &cpu);
}

// The storage folder of one run of the program, `data` ("<home>/Ledgerfox"): its LOGS folder,
// a copy of `emptyDb` as Ledgerfox.db and `ini` as Ledgerfox.ini. False, said on standard error,
// when it cannot be made.
inline bool prepareStorage(const QString& data, const QString& emptyDb, const QByteArray& ini) {
    QFile file(data + QStringLiteral("/Ledgerfox.ini"));
    if (!QDir().mkpath(data + QStringLiteral("/LOGS")) ||
        !QFile::copy(emptyDb, data + QStringLiteral("/Ledgerfox.db")) ||
        !file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size()) {
        std::fprintf(stderr, "cannot prepare %s\n", qPrintable(data));
        return false;
    }
    return true;
}

// The simulator's process, listening until stop() or the end of the object.
class Simulator {
public:
    Simulator(QString program, QStringList world)
        : m_program(std::move(program)), m_world(std::move(world)) {}
    ~Simulator() { stop(); }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool start() {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(m_program,
                        m_world + QStringList{QStringLiteral("--port"), QStringLiteral("0")});
        const QRegularExpression listening(QStringLiteral("listening on ([0-9.]+:[0-9]+)"));
        while (m_process.waitForReadyRead(10000)) {
            m_output += m_process.readAll();
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(m_output));
            if (match.hasMatch()) {
                m_base = QStringLiteral("http://") + match.captured(1);
                return true;
            }
        }
        std::fprintf(stderr, "eveapi-sim did not start: %s\n", m_output.constData());
        return false;
    }
    QString base() const { return m_base; }

    // The simulator's statistics (/sim/stats); empty when they do not come.
    QJsonObject stats() const {
        QNetworkAccessManager manager;
        QNetworkReply* reply =
            manager.get(QNetworkRequest(QUrl(m_base + QStringLiteral("/sim/stats"))));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const QJsonObject stats = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return stats;
    }

    // Ends the process (SIGTERM) and hands back everything it wrote.
    QByteArray stop() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
            m_output += m_process.readAll();
        }
        return m_output;
    }

private:
    QString m_program;
    QStringList m_world;
    QProcess m_process;
    QByteArray m_output;
    QString m_base;
};

}  // namespace bench
