/*
 * Tests that read ESI settings from the application's configuration file and write them back. Each
 * test runs inside a temporary directory. SetUp points the storage folders there, swaps the global
 * log for one the test can read, installs a manual clock fixed at kNoon, and makes the application
 * on a configuration path inside that directory; TearDown undoes each of these steps. Tests write
 * the file's raw bytes themselves, then call EsiSettings::FromApplication or Save and check the
 * fields, the new log text or the exact bytes left in the file. Whether a compatibility date is
 * accepted depends on the installed clock, so date cases set it first.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include "app/Clock.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/modGlobal.h"
#include "esi/EsiSettings.h"
#include "platform/StorageFolders.h"

namespace {

// 2026-12-13 12:00 UTC: ESI's day (it turns at 11:00 UTC) is the 13th.
const QDateTime kNoon(QDate(2026, 12, 13), QTime(12, 0), QTimeZone::utc());

// An application object on temporary folders, with a configuration file of the test's own and
// a log the test can read.
class EsiSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("conf"))));
        StorageFolders::SetFoldersForTesting(dir.filePath(QStringLiteral("machine/Ledgerfox")),
                                             dir.filePath(QStringLiteral("user/Ledgerfox")));
        // The global log is saved here so that TearDown can put it back after the test has pointed
        // it at its own.
        previousLog = AppLog;
        AppLog = &log;
        Clock::install(&clock);
        app = std::make_unique<cApplication>();
        app->setINIFile(iniPath);
    }
    void TearDown() override {
        // The application goes first, while the folders, log and clock it was given still stand;
        // only then are they cleared.
        app.reset();
        StorageFolders::SetFoldersForTesting(QString(), QString());
        AppLog = previousLog;
        Clock::install(nullptr);
    }
    void writeIni(const QByteArray& content) {
        QFile file(iniPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray iniBytes() {
        QFile file(iniPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Closing the log makes what was written readable from the file. Tests take this text before
    // and after a call and compare only the tail. An empty result means the log has no file yet,
    // which counts as no text before.
    QString logText() {
        log.CloseLogFile();
        if (log.LogFilePath().isEmpty()) {
            return {};  // nothing written yet
        }
        QFile file(log.LogFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir dir;
    // This depends on dir being declared, and so built, before this member.
    QString iniPath = dir.filePath(QStringLiteral("conf/Ledgerfox.ini"));
    ManualClock clock{kNoon};
    cAppLog log;
    cAppLog* previousLog = nullptr;
    std::unique_ptr<cApplication> app;
};

}  // namespace

TEST_F(EsiSettingsTest, MissingKeysGiveTheDefaultsAndNothingIsWritten) {
    const EsiSettings s = EsiSettings::FromApplication(*app);
    const EsiSettings defaults;
    EXPECT_EQ(s.clientID, QString());
    EXPECT_EQ(s.callbackPort, EsiSettings::kDefaultCallbackPort);
    EXPECT_EQ(s.baseURL, defaults.baseURL);
    EXPECT_EQ(s.ssoBaseURL, defaults.ssoBaseURL);
    EXPECT_EQ(s.compatibilityDate, defaults.compatibilityDate);
    EXPECT_EQ(s.contact, app->DeveloperContact());
    EXPECT_EQ(s.tokenKeyFile, dir.filePath(QStringLiteral("conf/foxfetch-token.key")));
    EXPECT_EQ(s.appVersion, app->AppVersion());
    EXPECT_FALSE(QFile::exists(iniPath));  // reading never creates the shared file
}

TEST_F(EsiSettingsTest, ReadsTheSection) {
    writeIni(
        "[General]\r\nTraceLevel=1\r\n"
        "[esi]\r\nclientid = 0123abcd\r\nCallbackPort=65535\r\n"
        "BaseURL=http://127.0.0.1:8080/\r\nSSOBaseURL=\"http://127.0.0.1:8081\"\r\n"
        "CompatibilityDate=2025-11-30\r\nContact=ops@example.com\r\n"
        "TokenKeyFile=keys/../secret.key\r\n");
    const EsiSettings s = EsiSettings::FromApplication(*app);
    EXPECT_EQ(s.clientID, QStringLiteral("0123abcd"));
    EXPECT_EQ(s.callbackPort, 65535);
    // The key and section names are read here in lower case ("clientid", "[esi]"). Quotes around
    // SSOBaseURL are dropped, and a relative TokenKeyFile is resolved against the configuration
    // folder with ".." collapsed, so keys/../secret.key becomes conf/secret.key.
    EXPECT_EQ(s.baseURL, QStringLiteral("http://127.0.0.1:8080"));  // routes begin with "/"
    EXPECT_EQ(s.ssoBaseURL, QStringLiteral("http://127.0.0.1:8081"));
    EXPECT_EQ(s.compatibilityDate, QStringLiteral("2025-11-30"));
    EXPECT_EQ(s.contact, QStringLiteral("ops@example.com"));
    EXPECT_EQ(s.tokenKeyFile, dir.filePath(QStringLiteral("conf/secret.key")));
    EXPECT_EQ(s.redirectUri(), QStringLiteral("http://127.0.0.1:65535/callback"));

    const QString absolute = dir.filePath(QStringLiteral("elsewhere/t.key"));
    // This replaces the whole file. An absolute key path is kept as given, and an empty Contact
    // stays empty instead of taking the developer contact default.
    writeIni("[ESI]\r\nContact=\r\nTokenKeyFile=" + absolute.toUtf8() + "\r\n");
    const EsiSettings other = EsiSettings::FromApplication(*app);
    EXPECT_EQ(other.tokenKeyFile, absolute);
    EXPECT_EQ(other.contact, QString());  // written empty: the User-Agent names none
}

// A value that cannot be used gives the default, with a line in the log saying so.
TEST_F(EsiSettingsTest, BadPortsAndDatesFallBackToTheDefaults) {
    struct Case {
        const char* key;
        const char* value;
        QDateTime now;
        bool refused;
    };
    const QDateTime beforeEleven = kNoon.addSecs(-2 * 3600);  // ESI's day is still the 12th
    // Ports 0, 65536, negative and non-numeric are refused, while 1 is accepted. A date later than
    // the clock's ESI day is refused. So are an impossible day, an unpadded month, another date
    // format and a date with a time.
    const Case cases[] = {
        {"CallbackPort", "0", kNoon, true},
        {"CallbackPort", "65536", kNoon, true},
        {"CallbackPort", "-8652", kNoon, true},
        {"CallbackPort", "port", kNoon, true},
        {"CallbackPort", "1", kNoon, false},
        {"CompatibilityDate", "2026-12-14", kNoon, true},
        {"CompatibilityDate", "2026-12-13", kNoon, false},
        {"CompatibilityDate", "2026-12-13", beforeEleven, true},
        {"CompatibilityDate", "2026-12-12", beforeEleven, false},
        {"CompatibilityDate", "2026-02-30", kNoon, true},
        {"CompatibilityDate", "2026-8-18", kNoon, true},
        {"CompatibilityDate", "18.08.2026", kNoon, true},
        {"CompatibilityDate", "2026-08-18T00:00", kNoon, true},
    };
    const EsiSettings defaults;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        clock.set(c.now);
        writeIni(QByteArray("[ESI]\r\n") + c.key + "=" + c.value + "\r\n");
        const QString logBefore = logText();
        const EsiSettings s = EsiSettings::FromApplication(*app);
        const QString value = QString::fromUtf8(c.value);
        if (QByteArray(c.key) == "CallbackPort") {
            EXPECT_EQ(s.callbackPort, c.refused ? defaults.callbackPort : value.toInt());
        } else {
            EXPECT_EQ(s.compatibilityDate, c.refused ? defaults.compatibilityDate : value);
        }
        const QString added = logText().mid(logBefore.size());
        // Each refused value adds exactly one "is refused" line, and that line names the section
        // and key with the value as it was written.
        EXPECT_EQ(added.count(QStringLiteral("is refused")), c.refused ? 1 : 0)
            << added.toStdString();
        if (c.refused) {
            EXPECT_TRUE(
                added.contains(QStringLiteral("[ESI] %1=%2").arg(QLatin1StringView(c.key), value)))
                << added.toStdString();
        }
    }
}

// Only the keys the user changed are written; every other byte of the shared file stays.
TEST_F(EsiSettingsTest, SaveWritesOnlyTheChangedKeys) {
    // BaseURL has spaces and a trailing slash, and CallbackPort is not a number, so the values
    // read differ from the text in the file.
    const QByteArray original =
        "; shared with the desktop product\r\n"
        "[EVEApi]\r\nDeveloperContact=me@example.com\r\n"
        "[ESI]\r\nBaseURL = https://esi.evetech.net/ \r\nCallbackPort=port\r\n\r\n"
        "[Foxfetch]\r\nQueryPause=5\r\n";
    writeIni(original);
    EsiSettings s = EsiSettings::FromApplication(*app);
    ASSERT_TRUE(EsiSettings::Save(*app, s));
    // Nothing is written, although the stored text differs from what was read. Save therefore
    // compares against the values that reading yields, not against the raw text.
    EXPECT_EQ(iniBytes(), original);  // the values read: nothing to write

    s.clientID = QStringLiteral("abc");
    s.callbackPort = 9000;
    ASSERT_TRUE(EsiSettings::Save(*app, s));
    // CallbackPort is replaced where it stands. The new ClientID is added at the end of the [ESI]
    // section, before its blank line. Every other line keeps its bytes.
    EXPECT_EQ(iniBytes(),
              QByteArray("; shared with the desktop product\r\n"
                         "[EVEApi]\r\nDeveloperContact=me@example.com\r\n"
                         "[ESI]\r\nBaseURL = https://esi.evetech.net/ \r\nCallbackPort=9000\r\n"
                         "ClientID=abc\r\n\r\n"
                         "[Foxfetch]\r\nQueryPause=5\r\n"));
    const EsiSettings back = EsiSettings::FromApplication(*app);
    EXPECT_EQ(back.clientID, QStringLiteral("abc"));
    EXPECT_EQ(back.callbackPort, 9000);
}
