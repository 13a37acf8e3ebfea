#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>

#include "app/Clock.h"
#include "app/Secrets.h"
#include "app/cAppLog.h"

namespace {

struct cEVEChar {
    static const char* TypeName() { return "cEVEChar"; }
};

const QDateTime kStart(QDate(2024, 1, 31), QTime(9, 30, 5));

class cAppLogFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Clock::install(&clock);
        log.setLogFolder(dir.path());
    }
    void TearDown() override { Clock::install(nullptr); }

    QByteArray contents(const QString& name = QString()) {
        log.CloseLogFile();
        QFile file(dir.filePath(name.isEmpty() ? log.LogFileName() : name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The text of every record in the file, in order.
    QStringList texts() {
        QStringList result;
        const QString all = QString::fromUtf8(contents());
        const QString separator = QStringLiteral("-----\r\n");
        const QString end = QStringLiteral("\r\n") + QString(100, u'=') + QStringLiteral("\r\n");
        qsizetype from = 0;
        while ((from = all.indexOf(separator, from)) >= 0) {
            from += separator.size();
            const qsizetype stop = all.indexOf(end, from);
            result << all.mid(from, stop - from);
            from = stop;
        }
        return result;
    }

    QTemporaryDir dir;
    ManualClock clock{kStart};
    cAppLog log;
};

TEST_F(cAppLogFile, RecordIsWrittenToTheByte) {
    log.WriteLog(cAppLog::InfoMsg, QStringLiteral("Line one\r\nLine two"));
    EXPECT_EQ(log.LogFileName(), QStringLiteral("LFXAD20240131093005.txt"));
    EXPECT_EQ(log.LogFilePath(), dir.path() + QDir::separator() + log.LogFileName());
    const QByteArray expected = "Date/Time: " + cAppLog::GeneralDateTime(kStart).toUtf8() +
                                "\r\n"
                                "EventID  : 9001\r\n"
                                "Event    : InfoMsg\r\n"
                                "-----\r\n"
                                "Line one\r\nLine two\r\n" +
                                QByteArray(100, '=') + "\r\n";
    EXPECT_EQ(contents(), expected);
}

// Records wait in memory; every way the buffer reaches the file leaves all of them there, in
// order, and the file as it is after the flush is the file a reader sees.
TEST_F(cAppLogFile, BufferedRecordsReachTheFileAtEveryFlushPoint) {
    using namespace std::chrono_literals;
    const QString big(cAppLog::kFlushBytes, u'x');
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<cAppLog>&)> flush;
        std::chrono::milliseconds period = std::chrono::milliseconds(cAppLog::kFlushPeriodMs);
    };
    const Case cases[] = {
        {"Flush", [](auto& l) { l->Flush(); }},
        {"CloseLogFile", [](auto& l) { l->CloseLogFile(); }},
        {"destructor", [](auto& l) { l.reset(); }},
        {"a record that fills the buffer", [&](auto& l) { l->WriteLog(cAppLog::InfoMsg, big); }},
        {"a write in a later second",
         [&](auto& l) {
             clock.advanceSeconds(1);
             l->WriteLog(cAppLog::InfoMsg, QStringLiteral("later"));
         }},
        {"the timer of an event loop",
         [&](auto& l) {
             const QDeadlineTimer deadline(10s);
             while (QFile(l->LogFilePath()).size() == 0 && !deadline.hasExpired()) {
                 QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
             }
         },
         20ms},
    };
    for (const Case& c : cases) {
        auto buffered = std::make_unique<cAppLog>();
        buffered->setLogFolder(dir.path());
        buffered->setFlushPeriod(c.period);
        buffered->setLogFileName(QString::fromLatin1(c.name) + QStringLiteral(".txt"));
        const QString path = buffered->LogFilePath();
        buffered->WriteLog(cAppLog::InfoMsg, QStringLiteral("first"));
        buffered->WriteLog(cAppLog::ApplicationError, QStringLiteral("second"));
        c.flush(buffered);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        const QByteArray text = file.readAll();
        const qsizetype first = text.indexOf("-----\r\nfirst\r\n=");
        EXPECT_GE(first, 0) << c.name;
        EXPECT_GT(text.indexOf("-----\r\nsecond\r\n="), first) << c.name;
    }
}

