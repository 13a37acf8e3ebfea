#pragma once

// What the client and cache tests share: an application object read from a test configuration
// in a temporary folder, a log of their own, a recorder of status lines and the run state reset
// around each test.

#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "app/StatusSink.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"

class StatusRecorder final : public StatusSink {
public:
    void StatusMsg(const QString& text, bool) override { lines << text; }
    void ShowStep(const QString&, const QString&) override {}
    void AddHistory(const QString&) override {}
    void SetWalletRow(int, const QString&, WalletSide, std::optional<Money>) override {}
    void SetRunControls(bool) override {}
    QStringList lines;
};

class ApiTestEnvironment {
public:
    // `settings` are "Section/Key" = value lines of the configuration file.
    explicit ApiTestEnvironment(const QMap<QString, QString>& settings);
    ~ApiTestEnvironment();
    ApiTestEnvironment(const ApiTestEnvironment&) = delete;
    ApiTestEnvironment& operator=(const ApiTestEnvironment&) = delete;

    int initResult() const { return m_initResult; }
    cApplication& application() { return *m_application; }
    cAppLog& log() { return m_log; }
    StatusRecorder& status() { return m_status; }
    // Everything the log holds so far.
    QString logText();
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    cAppLog m_log;
    StatusRecorder m_status;
    cAppLog* m_previousLog;
    cApplication* m_previousApplication;
    std::unique_ptr<cApplication> m_application;
    int m_initResult = -1;
};
