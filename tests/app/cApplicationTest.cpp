/*
 * Tests how the application object settles its storage locations, reads its configuration file,
 * refuses bad values, logs its start and writes its download switches back. A fixture points the
 * storage folders at a temporary directory, swaps the global log for one the test owns and
 * installs a manual clock, then undoes all three in TearDown. Most tests write a configuration
 * file, make an application object on it and run Init, then check the returned code, the getters,
 * the captured standard error and the log text. The code seen is 0 for a full load, 1 when the
 * file reads fine but no database opens, and 255 when a value cannot be read. Tests that need a
 * database that opens skip themselves when an empty SQLite file cannot be opened.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

#include "app/Clock.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"
#include "platform/StorageFolders.h"

namespace {

// A fixed start for the manual clock, so the application's startup time can be compared exactly.
const QDateTime kStart(QDate(2024, 3, 1), QTime(8, 0, 0));
// Expected paths are built with the native separator, since the paths the application reports use
// native separators.
const QString kSep = QString(QDir::separator());

// An application object on temporary storage folders, a configuration file of the test's own
// and a log the test can read.
class cApplicationConfig : public ::testing::Test {
protected:
    // The folders, log and clock are replaced before any test body runs, because constructing an
    // application object already reads the folders, sets up the log and takes the startup time.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        StorageFolders::SetFoldersForTesting(dir.filePath(QStringLiteral("machine/Ledgerfox")),
                                             dir.filePath(QStringLiteral("user/Ledgerfox")));
        previousLog = AppLog;
        AppLog = &log;
        Clock::install(&clock);
    }
    // Undoes SetUp: empty folder strings remove the test folders, and the previous log and no
    // clock are put back.
    void TearDown() override {
        StorageFolders::SetFoldersForTesting(QString(), QString());
        AppLog = previousLog;
        Clock::install(nullptr);
    }

    // Kept void so the gtest ASSERT macro can return from it; WriteOnly truncates, so each call
    // replaces the whole file.
    void writeIni(const QByteArray& content) {
        QFile file(iniPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A missing file yields a marker rather than empty bytes, so a comparison with expected
    // content fails visibly.
    QByteArray iniBytes() {
        QFile file(iniPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Writes the file, makes an application object on it and runs Init.
    std::unique_ptr<cApplication> load(const QByteArray& content, int* result) {
        writeIni(content);
        auto app = std::make_unique<cApplication>();
        app->setINIFile(iniPath);
        *result = app->Init();
        // The object is returned alive; tests destroy it with reset and then read the file, since
        // the release is when settings are written back.
        return app;
    }
    // A configuration section that opens an empty SQLite database.
    QByteArray databaseSection() {
        // The empty file is made once per temporary directory; later calls reuse it.
        const QString file = dir.filePath(QStringLiteral("db.sqlite"));
        if (!QFile::exists(file)) {
            QFile(file).open(QIODevice::WriteOnly);
        }
        // Both keys are written because a load lacking either one ends with code 1.
        return "[Database]\r\nConnection=Provider=SQLite;Data Source=" + file.toUtf8() +
               "\r\nDatabasePath=" + dir.path().toUtf8() + "\r\n";
    }
    // Opens the same data source the configuration names, directly, so tests can skip when the
    // database layer cannot open it.
    bool databaseLayerReady() {
        databaseSection();
        cDBConnection probe;
        const bool ready = probe.Open(QStringLiteral("Provider=SQLite;Data Source=") +
                                      dir.filePath(QStringLiteral("db.sqlite")));
        probe.Close();
        return ready;
    }
    // The log is closed before its file is read, so the text includes everything written so far; a
    // missing file gives an empty string.
    QString logText() {
        log.CloseLogFile();
        QFile file(log.LogFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir dir;
    // Depends on dir being declared above, since members are initialised in declaration order.
    QString iniPath = dir.filePath(QStringLiteral("Ledgerfox.ini"));
    ManualClock clock{kStart};
    cAppLog log;
    cAppLog* previousLog = nullptr;
};

// A macro rather than a helper function, because GTEST_SKIP must return from the test body itself.
#define REQUIRE_DATABASE()                                                            \
    if (!databaseLayerReady()) {                                                      \
        GTEST_SKIP() << "the database layer cannot open a SQLite file in this build"; \
    }

TEST_F(cApplicationConfig, ConstructionSetsAndCreatesTheMachineWideLocations) {
    const cApplication app;
    const QString machine =
        QDir::toNativeSeparators(dir.filePath(QStringLiteral("machine/Ledgerfox")));
    EXPECT_EQ(app.AppDataPath(), machine);
    EXPECT_EQ(app.INIFile(), machine + kSep + QStringLiteral("Ledgerfox.ini"));
    // The machine-wide log path ends in a separator, unlike the per-user one checked in the next
    // test.
    EXPECT_EQ(app.LogPath(), machine + kSep + QStringLiteral("LOGS") + kSep);
    EXPECT_TRUE(QFileInfo(app.LogPath()).isDir());
    EXPECT_EQ(log.LogFolder(), app.LogPath());
    EXPECT_EQ(log.LogType(), 1);
    EXPECT_EQ(app.StartupDateTime(), kStart);
    EXPECT_EQ(app.AppUserAgent(), QStringLiteral("Foxfetch ") + app.AppVersion());
    // Two dots means the version has exactly three parts.
    EXPECT_EQ(app.AppVersion().count(u'.'), 2);
}

TEST_F(cApplicationConfig, CurrentUserLocationsAreUsedButNotCreated) {
    cApplication app;
    app.UseCurrentUserLocations();
    const QString user = QDir::toNativeSeparators(dir.filePath(QStringLiteral("user/Ledgerfox")));
    EXPECT_EQ(app.AppDataPath(), user);
    EXPECT_EQ(app.INIFile(), user + kSep + QStringLiteral("Ledgerfox.ini"));
    EXPECT_EQ(app.LogPath(), user + kSep + QStringLiteral("LOGS"));
    EXPECT_EQ(log.LogFolder(), app.LogPath());
    // Switching to the per-user locations only sets the paths; nothing is created on disk.
    EXPECT_FALSE(QFileInfo::exists(user));
}

TEST_F(cApplicationConfig, UncreatableMachineFolderIsReportedOnceWithTheWayOut) {
    // A plain file where a folder should be makes the machine-wide folder impossible to create.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    StorageFolders::SetFoldersForTesting(dir.filePath(QStringLiteral("blocker/Ledgerfox")),
                                         dir.filePath(QStringLiteral("user/Ledgerfox")));
    ::testing::internal::CaptureStderr();
    {
        cApplication perUser;  // the switch moved away from the folder: nothing to say
        perUser.UseCurrentUserLocations();
        perUser.setINIFile(iniPath);
        EXPECT_EQ(perUser.Init(), 1);
    }
    EXPECT_TRUE(::testing::internal::GetCapturedStderr().empty());
    ::testing::internal::CaptureStderr();
    // Two objects are made, but the expectation below requires the message naming the per-user way
    // out to appear only once.
    for (int i = 0; i < 2; ++i) {
        cApplication machineWide;
        machineWide.setINIFile(iniPath);
        EXPECT_EQ(machineWide.Init(), 1);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("blocker"), std::string::npos) << err;
    EXPECT_NE(err.find("CurrentUser"), std::string::npos) << err;
    EXPECT_EQ(err.find("CurrentUser"), err.rfind("CurrentUser")) << err;
}

TEST_F(cApplicationConfig, MissingFileTakesEveryDefaultAndFailsForTheDatabase) {
    auto app = std::make_unique<cApplication>();
    app->setINIFile(iniPath);
    EXPECT_EQ(app->Init(), 1);
    EXPECT_EQ(app->TraceLevel(), 0);
    EXPECT_EQ(app->LogType(), 0);
    EXPECT_EQ(app->EVEApiBaseURL(), QStringLiteral("https://api.eveonline.com"));
    EXPECT_FALSE(app->DeveloperContact().isEmpty());
    EXPECT_FALSE(app->MOImportActiveOnly());
    EXPECT_EQ(app->WTImportFilter(), 1);
    EXPECT_EQ(app->MinimizeToSystemTray(), 0);
    EXPECT_FALSE(app->ProxyUse());
    EXPECT_TRUE(app->ProxyServer().isEmpty());
    EXPECT_EQ(app->ItemValueType(), 3);
    EXPECT_EQ(app->ItemValueSource(), 0);
    EXPECT_FALSE(app->ItemValueDoLimitRegion());
    EXPECT_EQ(app->ItemValueLimitRegion(), -1);
    EXPECT_EQ(app->WTSubstractBrokerFees(), 1);
    EXPECT_EQ(app->WTSubstractSalesTax(), 1);
    EXPECT_FALSE(app->VersionBaseURL().isEmpty());
    EXPECT_EQ(app->QueryPause(), 3);
    // Flags 0 to 7 exist; later tests show index 8 and -1 read as 0.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(app->UpdateFlag(i), 1) << i;
    }
    EXPECT_TRUE(app->Connection().isEmpty());
    EXPECT_TRUE(app->DatabasePath().isEmpty());
    app.reset();
    EXPECT_FALSE(QFile::exists(iniPath));  // a failed start writes nothing
    const QString text = logText();
    for (const QString& line :
         {QStringLiteral("Application started. Initializing ..."),
          QStringLiteral("Application version: "), QStringLiteral("Application path: "),
          QStringLiteral("INI file: ") + iniPath}) {
        // Each startup line follows an event header with ID 9001, written with CRLF line ends.
        EXPECT_TRUE(text.contains(
            QStringLiteral("EventID  : 9001\r\nEvent    : InfoMsg\r\n-----\r\n") + line))
            << line.toStdString();
    }
}

TEST_F(cApplicationConfig, QueryPauseIsTheAbsoluteValueAtLeastThree) {
    // Values below 3 are raised to 3, negatives lose their sign, text without leading digits gives
    // 3, and "12min" reads its leading 12.
    const std::pair<const char*, int> cases[] = {{"0", 3},  {"1", 3}, {"2", 3},   {"7", 7},
                                                 {"-7", 7}, {"", 3},  {"abc", 3}, {"12min", 12}};
    for (const auto& [text, minutes] : cases) {
        int result = 0;
        const auto app = load(QByteArray("[Foxfetch]\r\nQueryPause=") + text + "\r\n", &result);
        // No database section, so every case stops at code 1 after reading.
        EXPECT_EQ(result, 1);
        EXPECT_EQ(app->QueryPause(), minutes) << text;
    }
}

// A pause whose milliseconds do not fit the timer would never start a cycle: it is refused with
// a line, the default is used, and the file keeps what the user wrote.
TEST_F(cApplicationConfig, PauseBeyondTheTimerIsRefusedAndLeftInTheFile) {
    // The file is written back only after a full load, so these cases need code 0 and thus a
    // database.
    REQUIRE_DATABASE();
    struct Case {
        const char* text;
        int minutes;
        const char* saved;  // the value in the file after the run
    };
    // 35791 minutes is 35791 × 60000 = 2,147,460,000 ms, which fits a signed 32-bit int; 35792
    // gives 2,147,520,000, which does not. -35791 is taken as its absolute value and saved
    // positive, while a refused value is saved exactly as written.
    const Case cases[] = {
        {"35791", 35791, "35791"},
        {"-35791", 35791, "35791"},
        {"35792", 3, "35792"},
        {"-35792", 3, "-35792"},
        {"2147483647", 3, "2147483647"},
        {"-2147483648", 3, "-2147483648"},
        {"99999999999", 3, "99999999999"},  // wraps to 1215752191 as on Windows
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        int result = 0;
        auto app = load(
            databaseSection() + "[Foxfetch]\r\nQueryPause=" + c.text + "\r\nUpdateChars=1,3\r\n",
            &result);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(result, 0) << c.text;
        EXPECT_EQ(app->QueryPause(), c.minutes) << c.text;
        const std::string refusal = std::string("[Foxfetch] QueryPause=") + c.text +
                                    " is refused: the pause between cycles is at most 35791 "
                                    "minutes; the default of 3 minutes is used instead.";
        // No accepted case in the table yields exactly 3 minutes, so 3 marks a refusal here.
        if (c.minutes == 3) {
            EXPECT_NE(err.find(refusal), std::string::npos) << err;
            EXPECT_TRUE(logText().contains(QString::fromStdString(refusal)));
        } else {
            EXPECT_TRUE(err.empty()) << err;
        }
        app.reset();
        // Checked after reset because the file is written when the object is released.
        EXPECT_TRUE(iniBytes().contains(QByteArray("QueryPause=") + c.saved + "\r\n"))
            << c.text << "\n"
            << iniBytes().toStdString();
    }
    // A pause set anew after a refusal is saved.
    int result = 0;
    ::testing::internal::CaptureStderr();
    auto app = load(databaseSection() +
                        "[Foxfetch]\r\nQueryPause=-2147483648\r\n"
                        "UpdateChars=1,3\r\n",
                    &result);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(result, 0);
    // A value set through the setter replaces the refused one in the file.
    app->setQueryPause(5);
    app.reset();
    EXPECT_TRUE(iniBytes().contains("QueryPause=5\r\n"));
}

TEST_F(cApplicationConfig, TextKeysKeepEmptyValuesAnd259Characters) {
    int result = 0;
    // The 300-character proxy server is cut to 259 characters, and an empty base address stays
    // empty instead of taking its default.
    const auto app = load(
        "[EVEApi]\r\nEVEApiBaseURL=\r\nDeveloperContact=me@example.org\r\n"
        "[Proxy]\r\nProxyServer=" +
            QByteArray(300, 'p') + "\r\nProxyUse=1\r\n",
        &result);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(app->EVEApiBaseURL().isEmpty());
    EXPECT_EQ(app->DeveloperContact(), QStringLiteral("me@example.org"));
    EXPECT_EQ(app->ProxyServer(), QString(259, u'p'));
    EXPECT_TRUE(app->ProxyUse());
}

TEST_F(cApplicationConfig, TimeoutGroupsShareTheKeysWithTheirOwnDefaults) {
    using G = cApplication::TimeoutGroup;
    int result = 0;
    // An empty file gives each group its own receive default, while connect and send defaults are
    // shared.
    auto app = load("", &result);
    EXPECT_EQ(app->ClientTimeouts(G::EveApi).receive, 3600000);
    EXPECT_EQ(app->ClientTimeouts(G::EveCentral).receive, 1200000);
    EXPECT_EQ(app->ClientTimeouts(G::EveMarketdata).receive, 1200000);
    EXPECT_EQ(app->ClientTimeouts(G::EveApi).resolve, 0);
    EXPECT_EQ(app->ClientTimeouts(G::EveCentral).connect, 60000);
    EXPECT_EQ(app->ClientTimeouts(G::EveMarketdata).send, 300000);

    // The keys are in seconds and shared by every group: 600 s becomes 600000 ms and 5 s becomes
    // 5000 ms.
    app = load("[EVEApi]\r\nXMLReceiveTO=600\r\nXMLConnectTO=5\r\n", &result);
    for (G group : {G::EveApi, G::EveCentral, G::EveMarketdata}) {
        EXPECT_EQ(app->ClientTimeouts(group).receive, 600000);
        EXPECT_EQ(app->ClientTimeouts(group).connect, 5000);
        EXPECT_EQ(app->ClientTimeouts(group).send, 300000);
    }
}

TEST_F(cApplicationConfig, NegativeTimeoutsAreRefusedOnceAndEveryGroupTakesItsDefault) {
    using G = cApplication::TimeoutGroup;
    ::testing::internal::CaptureStderr();
    int result = 0;
    const auto app =
        load("[EVEApi]\r\nXMLReceiveTO=-5\r\nXMLConnectTO=-2147483648\r\nXMLSendTO=7\r\n", &result);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 1);
    const std::pair<G, int> receive[] = {
        {G::EveApi, 3600000}, {G::EveCentral, 1200000}, {G::EveMarketdata, 1200000}};
    for (const auto& [group, ms] : receive) {
        EXPECT_EQ(app->ClientTimeouts(group).receive, ms);
        EXPECT_EQ(app->ClientTimeouts(group).connect, 60000);
        EXPECT_EQ(app->ClientTimeouts(group).send, 7000);
        EXPECT_EQ(app->ClientTimeouts(group).resolve, 0);
    }
    for (const std::string key : {"XMLReceiveTO=-5", "XMLConnectTO=-2147483648"}) {
        const std::string line =
            "[EVEApi] " + key + " is refused: a time-out cannot be negative; the default is used";
        EXPECT_NE(err.find(line), std::string::npos) << err;
        EXPECT_EQ(err.find(line), err.rfind(line)) << err;  // once, not once per client
    }
    // A valid key produces no message at all.
    EXPECT_EQ(err.find("XMLSendTO"), std::string::npos) << err;
    EXPECT_TRUE(logText().contains(QStringLiteral("[EVEApi] XMLReceiveTO=-5 is refused")));
}

TEST_F(cApplicationConfig, ByteKeysOutsideTheirRangeFailTheLoad) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        int result;  // 1: read fine, then no database configured
    };
    // The table fixes, key by key, which values make the load fail with 255 and which are accepted
    // and end at code 1.
    const Case cases[] = {{"Foxfetch", "MinimizeToSystemTray", "300", 255},
                          {"Foxfetch", "MinimizeToSystemTray", "-255", 1},
                          {"Proxy", "ProxyUse", "-300", 255},
                          {"Proxy", "ProxyAuthUse", "-5", 1},
                          {"AssetOptions", "ItemValueDoLimitRegion", "-1", 255},
                          {"AssetOptions", "ItemValueDoLimitRegion", "255", 1},
                          {"WalletOptions", "WTSubstractSalesTax", "256", 255},
                          {"WalletOptions", "WTSubstractBrokerFees", "-256", 255}};
    for (const Case& c : cases) {
        int result = 0;
        load(QByteArray("[") + c.section + "]\r\n" + c.key + "=" + c.value + "\r\n", &result);
        EXPECT_EQ(result, c.result) << c.key << "=" << c.value;
    }
    EXPECT_TRUE(logText().contains(
        QStringLiteral("cApplication:Init->6, cApplication, Overflow: [Proxy] ProxyUse = 300")));
}

TEST_F(cApplicationConfig, DatabasePathGetsATrailingSeparatorAndBothKeysAreRequired) {
    int result = 0;
    auto app =
        load("[Database]\r\nDatabasePath=" + dir.filePath("data").toUtf8() + "\r\n", &result);
    EXPECT_EQ(result, 1);  // no "Connection"
    EXPECT_EQ(app->DatabasePath(), dir.filePath(QStringLiteral("data")) + kSep);

    app = load("[Database]\r\nDatabasePath=" + (dir.path() + kSep).toUtf8() + "\r\n", &result);
    EXPECT_EQ(app->DatabasePath(), dir.path() + kSep);

    app = load("[Database]\r\nConnection=Provider=SQLite;Data Source=" +
                   dir.filePath("db.sqlite").toUtf8() + "\r\n",
               &result);
    // Either database key alone is not enough for a full load.
    EXPECT_EQ(result, 1);  // no "DatabasePath"
}

TEST_F(cApplicationConfig, PasswordsNeverReachTheLog) {
    int result = 0;
    // Trace level 2 turns on trace lines, so the log would receive the connection details if they
    // were written unmasked.
    const auto app = load(
        "[General]\r\nTraceLevel=2\r\n"
        "[Proxy]\r\nProxyUse=1\r\nProxyAuthUse=1\r\nProxyUser=fox\r\nProxyPW=Pr0xyPassw0rd\r\n"
        "[Database]\r\nConnection=Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=lfx;"
        "User ID=fox;Password=Sup3rSecret\r\nDatabasePath=" +
            dir.path().toUtf8() + "\r\n",
        &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(log.TraceLevel(), 2);
    EXPECT_EQ(app->ProxyPW(), QStringLiteral("Pr0xyPassw0rd"));
    // Even when the proxy password is passed to the log directly, the text checked below must not
    // contain it.
    AppLog->WriteTrace(QStringLiteral("cEVEAPICore:SetProxy->"), app->ProxyUser(), app->ProxyPW());
    const QString text = logText();
    EXPECT_TRUE(text.contains(QStringLiteral("cApplication:DBInit->")));
    EXPECT_FALSE(text.contains(QStringLiteral("Sup3rSecret")));
    EXPECT_FALSE(text.contains(QStringLiteral("Pr0xyPassw0rd")));
}

TEST_F(cApplicationConfig, PriceServiceAddressesAreReadAtTheMomentOfUse) {
    cApplication app;
    app.setINIFile(iniPath);
    // Before the file exists the price service getters return non-empty defaults.
    EXPECT_FALSE(app.ECBaseURL().isEmpty());
    EXPECT_FALSE(app.EMBaseURL().isEmpty());
    writeIni("[EVEApi]\r\nECBaseURL=http://127.0.0.1:8080\r\nEMBaseURL=\r\n");
    // No reload happens between writing the file and this call, so the getter must read the file
    // itself; an empty key stays empty.
    EXPECT_EQ(app.ECBaseURL(), QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_TRUE(app.EMBaseURL().isEmpty());
}

TEST_F(cApplicationConfig, DownloadSwitchesInMemory) {
    cApplication app;
    // Adding id 5 again appends a third row instead of updating the first, so FindUpdateChar
    // reports the first match at row 0.
    app.AddUpdateChar(5, 1);
    app.AddUpdateChar(6, 2);
    app.AddUpdateChar(5, 0);
    EXPECT_EQ(app.FindUpdateChar(5), 0);
    EXPECT_EQ(app.FindUpdateChar(6), 1);
    EXPECT_EQ(app.FindUpdateChar(9), -1);
    // Column 0 is the id and column 1 the flags; any other column or row outside the list reads 0.
    EXPECT_EQ(app.GetUpdateChar(1, 0), 6);
    EXPECT_EQ(app.GetUpdateChar(1, 1), 2);
    EXPECT_EQ(app.GetUpdateChar(1, 2), 0);
    EXPECT_EQ(app.GetUpdateChar(3, 0), 0);
    EXPECT_EQ(app.GetUpdateChar(-1, 1), 0);
    // Every row with id 5 gets the new flags: rows 0 and 2 both read 3.
    app.SetUpdateCharFlags(5, 3);
    EXPECT_EQ(app.GetUpdateChar(0, 1), 3);
    EXPECT_EQ(app.GetUpdateChar(2, 1), 3);
    app.setUpdateFlag(2, 0);
    // Index 8 is outside the eight flags, so the write is ignored.
    app.setUpdateFlag(8, 5);
    EXPECT_EQ(app.UpdateFlag(2), 0);
    EXPECT_EQ(app.UpdateFlag(8), 0);
    EXPECT_EQ(app.UpdateFlag(-1), 0);
    // The setter follows the same rule as loading: -10 becomes 10, and 2 is raised to 3.
    app.setQueryPause(-10);
    EXPECT_EQ(app.QueryPause(), 10);
    app.setQueryPause(2);
    EXPECT_EQ(app.QueryPause(), 3);
    EXPECT_EQ(app.DBFileName(), QStringLiteral("Ledgerfox.mdb"));
    EXPECT_FALSE(app.SaveSettings());  // never loaded, so nothing to save
    EXPECT_FALSE(QFile::exists(app.INIFile()));
}

TEST_F(cApplicationConfig, FailedLoadSavesNothing) {
    // The overflowing MinimizeToSystemTray value gives code 255; after that, neither an explicit
    // save nor the release may change a byte of the file.
    const QByteArray content =
        "[Foxfetch]\r\nQueryPause=9\r\nMinimizeToSystemTray=300\r\nUpdateChars=1,0\r\n" +
        databaseSection();
    int result = 0;
    auto app = load(content, &result);
    EXPECT_EQ(result, 255);
    app->setQueryPause(20);
    EXPECT_FALSE(app->SaveSettings());
    app.reset();
    EXPECT_EQ(iniBytes(), content);
}

// The cases below need a database that opens.

TEST_F(cApplicationConfig, UpdateCharsParseAndDefault) {
    REQUIRE_DATABASE();
    struct Case {
        const char* key;  // the whole "UpdateChars" line, or nothing
        const char* defaultText;
        int result;
        QList<std::pair<int, int>> table;
    };
    const Case cases[] = {
        {"UpdateChars=12,3|15,1", "", 0, {{12, 3}, {15, 1}}},
        {"UpdateChars=", "7,3|8,3", 0, {{7, 3}, {8, 3}}},
        {"UpdateChars=   ", "7,3", 0, {{7, 3}}},
        {"", "7,3", 0, {{7, 3}}},
        {"UpdateChars=\" \"", "7,3", 0, {{7, 3}}},
        {"UpdateChars=12.5,3|13.5,2.5|x,1|4,1,9", "", 0, {{12, 3}, {14, 2}, {0, 1}, {4, 1}}},
        {"UpdateChars=", "", 255, {}},
        {"UpdateChars=12,3|15", "", 255, {}},
        {"UpdateChars=12,3|", "", 255, {}},
        {"UpdateChars=99999999999,3", "", 255, {}},
    };
    for (const Case& c : cases) {
        writeIni(databaseSection() + "[Foxfetch]\r\n" + c.key + "\r\n");
        cApplication app;
        app.setINIFile(iniPath);
        const QString defaultText = QString::fromLatin1(c.defaultText);
        // The provider is installed before Init, which calls it when the key is empty or blank.
        app.setDefaultUpdateCharsProvider([defaultText] { return defaultText; });
        EXPECT_EQ(app.Init(), c.result) << c.key;
        if (c.result != 0) {
            continue;
        }
        QList<std::pair<int, int>> table;
        for (const cApplication::UpdateChar& entry : app.UpdateChars()) {
            table.append({entry.id, entry.flags});
        }
        EXPECT_EQ(table, c.table) << c.key;
    }
    EXPECT_TRUE(logText().contains(QStringLiteral("has no comma")));
}

TEST_F(cApplicationConfig, LongUpdateCharsListIsReadWhole) {
    REQUIRE_DATABASE();
    QStringList entries;
    // Sixty entries of "1000,3" form make 60 × 6 + 59 = 419 characters, past the 259 at which text
    // keys are cut.
    for (int id = 1000; id < 1060; ++id) {
        entries << QStringLiteral("%1,3").arg(id);
    }
    ASSERT_GT(entries.join(u'|').size(), 259);
    int result = 0;
    const auto app = load(
        databaseSection() + "[Foxfetch]\r\nUpdateChars=" + entries.join(u'|').toUtf8() + "\r\n",
        &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(app->UpdateChars().size(), 60);
    EXPECT_EQ(app->FindUpdateChar(1059), 59);
}

TEST_F(cApplicationConfig, SaveSettingsRewritesOnlyTheDownloadSwitches) {
    REQUIRE_DATABASE();
    // Has comments, blank lines, a spaced "QueryPause = 1", an unknown key and no final line end,
    // all of which the save must keep.
    const QByteArray before =
        "; Ledgerfox settings\r\n"
        "[General]\r\n"
        "TraceLevel=0\r\n"
        "\r\n"
        "[Foxfetch]\r\n"
        "MinimizeToSystemTray=1\r\n"
        "QueryPause = 1\r\n"
        "; which characters to fetch\r\n"
        "UpdateChars=12,3|15,1|20,2\r\n"
        "UpdateFlag6=1\r\n"
        "ForeignKey=kept\r\n"
        "\r\n" +
        databaseSection() +
        "[Window]\r\n"
        "Left=10";
    int result = 0;
    auto app = load(before, &result);
    ASSERT_EQ(result, 0);
    // The stored 1 is read as the minimum 3, and the log shows the value in effect.
    EXPECT_EQ(app->QueryPause(), 3);
    EXPECT_TRUE(logText().contains(QStringLiteral("-----\r\nQueryPause: 3\r\n")));
    // A character whose flags are 0 is left out of the saved list, so 15 disappears.
    app->SetUpdateCharFlags(15, 0);
    app->setUpdateFlag(6, 0);
    app->setQueryPause(9);
    ASSERT_TRUE(app->SaveSettings());
    const QByteArray expected =
        "; Ledgerfox settings\r\n"
        "[General]\r\n"
        "TraceLevel=0\r\n"
        "\r\n"
        "[Foxfetch]\r\n"
        "MinimizeToSystemTray=1\r\n"
        "QueryPause = 9\r\n"
        "; which characters to fetch\r\n"
        "UpdateChars=12,3|20,2\r\n"
        "UpdateFlag6=0\r\n"
        "ForeignKey=kept\r\n"
        "UpdateFlag0=1\r\n"
        "UpdateFlag1=1\r\n"
        "UpdateFlag2=1\r\n"
        "UpdateFlag3=1\r\n"
        "UpdateFlag4=1\r\n"
        "UpdateFlag5=1\r\n"
        "UpdateFlag7=1\r\n"
        "\r\n" +
        databaseSection() +
        "[Window]\r\n"
        "Left=10";
    EXPECT_EQ(iniBytes(), expected);

    // The release saves again, after closing the database; with every character off the list
    // is empty.
    app->SetUpdateCharFlags(12, 0);
    // With every flag 0 the release writes an empty list.
    app->SetUpdateCharFlags(20, 0);
    app.reset();
    EXPECT_TRUE(iniBytes().contains("\r\nUpdateChars=\r\n"));
}

TEST_F(cApplicationConfig, DBFileNameIsTheFilePartOfTheDataSource) {
    REQUIRE_DATABASE();
    int result = 0;
    const auto app = load(databaseSection() + "[Foxfetch]\r\nUpdateChars=1,3\r\n", &result);
    ASSERT_EQ(result, 0);
    // Only the file name of the data source is kept, without its folder.
    EXPECT_EQ(app->DBFileName(), QStringLiteral("db.sqlite"));
}

}  // namespace