// The date line is made once a second: a record in a new second carries the new time.
TEST_F(cAppLogFile, EachRecordCarriesTheSecondItWasWrittenIn) {
    const int steps[] = {0, 0, 1, 59, 0, 3600};
    QStringList expected;
    for (const int step : steps) {
        clock.advanceSeconds(step);
        expected << QStringLiteral("Date/Time: ") + cAppLog::GeneralDateTime(clock.now());
        log.WriteLog(cAppLog::InfoMsg, QStringLiteral("entry"));
    }
    QStringList written;
    for (const QString& line : QString::fromUtf8(contents()).split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QStringLiteral("Date/Time: "))) {
            written << line;
        }
    }
    EXPECT_EQ(written, expected);
}

TEST(cAppLog, GeneralDateTimeIsTheShortDateAndLongTimeOfTheLocaleWithoutZone) {
    const QLocale locale = QLocale::system();
    const QString text = cAppLog::GeneralDateTime(kStart);
    EXPECT_TRUE(text.startsWith(locale.toString(kStart.date(), QLocale::ShortFormat) + u' '));
    EXPECT_TRUE(text.endsWith(QStringLiteral("09:30:05"))) << text.toStdString();
}

TEST_F(cAppLogFile, LevelZeroDropsTraceAndRecordLinesButKeepsDBError) {
    struct Case {
        int level;
        int id;
        bool written;
    };
    const Case cases[] = {{0, 1, false},    {0, 101, false}, {0, 104, false}, {0, 105, true},
                          {0, 201, true},   {0, 1001, true}, {0, 9001, true}, {-1, 101, false},
                          {-1, 4711, true}, {1, 1, true},    {1, 101, true},  {2, 104, true}};
    for (const Case& c : cases) {
        log.setTraceLevel(c.level);
        const QString text = QStringLiteral("level %1 id %2").arg(c.level).arg(c.id);
        log.WriteLog(c.id, text);
        EXPECT_EQ(texts().contains(text), c.written) << text.toStdString();
    }
}

TEST_F(cAppLogFile, EventNamesIncludingUnknownIds) {
    const std::pair<int, const char*> names[] = {
        {1, "TraceMsg"},           {101, "DBNewRecord"},       {102, "DBUpdateRecord"},
        {103, "DBDeleteRecord"},   {104, "DBGetError"},        {105, "DBError"},
        {201, "XMLError"},         {1001, "ApplicationError"}, {9001, "InfoMsg"},
        {10001, "ApplicationEnd"}, {4711, "<Unknown/Other>"},  {0, "<Unknown/Other>"}};
    for (const auto& [id, name] : names) {
        EXPECT_EQ(cAppLog::EventName(id), QString::fromLatin1(name)) << id;
    }
    log.WriteLog(4711, QStringLiteral("odd"));
    EXPECT_TRUE(contents().contains("EventID  : 4711\r\nEvent    : <Unknown/Other>\r\n"));
}

TEST_F(cAppLogFile, RollOverStartsAFileNamedForItsFirstEntry) {
    log.WriteLog(cAppLog::InfoMsg, QStringLiteral("Date change detected, closing down log."));
    const QString first = log.LogFileName();
    log.CloseLogFile();
    log.setLogFileName(QString());
    clock.advanceSeconds(24 * 3600 + 61);  // the first entry comes a little after the roll-over
    log.WriteLog(cAppLog::InfoMsg, QStringLiteral("0 old log files deleted."));
    log.WriteLog(cAppLog::InfoMsg, QStringLiteral("next"));

    EXPECT_EQ(first, QStringLiteral("LFXAD20240131093005.txt"));
    EXPECT_EQ(log.LogFileName(), QStringLiteral("LFXAD20240201093106.txt"));
    EXPECT_EQ(texts(),
              (QStringList{QStringLiteral("0 old log files deleted."), QStringLiteral("next")}));
    EXPECT_FALSE(contents(first).contains("deleted"));
}

TEST_F(cAppLogFile, EntriesAppendToAnExistingFile) {
    log.setLogFileName(QStringLiteral("LFXADkept.txt"));
    {
        QFile file(dir.filePath(QStringLiteral("LFXADkept.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier\r\n");
    }
    log.WriteLog(cAppLog::InfoMsg, QStringLiteral("later"));
    EXPECT_TRUE(contents().startsWith("earlier\r\nDate/Time: "));
}

TEST_F(cAppLogFile, EmptyFolderWritesToTheCurrentFolder) {
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    log.setLogFolder(QString());
    EXPECT_EQ(log.LogFolder(), QStringLiteral("."));
    log.WriteLog(cAppLog::InfoMsg, QStringLiteral("here"));
    log.CloseLogFile();
    QDir::setCurrent(previous);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("LFXAD20240131093005.txt"))));
}

