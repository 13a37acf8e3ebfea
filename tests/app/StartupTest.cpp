// The start sequence end to end: each way a start can fail shows its message box, logs its line
// and returns its own exit status; a good start logs "Init success." and applies the switches.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/cAppLog.h"
#include "app/cApplication.h"
#include "app/modApp.h"
#include "app/modGlobal.h"
#include "platform/SingleInstance.h"
#include "platform/StorageFolders.h"
#include "tests/support/MessageRecorder.h"

namespace {

const QString kFailed = QStringLiteral("Initialisation failed");

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        m_machine = m_root.filePath(QStringLiteral("machine"));
        m_user = m_root.filePath(QStringLiteral("user"));
        StorageFolders::SetFoldersForTesting(m_machine, m_user);
        m_testLog = AppLog;
    }

    void TearDown() override {
        modApp::ReleaseProcessObjects();
        AppLog = m_testLog;
        StorageFolders::SetFoldersForTesting(QString(), QString());
    }

    int start(const QStringList& args) {
        return modApp::Main(modApp::CommandLineInput::fromArguments(args));
    }

    // The per-user configuration of --CurrentUser, with its log folder.
    void writeUserIni(const QString& body) {
        ASSERT_TRUE(QDir().mkpath(m_user + QStringLiteral("/LOGS")));
        QFile ini(m_user + QStringLiteral("/Ledgerfox.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(body.toUtf8());
    }

    QString sqliteIni(const QString& dbFile) const {
        return QStringLiteral(
                   "[Database]\r\nConnection=Provider=SQLite;Data Source=%1\r\n"
                   "DatabasePath=%2\r\n[Foxfetch]\r\nUpdateChars=1,3\r\n")
            .arg(dbFile, m_root.filePath(QStringLiteral("data")));
    }

    QString logText() const {
        QFile file(AppLog ? AppLog->LogFilePath() : QString());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    void expectOneMessage(MessageKind kind, const QString& text, const QString& title) {
        ASSERT_EQ(m_messages.messages.size(), 1);
        EXPECT_EQ(m_messages.messages[0].kind, kind);
        EXPECT_EQ(m_messages.messages[0].text, text);
        EXPECT_EQ(m_messages.messages[0].title, title);
    }

    QTemporaryDir m_root;
    QString m_machine;
    QString m_user;
    MessageRecorder m_messages;
    cAppLog* m_testLog = nullptr;
};

TEST_F(Startup, MissingConfigFileEndsWithItsMessageAndStatus) {
    const QString missing = m_root.filePath(QStringLiteral("missing.ini"));
    // Quotes and the blanks after the path are removed; --CurrentUser does not skip the test.
    EXPECT_EQ(start({QStringLiteral("--Config=\"") + missing + QStringLiteral("\"  "),
                     QStringLiteral("--CurrentUser")}),
              modApp::ExitConfigNotFound);
    expectOneMessage(MessageKind::Error,
                     QStringLiteral("Configuration file not found: ") + missing +
                         QStringLiteral(". Application will now terminate."),
                     kFailed);
    EXPECT_TRUE(logText().contains(QStringLiteral("INI not found: ") + missing));
    EXPECT_EQ(Application, nullptr);
}

TEST_F(Startup, ConfigWithoutValueLooksForAFileNamedTrue) {
    EXPECT_EQ(start({QStringLiteral("--Config")}), modApp::ExitConfigNotFound);
    expectOneMessage(
        MessageKind::Error,
        QStringLiteral("Configuration file not found: True. Application will now terminate."),
        kFailed);
}

TEST_F(Startup, DatabaseThatDoesNotOpenEndsWithTheDatabasePath) {
    writeUserIni(sqliteIni(m_root.filePath(QStringLiteral("no-such.db"))));
    EXPECT_EQ(start({QStringLiteral("--CurrentUser")}), modApp::ExitDatabaseFailed);
    const QString path = m_root.filePath(QStringLiteral("data")) + QDir::separator();
    expectOneMessage(MessageKind::Error,
                     QStringLiteral("Error accessing database at ") + path +
                         QStringLiteral(". Application will now terminate."),
                     kFailed);
    EXPECT_TRUE(logText().contains(QStringLiteral("Error accessing database at ") + path));
    // A mistyped path never creates an empty database, and a failed start saves nothing.
    EXPECT_FALSE(QFile::exists(m_root.filePath(QStringLiteral("no-such.db"))));
    modApp::ReleaseProcessObjects();
    QFile ini(m_user + QStringLiteral("/Ledgerfox.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains("QueryPause"));
}

TEST_F(Startup, OtherFailureEndsWithTheGenericMessage) {
    // A byte key out of range fails the load before the database is looked at.
    writeUserIni(QStringLiteral("[Proxy]\r\nProxyUse=300\r\n") +
                 sqliteIni(m_root.filePath(QStringLiteral("no-such.db"))));
    EXPECT_EQ(start({QStringLiteral("--CurrentUser")}), modApp::ExitStartFailed);
    expectOneMessage(MessageKind::Error,
                     QStringLiteral("An unknown error occurred while loading this application. "
                                    "Check the log file for further information."),
                     kFailed);
    EXPECT_TRUE(logText().contains(
        QStringLiteral("An unknown error occurred while loading this application.")));
}

TEST_F(Startup, SecondInstanceIsRefusedAndLeavesTheFirstUntouched) {
    SingleInstance first(SingleInstance::executableLockPath());
    ASSERT_TRUE(first.tryAcquire());
    EXPECT_EQ(start({QStringLiteral("--CurrentUser")}), modApp::ExitAlreadyRunning);
    expectOneMessage(
        MessageKind::Information,
        QStringLiteral("The LFX autodownloader is already running. If in doubt, use task manager "
                       "to shut down the other instance.\nThis instance will exit after you "
                       "click OK."),
        QStringLiteral("Foxfetch"));
    EXPECT_TRUE(first.isHeld());
    EXPECT_EQ(AppLog, m_testLog);  // nothing was created
    EXPECT_EQ(Application, nullptr);
}

TEST_F(Startup, GoodStartLogsInitSuccessAndAppliesTheSwitches) {
    const QString db = m_root.filePath(QStringLiteral("demo.db"));
    {
        QFile file(db);  // an empty file is an empty SQLite database
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    writeUserIni(sqliteIni(db));
    // One log file old enough to go, one that stays.
    const QString logs = m_user + QStringLiteral("/LOGS/");
    for (const auto& [name, days] :
         {std::pair{"LFXAD-old.txt", 14}, std::pair{"LFXAD-new.txt", 13}}) {
        QFile file(logs + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-days),
                                     QFileDevice::FileModificationTime));
    }

    ASSERT_EQ(start({QStringLiteral("--CurrentUser"), QStringLiteral("/DEBUG"),
                     QStringLiteral("--UseAltMD5=maybe"), QStringLiteral("--NoAutostart=yes")}),
              modApp::ExitSuccess);
    EXPECT_TRUE(m_messages.messages.isEmpty());
    ASSERT_NE(Application, nullptr);
    EXPECT_TRUE(Application->Debug());
    EXPECT_FALSE(Application->UseAltMD5());
    EXPECT_EQ(RunState.Request, RunStateRecord::Pause);
    EXPECT_TRUE(AppLog->LogFilePath().startsWith(logs));
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("1 old log files deleted.")));
    EXPECT_TRUE(log.contains(QStringLiteral("-----\r\nInit success.\r\n")));
    EXPECT_FALSE(QFile::exists(logs + QStringLiteral("LFXAD-old.txt")));
    EXPECT_TRUE(QFile::exists(logs + QStringLiteral("LFXAD-new.txt")));
    // The named lock is held while the program runs.
    SingleInstance other(SingleInstance::namedLockPath(QStringLiteral("Ledgerfox")));
    EXPECT_FALSE(other.tryAcquire());
    RunState = RunStateRecord{};
}

}  // namespace
