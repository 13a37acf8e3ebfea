/*
 * Sets up a throwaway application for API tests: machine, user and log folders under one
 * directory, a settings file written from the given map, and the global log and application
 * pointers switched to this object's own. The destructor undoes this in reverse order, restoring
 * the previous globals and clearing the test folders.
 */
#include "ApiTestEnvironment.h"

#include <QDir>
#include <QTextStream>

#include "app/modGlobal.h"
#include "platform/StorageFolders.h"

ApiTestEnvironment::ApiTestEnvironment(const QMap<QString, QString>& settings)
    : m_previousLog(AppLog), m_previousApplication(Application) {
    const QDir dir(m_dir.path());
    dir.mkpath(QStringLiteral("machine"));
    dir.mkpath(QStringLiteral("user"));
    dir.mkpath(QStringLiteral("logs"));
    StorageFolders::SetFoldersForTesting(dir.filePath(QStringLiteral("machine")),
                                         dir.filePath(QStringLiteral("user")));

    QMap<QString, QStringList> sections;
    // "EVEApi/XMLConnectTO" = 5 becomes the line XMLConnectTO=5 under [EVEApi]; keys sharing a
    // section are grouped into one block.
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        const QString section = it.key().section(u'/', 0, 0);
        sections[section] << it.key().section(u'/', 1) + u'=' + it.value();
    }
    const QString iniFile = dir.filePath(QStringLiteral("Ledgerfox.ini"));
    QFile ini(iniFile);
    // If the file cannot be opened, no settings are written and Init still runs.
    if (ini.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QTextStream out(&ini);
        for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
            out << '[' << it.key() << "]\n" << it.value().join(u'\n') << '\n';
        }
    }
    ini.close();

    // The log is switched in before Init, so the lines Init writes land in this environment's log.
    AppLog = &m_log;
    m_application = std::make_unique<cApplication>();
    m_log.setLogFolder(dir.filePath(QStringLiteral("logs")));
    m_application->setINIFile(iniFile);
    Application = m_application.get();
    m_initResult = m_application->Init();
    StatusSink::install(&m_status);
}

ApiTestEnvironment::~ApiTestEnvironment() {
    StatusSink::install(nullptr);
    m_application.reset();
    Application = m_previousApplication;
    m_log.CloseLogFile();
    AppLog = m_previousLog;
    StorageFolders::SetFoldersForTesting(QString(), QString());
}

QString ApiTestEnvironment::logText() {
    m_log.Flush();  // the log holds its records in memory until a flush
    const QString path = m_log.LogFilePath();
    // No log file yet means no text.
    if (path.isEmpty()) {
        return QString();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}