TEST_F(cAppLogFile, MissingFolderLosesTheEntryQuietly) {
    log.setLogFolder(dir.filePath(QStringLiteral("gone/deeper")));
    log.WriteLog(cAppLog::ApplicationError, QStringLiteral("lost"));
    log.WriteTrace(QStringLiteral("x->"), 1);
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("gone"))).exists());
}

TEST_F(cAppLogFile, TraceLevelOneWritesTheSourceAlone) {
    cEVEChar character;
    log.setTraceLevel(0);
    log.WriteTrace(QStringLiteral("cApplication:Init->"), 7);
    log.setTraceLevel(1);
    log.WriteTrace(QStringLiteral("frmMainHelper:MainCharAPIWalletTransaction->"), &character,
                   std::int32_t{1});
    EXPECT_EQ(texts(), QStringList{QStringLiteral("frmMainHelper:MainCharAPIWalletTransaction->")});
    EXPECT_TRUE(contents().contains("EventID  : 1\r\nEvent    : TraceMsg\r\n"));
}

TEST_F(cAppLogFile, TraceLevelTwoWritesEveryArgumentWithItsTypeCode) {
    cEVEChar character;
    log.setTraceLevel(2);
    log.WriteTrace(QStringLiteral("frmMainHelper:MainCharAPIWalletTransaction->"), character,
                   std::int32_t{1});
    EXPECT_EQ(texts(), QStringList{QStringLiteral("frmMainHelper:MainCharAPIWalletTransaction->\r\n"
                                                  "cEVEChar\r\nVarType: 9\r\n1\r\nVarType: 3")});
}

TEST(cAppLog, TraceItemsCarryTheirTypeCodes) {
    const cEVEChar* none = nullptr;
    const std::pair<QString, QString> items[] = {
        {cAppLog::TraceItem(std::int16_t{-2}), QStringLiteral("-2\r\nVarType: 2")},
        {cAppLog::TraceItem(std::int32_t{70000}), QStringLiteral("70000\r\nVarType: 3")},
        {cAppLog::TraceItem(std::int64_t{5000000000}), QStringLiteral("5000000000\r\nVarType: 6")},
        {cAppLog::TraceItem(qint64{5000000000}), QStringLiteral("5000000000\r\nVarType: 6")},
        {cAppLog::TraceItem(std::uint8_t{200}), QStringLiteral("200\r\nVarType: 17")},
        {cAppLog::TraceItem(2.5), QStringLiteral("2.5\r\nVarType: 5")},
        {cAppLog::TraceItem(Money::fromRaw(-125000)), QStringLiteral("-12.5\r\nVarType: 6")},
        {cAppLog::TraceItem(true), QStringLiteral("True\r\nVarType: 11")},
        {cAppLog::TraceItem(false), QStringLiteral("False\r\nVarType: 11")},
        {cAppLog::TraceItem(QStringLiteral("abc")), QStringLiteral("abc\r\nVarType: 8")},
        {cAppLog::TraceItem("abc"), QStringLiteral("abc\r\nVarType: 8")},
        {cAppLog::TraceItem(QStringLiteral("cEVEChar:Load->")), QStringLiteral("cEVEChar:Load->")},
        {cAppLog::TraceItem(QStringLiteral("Let")), QStringLiteral("Let")},
        {cAppLog::TraceItem(QStringLiteral("Get")), QStringLiteral("Get")},
        {cAppLog::TraceItem(kStart),
         cAppLog::GeneralDateTime(kStart) + QStringLiteral("\r\nVarType: 7")},
        {cAppLog::TraceItem(none), QStringLiteral("Nothing\r\nVarType: 9")},
    };
    for (const auto& [got, expected] : items) {
        EXPECT_EQ(got, expected);
    }
}

