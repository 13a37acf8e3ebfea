// The start sequence end to end: each way a start can fail shows its message box, logs its line
// and returns its own exit status; a good start logs "Init success." and applies the switches.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "app/cAppLog.h"
#include "app/cCmdLine.h"
#include "app/config/cApplication.h"
#include "app/modGlobal.h"
#include "platform/SingleInstance.h"
#include "platform/StorageFolders.h"
#include "start/modAppStart.h"
#include "tests/support/MessageRecorder.h"

#ifndef Q_OS_WIN
#include <signal.h>
#include <unistd.h>
#endif

namespace {

// The title of every failure message box in these tests.
const QString kFailed = QStringLiteral("Initialisation failed");

// The fixture points the machine-wide and per-user storage folders into a temporary root and saves
// the global AppLog pointer. After each test it releases what modApp::Main created, puts AppLog
// back and clears the test folders.
class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        m_machine = m_root.filePath(QStringLiteral("machine"));
        m_user = m_root.filePath(QStringLiteral("user"));
        // This must happen before start, so that Main looks for Ledgerfox.ini under m_machine, or
        // under m_user with --CurrentUser.
        StorageFolders::SetFoldersForTesting(m_machine, m_user);
        // AppLog is global. Saving it lets a test check that a refused start left it untouched,
        // and lets TearDown restore it.
        m_testLog = AppLog;
    }

    void TearDown() override {
        modApp::ReleaseProcessObjects();
        AppLog = m_testLog;
        StorageFolders::SetFoldersForTesting(QString(), QString());
    }

    int start(const QStringList& args) {
        // Runs the whole start sequence in this process on the given arguments and returns its
        // exit status.
        return modApp::Main(modApp::CommandLineInput::fromArguments(args));
    }

    // The per-user configuration of --CurrentUser, with its log folder.
    void writeUserIni(const QString& body) {
        // The LOGS folder is made together with the ini. A test that wants no log folder removes
        // it afterwards.
        ASSERT_TRUE(QDir().mkpath(m_user + QStringLiteral("/LOGS")));
        QFile ini(m_user + QStringLiteral("/Ledgerfox.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(body.toUtf8());
    }

    // A per-user ini with CRLF line ends. Its SQLite connection names dbFile, and its DatabasePath
    // is the root's "data" folder.
    QString sqliteIni(const QString& dbFile) const {
        return QStringLiteral(
                   "[Database]\r\nConnection=Provider=SQLite;Data Source=%1\r\n"
                   "DatabasePath=%2\r\n[Foxfetch]\r\nUpdateChars=1,3\r\n")
            .arg(dbFile, m_root.filePath(QStringLiteral("data")));
    }

    // The log keeps its records in memory, so it is flushed before the file is read. A file that
    // does not open gives empty text.
    QString logText() const {
        if (AppLog) {
            AppLog->Flush();
        }
        QFile file(AppLog ? AppLog->LogFilePath() : QString());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // MessageRecorder collects message boxes instead of showing them. Exactly one must have been
    // shown, with this kind, text and title.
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
    // The message shows the path with the quotes and trailing blanks removed. The log records it
    // as "INI not found:".
    expectOneMessage(MessageKind::Error,
                     QStringLiteral("Configuration file not found: ") + missing +
                         QStringLiteral(". Application will now terminate."),
                     kFailed);
    EXPECT_TRUE(logText().contains(QStringLiteral("INI not found: ") + missing));
    // The configuration failure ends the start before Application is created.
    EXPECT_EQ(Application, nullptr);
}

TEST_F(Startup, ConfigWithoutValueLooksForAFileNamedTrue) {
    // A switch given without a value reads as "True", so --Config looks for a file of that name.
    EXPECT_EQ(start({QStringLiteral("--Config")}), modApp::ExitConfigNotFound);
    expectOneMessage(
        MessageKind::Error,
        QStringLiteral("Configuration file not found: True. Application will now terminate."),
        kFailed);
}

TEST_F(Startup, MissingConfigFileWithoutTheSwitchSaysWhereItWasLookedFor) {
    // Without --Config, the ini is looked for in the machine folder, or in the per-user folder
    // with --CurrentUser. The message shows the path with native separators.
    const std::pair<QStringList, QString> cases[] = {
        {{}, m_machine + QStringLiteral("/Ledgerfox.ini")},
        {{QStringLiteral("--CurrentUser")}, m_user + QStringLiteral("/Ledgerfox.ini")},
    };
    for (const auto& [args, path] : cases) {
        // The recorder is cleared for each case, since expectOneMessage requires exactly one box.
        m_messages.messages.clear();
        ::testing::internal::CaptureStderr();  // the per-user folder has no LOGS either
        // Capturing standard error swallows the note about the missing log folder. Its content is
        // not checked here.
        EXPECT_EQ(start(args), modApp::ExitConfigNotFound);
        ::testing::internal::GetCapturedStderr();
        expectOneMessage(MessageKind::Error,
                         QStringLiteral("Configuration file not found: ") +
                             QDir::toNativeSeparators(path) +
                             QStringLiteral(". Application will now terminate."),
                         kFailed);
        EXPECT_EQ(Application, nullptr);
        // Released for each case, because TearDown runs only once for the whole test.
        modApp::ReleaseProcessObjects();
    }
}

TEST_F(Startup, PerUserFolderWithoutLogsSaysOnceThatNoLogIsWritten) {
    const QString db = m_root.filePath(QStringLiteral("demo.db"));
    // The WriteOnly open creates the empty file. An empty file opens as an empty SQLite database.
    QFile(db).open(QIODevice::WriteOnly);  // an empty file is an empty SQLite database
    writeUserIni(sqliteIni(db));
    // writeUserIni created LOGS, so it is removed here to leave the per-user folder without one.
    ASSERT_TRUE(QDir(m_user + QStringLiteral("/LOGS")).removeRecursively());
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(start({QStringLiteral("--CurrentUser"), QStringLiteral("--NoAutostart")}),
              modApp::ExitSuccess);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string note =
        "the log folder " +
        QDir::toNativeSeparators(m_user + QStringLiteral("/LOGS")).toStdString() +
        " does not exist, so no log is written; create it to keep the log.";
    EXPECT_NE(err.find(note), std::string::npos) << err;
    // The first and last positions of the note being equal means it appears exactly once.
    EXPECT_EQ(err.find(note), err.rfind(note)) << err;
    // RunState is global and a good start sets it, so it is reset for the tests that follow.
    RunState = RunStateRecord{};
}

TEST_F(Startup, DatabaseThatDoesNotOpenEndsWithTheDatabasePath) {
    // The connection names a database file that does not exist.
    writeUserIni(sqliteIni(m_root.filePath(QStringLiteral("no-such.db"))));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(start({QStringLiteral("--CurrentUser")}), modApp::ExitDatabaseFailed);
    // The reason follows the standard message, on standard error.
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The reason gives the driver, the missing file in double quotes, and a final newline.
    const std::string reason = "Foxfetch: the database did not open: SQLite: The database file \"" +
                               m_root.filePath(QStringLiteral("no-such.db")).toStdString() +
                               "\" does not exist\n";
    EXPECT_NE(err.find(reason), std::string::npos) << err;
    // The message names DatabasePath, with a trailing separator, not the connection's file.
    const QString path = m_root.filePath(QStringLiteral("data")) + QDir::separator();
    expectOneMessage(MessageKind::Error,
                     QStringLiteral("Error accessing database at ") + path +
                         QStringLiteral(". Application will now terminate."),
                     kFailed);
    EXPECT_TRUE(logText().contains(QStringLiteral("Error accessing database at ") + path));
    // A mistyped path never creates an empty database, and a failed start saves nothing.
    EXPECT_FALSE(QFile::exists(m_root.filePath(QStringLiteral("no-such.db"))));
    // Releasing the process objects first means the ini below is read after the shutdown steps
    // have run.
    modApp::ReleaseProcessObjects();
    QFile ini(m_user + QStringLiteral("/Ledgerfox.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains("QueryPause"));
}

TEST_F(Startup, DatabaseFailureReasonNamesAMissingKey) {
    // A [Database] section with DatabasePath but no Connection key. The reason must name both the
    // file and the section.
    writeUserIni(QStringLiteral("[Database]\r\nDatabasePath=%1\r\n")
                     .arg(m_root.filePath(QStringLiteral("data"))));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(start({QStringLiteral("--CurrentUser")}), modApp::ExitDatabaseFailed);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(
        err.find("Foxfetch: the database did not open: the configuration file " +
                 QDir::toNativeSeparators(m_user + QStringLiteral("/Ledgerfox.ini")).toStdString() +
                 " has no Connection in section [Database]"),
        std::string::npos)
        << err;
}

// The server's own words: a refused connection, and where a server runs for the tests, a
// database that does not exist. The password stays out of the text.
TEST_F(Startup, DatabaseFailureReasonIsTheServersText) {
    // The PostgreSQL cases need Qt's QPSQL driver. Without it the test is skipped.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        GTEST_SKIP() << "the Qt PostgreSQL driver is not installed";
    }
    std::vector<std::pair<QString, std::string>> cases{
        {QStringLiteral("Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=lfx;User ID=fox;"
                        "Password=Sekr3t!"),
         "Connection refused"}};
    // When FOXFETCH_TEST_PG holds a connection string, a Database key is appended to it. Because
    // the last of a repeated key counts, that database name wins.
    const QString server = qEnvironmentVariable("FOXFETCH_TEST_PG");
    if (!server.isEmpty()) {
        cases.emplace_back(server + QStringLiteral(";Database=foxfetch_no_such_database"),
                           "\"foxfetch_no_such_database\" does not exist");
    }
    for (const auto& [connection, expected] : cases) {
        // Each case starts from no process objects, since TearDown releases them only once.
        modApp::ReleaseProcessObjects();
        writeUserIni(QStringLiteral("[Database]\r\nConnection=%1\r\nDatabasePath=%2\r\n")
                         .arg(connection, m_root.filePath(QStringLiteral("data"))));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(start({QStringLiteral("--CurrentUser")}), modApp::ExitDatabaseFailed);
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The search starts from the PostgreSQL reason line, so the expected words must come after
        // it.
        const std::size_t line = err.find("Foxfetch: the database did not open: PostgreSQL: ");
        ASSERT_NE(line, std::string::npos) << err;
        EXPECT_NE(err.find(expected, line), std::string::npos) << err;
        // The password must not appear anywhere in standard error.
        EXPECT_EQ(err.find("Sekr3t!"), std::string::npos) << err;
    }
}

// ProxyUse=300 is beyond a byte's range of 0 to 255. Loading fails with ExitStartFailed before the
// missing database is reached, so the generic message appears instead of the database one.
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
    // Holding the executable's lock here makes the start see another instance running. That start
    // exits with an information box titled "Foxfetch".
    SingleInstance first(SingleInstance::executableLockPath());
    ASSERT_TRUE(first.tryAcquire());
    EXPECT_EQ(start({QStringLiteral("--CurrentUser")}), modApp::ExitAlreadyRunning);
    expectOneMessage(
        MessageKind::Information,
        QStringLiteral("The LFX autodownloader is already running. If in doubt, use task manager "
                       "to shut down the other instance.\nThis instance will exit after you "
                       "click OK."),
        QStringLiteral("Foxfetch"));
    // The refused start must leave the first holder's lock in place.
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
    // The 14-day-old file must be deleted and the 13-day-old one kept, so the age cut-off lies
    // between them.
    for (const auto& [name, days] :
         {std::pair{"LFXAD-old.txt", 14}, std::pair{"LFXAD-new.txt", 13}}) {
        QFile file(logs + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-days),
                                     QFileDevice::FileModificationTime));
    }

    // "/DEBUG" is the desktop form of the switch and turns Debug on. "--UseAltMD5=maybe" reads as
    // false. "--NoAutostart=yes" leaves the run paused.
    ASSERT_EQ(start({QStringLiteral("--CurrentUser"), QStringLiteral("/DEBUG"),
                     QStringLiteral("--UseAltMD5=maybe"), QStringLiteral("--NoAutostart=yes")}),
              modApp::ExitSuccess);
    EXPECT_TRUE(m_messages.messages.isEmpty());
    ASSERT_NE(Application, nullptr);
    EXPECT_TRUE(Application->Debug());
    EXPECT_FALSE(Application->UseAltMD5());
    EXPECT_EQ(RunState.Request, RunStateRecord::Pause);
    // The new log file lies in the per-user LOGS folder.
    EXPECT_TRUE(AppLog->LogFilePath().startsWith(logs));
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("1 old log files deleted.")));
    // Records end in CRLF, and each is preceded by a "-----" line.
    EXPECT_TRUE(log.contains(QStringLiteral("-----\r\nInit success.\r\n")));
    EXPECT_FALSE(QFile::exists(logs + QStringLiteral("LFXAD-old.txt")));
    EXPECT_TRUE(QFile::exists(logs + QStringLiteral("LFXAD-new.txt")));
    // The named lock is held while the program runs.
    SingleInstance other(SingleInstance::namedLockPath(QStringLiteral("Ledgerfox")));
    EXPECT_FALSE(other.tryAcquire());
    RunState = RunStateRecord{};
}

