#pragma once

// An application object whose configuration file (in a temporary folder) points at a test
// database, installed as `Application` for the object's life, with a log of its own installed
// as `AppLog`. For suites of the record classes, which borrow Application->DBCon().

#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "app/cAppLog.h"
#include "app/config/cApplication.h"

class DatabaseApplication {
public:
    // `settings` are further "Section/Key" = value lines ("EVEApi/EVEApiBaseURL").
    explicit DatabaseApplication(const QString& connectionString,
                                 const QMap<QString, QString>& settings = {});
    ~DatabaseApplication();
    DatabaseApplication(const DatabaseApplication&) = delete;
    DatabaseApplication& operator=(const DatabaseApplication&) = delete;

    int initResult() const { return m_initResult; }
    cApplication& application() { return *m_application; }
    cAppLog& log() { return m_log; }
    // Everything the log holds so far.
    QString logText();

private:
    QTemporaryDir m_dir;
    cAppLog m_log;
    cAppLog* m_previousLog;
    cApplication* m_previousApplication;
    std::unique_ptr<cApplication> m_application;
    int m_initResult = -1;
};