TEST_F(cAppLogFile, SecretsAreMaskedAtEveryLevel) {
    const QString url = QStringLiteral("keyID=4711&vCode=Abc123SecretCode&characterID=9");
    const QString connection =
        QStringLiteral("Provider=PostgreSQL;Host=db;User ID=fox;password=hunter22;Port=5432");
    log.AddSecret(QStringLiteral("ProxyPass99"));
    for (int level : {0, 1, 2}) {
        log.setTraceLevel(level);
        log.WriteLog(cAppLog::ApplicationError, url + u' ' + connection);
        log.WriteLog(cAppLog::XMLError, QStringLiteral("proxy login with ProxyPass99 failed"));
        log.WriteTrace(QStringLiteral("cEVEAPICore:GetXML->"), url, connection);
    }
    const QByteArray all = contents();
    EXPECT_FALSE(all.contains("Abc123SecretCode"));
    EXPECT_FALSE(all.contains("hunter22"));
    EXPECT_FALSE(all.contains("ProxyPass99"));
    EXPECT_EQ(all.count("keyID=4711&vCode=***&characterID=9"), 4);
    EXPECT_EQ(all.count("User ID=fox;password=***;Port=5432"), 4);
    EXPECT_EQ(all.count("proxy login with *** failed"), 3);
}

TEST(Secrets, MaskSecretsHidesValuesUpToTheirEnd) {
    const std::pair<const char*, const char*> cases[] = {
        {"keyID=1&vCode=abc&characterID=2", "keyID=1&vCode=***&characterID=2"},
        {"/account/Characters.xml.aspx?keyID=1&VCODE=abc",
         "/account/Characters.xml.aspx?keyID=1&VCODE=***"},
        {"vCode=a vCode=b", "vCode=*** vCode=***"},
        {"Data Source=x;PWD=se;cret;User=u", "Data Source=x;PWD=***;cret;User=u"},
        {"Password=p w", "Password=*** w"},
        {"ProxyPassword=abc", "ProxyPassword=***"},
        {"Password=;Host=h", "Password=;Host=h"},
        {"vCode=***&x", "vCode=***&x"},
        {"=x&VcOdE=abc", "=x&VcOdE=***"},
        {"pwd=a&PWD=b&x=vcode", "pwd=***&PWD=***&x=vcode"},
        {"Host=h;Password = p;Port=1", "Host=h;Password = p;Port=1"},
        {"a = b AND c = 'vCode'", "a = b AND c = 'vCode'"},
        {"no secrets here", "no secrets here"},
        {"", ""},
    };
    for (const auto& [text, masked] : cases) {
        EXPECT_EQ(MaskSecrets(QString::fromUtf8(text)), QString::fromUtf8(masked)) << text;
    }
    EXPECT_EQ(MaskLiteralSecret(QStringLiteral("a pw and pw"), QStringLiteral("pw")),
              QStringLiteral("a pw and pw"));  // too short to mask as a bare word
    EXPECT_EQ(MaskLiteralSecret(QStringLiteral("paid 1000000 ISK"), QStringLiteral("1000000")),
              QStringLiteral("paid 1000000 ISK"));  // a number reads as data
    EXPECT_EQ(MaskLiteralSecret(QStringLiteral("x s3cret y"), QStringLiteral("s3cret")),
              QStringLiteral("x *** y"));
}

// The OAuth forms: keys of a URL or form body, members of a JSON answer, the Authorization
// header. "code=" and "token=" count only as keys of their own; the PKCE challenge is public.
TEST(Secrets, MaskSecretsHidesOAuthTokensCodesAndCredentials) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8652/callback?code=Zk9x-1_a&state=s1",
         "http://127.0.0.1:8652/callback?code=***&state=s1"},
        {"grant_type=authorization_code&code=Zk9x&client_id=c1&code_verifier=dBjftJeZ4CVP",
         "grant_type=authorization_code&code=***&client_id=c1&code_verifier=***"},
        {"grant_type=refresh_token&REFRESH_TOKEN=rt%2B1&client_id=c1",
         "grant_type=refresh_token&REFRESH_TOKEN=***&client_id=c1"},
        {"token_type_hint=refresh_token&token=rt1&client_id=c1",
         "token_type_hint=refresh_token&token=***&client_id=c1"},
        {"token=rt1", "token=***"},
        {"GET /x?access_token=eyJ.a.b HTTP/1.1", "GET /x?access_token=*** HTTP/1.1"},
        {"client_id=c1&client_secret=s3", "client_id=c1&client_secret=***"},
        {"code_challenge=E9Melhoa&code_challenge_method=S256&errorcode=42&zipcode=1&mytoken=2",
         "code_challenge=E9Melhoa&code_challenge_method=S256&errorcode=42&zipcode=1&mytoken=2"},
        {R"({"access_token":"eyJhbGciOi.eyJzdWIi.sig","expires_in":1199,"token_type":"Bearer",)"
         R"("refresh_token":"Tm9wZQ=="})",
         R"({"access_token":"***","expires_in":1199,"token_type":"Bearer",)"
         R"("refresh_token":"***"})"},
        {R"({ "refresh_token" : "a\"b", "x": "refresh_token"})",
         R"({ "refresh_token" : "***", "x": "refresh_token"})"},
        {R"({"refresh_token": null, "error":"invalid_grant"})",
         R"({"refresh_token": null, "error":"invalid_grant"})"},
        {"Authorization: Bearer eyJhbGciOi.eyJzdWIi.sig\r\nAccept: application/json",
         "Authorization: Bearer ***\r\nAccept: application/json"},
        {"authorization:Basic YzE6czM=", "authorization:Basic ***"},
        {"at 12:00:01 the token_type was Bearer", "at 12:00:01 the token_type was Bearer"},
    };
    for (const auto& [text, masked] : cases) {
        EXPECT_EQ(MaskSecrets(QString::fromUtf8(text)), QString::fromUtf8(masked)) << text;
    }
    // The text is searched in blocks of characters: a key is found wherever it falls.
    for (int lead = 0; lead < 40; ++lead) {
        const QString padding(lead, u'x');
        EXPECT_EQ(MaskSecrets(padding + QStringLiteral("&access_token=a Authorization: Bearer b")),
                  padding + QStringLiteral("&access_token=*** Authorization: Bearer ***"))
            << lead;
    }
}