// The log holds its records in memory; the program's end writes them, up to the last one.
TEST_F(Startup, TheEndOfTheProgramWritesTheLastRecordsOfTheLog) {
    const QString db = m_root.filePath(QStringLiteral("demo.db"));
    {
        QFile file(db);  // an empty file is an empty SQLite database
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    writeUserIni(sqliteIni(db));
    ASSERT_EQ(start({QStringLiteral("--CurrentUser"), QStringLiteral("--NoAutostart")}),
              modApp::ExitSuccess);
    // This record is written after the start and stays in memory until the release below.
    AppLog->WriteLog(cAppLog::InfoMsg, QStringLiteral("the last words"));
    const QString path = AppLog->LogFilePath();
    modApp::ReleaseProcessObjects();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("-----\r\nInit success.\r\n"));
    // The file ends with the last record followed by a line of 100 "=" characters.
    EXPECT_TRUE(text.endsWith("-----\r\nthe last words\r\n" + QByteArray(100, '=') + "\r\n"));
    RunState = RunStateRecord{};
}

TEST(StartupInformation, HelpAndVersionAreAnsweredFromTheSwitchesAlone) {
    // InformationRequest answers from the parsed switches alone, with no configuration or database
    // involved.
    const auto ask = [](const QStringList& args) {
        cCmdLine switches;
        switches.InitFromArguments(args);
        return modApp::InformationRequest(switches);
    };
    const QString version = QStringLiteral("Foxfetch %1.%2.%3")
                                .arg(FOXFETCH_VERSION_MAJOR)
                                .arg(FOXFETCH_VERSION_MINOR)
                                .arg(FOXFETCH_VERSION_PATCH);
    // The version text is "Foxfetch major.minor.patch" plus a newline, the same for the desktop
    // form "/VERSION".
    EXPECT_EQ(ask({QStringLiteral("--version")}), version + u'\n');
    EXPECT_EQ(ask({QStringLiteral("/VERSION")}), version + u'\n');
    // Help wins over --version given in the same arguments. The text starts with the version and
    // names every switch.
    for (const char* help : {"--help", "/?", "-h", "--Help"}) {
        const std::optional<QString> text =
            ask({QStringLiteral("--version"), QString::fromLatin1(help)});
        ASSERT_TRUE(text.has_value()) << help;
        EXPECT_TRUE(text->startsWith(version)) << help;
        for (const char* name : {"Config=<file>", "CurrentUser", "Debug", "UseAltMD5",
                                 "NoAutostart", "NoMinimize", "Headless", "Once", "version"}) {
            EXPECT_TRUE(text->contains(QString::fromLatin1(name))) << help << " " << name;
        }
    }
    // Without a help or version switch the optional is empty, so the start goes on.
    EXPECT_FALSE(ask({}).has_value());
    EXPECT_FALSE(ask({QStringLiteral("--Headless"), QStringLiteral("--Once")}).has_value());
}