// A known secret is masked whole where it stands as a value, whatever it holds; a short or
// numeric one is masked only there, never where the same digits are data.
TEST_F(cAppLogFile, KnownSecretsAreMaskedWholeAndShortOnesOnlyWhereTheyStand) {
    RegisterSecret(QStringLiteral("a b&c;d"));  // a verification code as it was loaded
    log.AddSecret(QStringLiteral("1000"));      // a database password
    log.AddSecret(QStringLiteral("p;w 1"));     // a password in quotes in the connection
    log.AddSecret(QStringLiteral("Pr0xy!"));    // distinctive: masked wherever it appears
    struct Case {
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"keyID=1&vCode=a b&c;d&characterID=2", "keyID=1&vCode=***&characterID=2"},
        {"/corp/x.aspx?keyID=1&vCode=a b&c;d", "/corp/x.aspx?keyID=1&vCode=***"},
        {"keyID=1&vCode=a x&y", "keyID=1&vCode=*** x&y"},  // unknown: up to the delimiter
        {"Host=h;Password=1000;Port=5432", "Host=h;Password=***;Port=5432"},
        {"Host=h;Password=\"p;w 1\";Port=5432", "Host=h;Password=***;Port=5432"},
        {"Host=h;PWD=\"x;y\";Port=5432", "Host=h;PWD=***;Port=5432"},
        {"Processed wallet 1000, amount 1000.00", "Processed wallet 1000, amount 1000.00"},
        {"row p;w 1 kept", "row p;w 1 kept"},
        {"proxy login with Pr0xy! failed", "proxy login with *** failed"},
    };
    for (const Case& c : cases) {
        log.WriteLog(cAppLog::ApplicationError, QString::fromUtf8(c.text));
    }
    log.setTraceLevel(2);
    log.WriteTrace(QStringLiteral("cEVEAPICore:SetProxy->"), QStringLiteral("fox"),
                   QStringLiteral("1000"), std::int32_t{1000});
    const QString all = QString::fromUtf8(contents());
    for (const Case& c : cases) {
        EXPECT_TRUE(all.contains(QStringLiteral("-----\r\n") + QString::fromUtf8(c.written) +
                                 QStringLiteral("\r\n")))
            << c.text << "\n"
            << all.toStdString();
    }
    EXPECT_TRUE(all.contains(QStringLiteral(
        "cEVEAPICore:SetProxy->\r\nfox\r\nVarType: 8\r\n***\r\nVarType: 8\r\n1000\r\nVarType: 3")))
        << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("a b&c;d")));
    EXPECT_FALSE(all.contains(QStringLiteral("Pr0xy!")));
}

TEST(cAppLog, FailureTextJoinsTheParts) {
    EXPECT_EQ(cAppLog::FailureText(QStringLiteral("cApplication:Init->"), 6,
                                   QStringLiteral("cApplication"), QStringLiteral("Overflow")),
              QStringLiteral("cApplication:Init->6, cApplication, Overflow"));
}

}  // namespace