#if defined(FOXFETCH_EXECUTABLE) && !defined(Q_OS_WIN)
// The program itself answers and ends with 0 where no configuration, database or storage folder
// exists, and leaves no lock file behind.
TEST(StartupInformation, ProgramPrintsAndEndsBeforeTheLockAndTheDatabase) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Runtime, data and home all point into the root, so any lock file or storage folder would
    // land there.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("HOME"), root.path());
    for (const char* request : {"--help", "--version"}) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(FOXFETCH_EXECUTABLE),
                      {QStringLiteral("--CurrentUser"), QStringLiteral("--Headless"),
                       QString::fromLatin1(request)});
        ASSERT_TRUE(program.waitForFinished(60000)) << request;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << request;
        EXPECT_EQ(program.exitCode(), 0) << request;
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(QStringLiteral("Foxfetch "))) << out.toStdString();
        EXPECT_TRUE(program.readAllStandardError().isEmpty()) << request;
        // Finding no .lock file in the root shows that help and version end before the lock is
        // taken.
        EXPECT_TRUE(QDir(root.path()).entryList({QStringLiteral("*.lock")}).isEmpty());
    }
}

// The program in a folder of its own, with the per-user storage of --CurrentUser there.
class ProgramRun : public ::testing::Test {
protected:
    // Every run of this fixture uses the same environment, pointing storage and runtime files into
    // its root.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("HOME"), root.path());
        program.setProcessEnvironment(environment);
    }
    void TearDown() override {
        // A run left behind by a failed assertion is killed, so the QProcess is not destroyed
        // while its child still runs.
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }
    // A configuration whose database (an empty SQLite file) opens.
    void writeConfiguration() {
        const QString data = root.filePath(QStringLiteral("data/Ledgerfox"));
        ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/LOGS")));
        QFile db(data + QStringLiteral("/Ledgerfox.db"));
        ASSERT_TRUE(db.open(QIODevice::WriteOnly));
        QFile ini(data + QStringLiteral("/Ledgerfox.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // This ini uses LF line ends, unlike the CRLF of sqliteIni.
        ini.write(QStringLiteral("[Database]\nConnection=Provider=SQLite;Data Source=%1\n"
                                 "DatabasePath=%2\n[Foxfetch]\nUpdateChars=1,3\n")
                      .arg(db.fileName(), data)
                      .toUtf8());
    }
    void run(const QStringList& switches) {
        // Each run is per-user and headless, with the case's switches after those two.
        program.start(
            QStringLiteral(FOXFETCH_EXECUTABLE),
            QStringList{QStringLiteral("--CurrentUser"), QStringLiteral("--Headless")} + switches);
    }

    QTemporaryDir root;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess program;
};

// A switch the program does not know is said on standard error. Written "--Name" (this
// program's own form) it ends the program with the usage status before anything is done; the
// desktop product's "/Name" and a bare word are named and the start goes on (here to the missing
// configuration). Names ignore case, as every lookup does.
TEST_F(ProgramRun, AnUnknownSwitchIsSaidAndRefusedInTheProgramsOwnForm) {
    struct Case {
        QStringList switches;
        int status;
        QString error;  // what standard error begins with
    };
    const QString missing = QStringLiteral("Configuration file not found");
    // "--Onec=yes" is named as "--Onec", without its value. The last row uses known names in other
    // cases, so it prints no error. With no configuration written, each start that goes on ends at
    // "Configuration file not found".
    const Case cases[] = {
        {{QStringLiteral("--bogus")},
         modApp::ExitUsage,
         QStringLiteral("foxfetch: unknown switch --bogus; foxfetch --help lists the switches\n")},
        {{QStringLiteral("--Once"), QStringLiteral("--Onec=yes")},
         modApp::ExitUsage,
         QStringLiteral("foxfetch: unknown switch --Onec; foxfetch --help lists the switches\n")},
        {{QStringLiteral("/Bogus")},
         modApp::ExitConfigNotFound,
         QStringLiteral("foxfetch: unknown switch /Bogus (ignored)\n")},
        {{QStringLiteral("stray")},
         modApp::ExitConfigNotFound,
         QStringLiteral("foxfetch: unknown switch stray (ignored)\n")},
        {{QStringLiteral("--ONCE"), QStringLiteral("/noautostart")},
         modApp::ExitConfigNotFound,
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches.join(u' ').toStdString());
        // The same QProcess is reused for each case once the previous run has finished.
        run(c.switches);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.status);
        const QString error = QString::fromLocal8Bit(program.readAllStandardError());
        const QString output = QString::fromLocal8Bit(program.readAllStandardOutput());
        EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
        // "unknown switch" appears exactly when the case expects an error line.
        EXPECT_EQ(error.contains(QStringLiteral("unknown switch")), !c.error.isEmpty())
            << error.toStdString();
        // The missing-configuration text appears on either stream only when the start went on as
        // far as the configuration.
        EXPECT_EQ((output + error).contains(missing), c.status == modApp::ExitConfigNotFound)
            << (output + error).toStdString();
    }
}

// A stop that comes before the program could look at anything (here it waits, blocked by the
// starting process, from the first instruction on) still ends the run in order: the handlers
// take it, and the program ends normally with status 0 instead of being killed by the signal.
TEST_F(ProgramRun, AStopSignalFromTheVeryStartEndsTheRunInOrder) {
    ASSERT_NO_FATAL_FAILURE(writeConfiguration());
    // This runs in the child before the program starts. It blocks SIGTERM and sends it to itself,
    // so the signal stays pending from the program's first instruction until the program unblocks
    // it. Both the blocked mask and pending signals survive exec.
    program.setChildProcessModifier([] {
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTERM);
        sigprocmask(SIG_BLOCK, &stop, nullptr);
        kill(getpid(), SIGTERM);
    });
    run({QStringLiteral("--NoAutostart")});
    // If the stop is never taken, the wait times out and the output read so far is printed.
    ASSERT_TRUE(program.waitForFinished(60000))
        << "the stop was not taken: " << program.readAllStandardOutput().toStdString();
    // A normal exit with status 0 shows that a handler took the signal. Death by the signal would
    // instead report a crash exit.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}
#endif

}  // namespace
