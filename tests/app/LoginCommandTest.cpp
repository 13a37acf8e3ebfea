// "--Login", "--Logout" and "--Status" as a user runs them: the real program against the simulator
// in this process (whose event loop keeps running while the program waits), on a database made by
// the setup tool.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "DatabaseSetup.h"
#include "EveApiSim.h"
#include "SetupPlan.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "tests/support/EsiSimLogin.h"

#if defined(FOXFETCH_EXECUTABLE) && !defined(Q_OS_WIN)
namespace {

// The program prints this prefix followed by the login address. The address runs up to the next
// newline.
const QString kAddressLine = QStringLiteral("Open this address in a browser to log in: ");

// The fixture gives each test a temporary root, a listening simulator, and a data folder with a
// SQLite connection string pointing into that folder. The program runs as a child process whose
// XDG and HOME variables point into the root.
class LoginCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // The simulator must be listening before SimEsiSettings is built from it. The settings'
        // client ID and callback port are later written into the ini.
        ASSERT_TRUE(sim.listen()) << sim.errorString().toStdString();
        // The data folder lies under the XDG_DATA_HOME that start gives the program, which is
        // where the --CurrentUser configuration is found.
        data = root.filePath(QStringLiteral("data/Ledgerfox"));
        ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/LOGS")));
        connection =
            QStringLiteral("Provider=SQLite;Data Source=") + data + QStringLiteral("/Ledgerfox.db");
        settings = SimEsiSettings(sim, data);
    }

    // The database of the simulator's world; `ownTables` false leaves out Foxfetch's tables,
    // as in a database the desktop product made.
    void makeDatabase(bool ownTables) {
        SetupPlan plan;
        QString error;
        // The setup plan comes from the simulator's own world description. The database therefore
        // holds the characters the simulator serves, for example the twnav_tEVEChar row of
        // character 90000003 checked after logout.
        ASSERT_TRUE(SetupPlan::FromWorldDescription(sim.world().describe(), &plan, &error));
        DatabaseSetup setup;
        DatabaseSetup::Options options;
        options.connection = connection;
        options.schemaDir = QStringLiteral(FOXFETCH_SOURCE_DIR "/schema");
        // Run returns 0 on success. On failure, its report lines are printed with the assertion.
        ASSERT_EQ(setup.Run(options, plan), 0) << setup.Report().join(u'\n').toStdString();
        // Dropping these three tables leaves only the desktop product's tables. The second test
        // expects the program to notice this before doing any network work.
        if (!ownTables) {
            cDBConnection db;
            ASSERT_TRUE(db.Open(connection));
            for (const char* table :
                 {"foxfetch_tEsiToken", "foxfetch_tEsiCache", "foxfetch_tEsiRouteState"}) {
                ASSERT_TRUE(db.ExecuteNative(QStringLiteral("DROP TABLE %1").arg(table)));
            }
        }
        QFile ini(data + QStringLiteral("/Ledgerfox.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The four-string arg fills %1 to %4, with %3 (the simulator's base URL) used three times.
        // The integer callback port then fills the remaining %5.
        ini.write(QStringLiteral("[Database]\nConnection=%1\nDatabasePath=%2\n"
                                 "[EVEApi]\nEVEApiBaseURL=%3\n"
                                 "[ESI]\nClientID=%4\nBaseURL=%3\nSSOBaseURL=%3\n"
                                 "CallbackPort=%5\n")
                      .arg(connection, data, sim.baseUrl(), settings.clientID)
                      .arg(settings.callbackPort)
                      .toUtf8());
    }

    // Starts the program with the switches; its output is read as it comes.
    void start(const QStringList& switches) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("HOME"), root.path());
        program.setProcessEnvironment(environment);
        // --CurrentUser always comes first, so the program reads the per-user ini written by
        // makeDatabase.
        program.start(QStringLiteral(FOXFETCH_EXECUTABLE),
                      QStringList{QStringLiteral("--CurrentUser")} + switches);
    }

    // Runs the event loop (the simulator answers meanwhile) until `done` or the time is up.
    static bool runUntil(const std::function<bool()>& done, int ms = 60000) {
        // This polls done about every 20 ms by running a short nested event loop, so the
        // simulator's sockets and the QProcess pipes are served between checks. It returns done's
        // final value, so a condition met just at the deadline still counts.
        const QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired()) {
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return done();
    }

    // Waits up to the default 60 seconds for the child to exit.
    bool finished() {
        return runUntil([&] { return program.state() == QProcess::NotRunning; });
    }

    // Opens a fresh connection on each call, so it sees what the program wrote. The query must
    // name its count column N. The result is -1 when the database does not open or no row comes
    // back.
    qint64 countOf(const QString& sql) {
        cDBConnection db;
        if (!db.Open(connection)) {
            return -1;
        }
        cDBRecordset rs = db.OpenRecordset(sql);
        return rs.AtEnd() ? -1 : rs.GetInt64(QStringLiteral("N"));
    }

    QTemporaryDir root;
    QString data;
    QString connection;
    EveApiSim sim;
    EsiSettings settings;
    QProcess program;
};

TEST_F(LoginCommand, LoginStoresTheCharacterAndLogoutRemovesTheLogin) {
    makeDatabase(true);
    sim.setSsoCharacter(90000003);
    start({QStringLiteral("--Login")});
    QString out;
    // Output arrives in pieces, so it is accumulated. Waiting stops only once a newline follows
    // the prefix, meaning the address line is complete.
    ASSERT_TRUE(runUntil([&] {
        out += QString::fromLocal8Bit(program.readAllStandardOutput());
        const qsizetype line = out.indexOf(kAddressLine);
        return line >= 0 && out.indexOf(u'\n', line) > line;
    })) << out.toStdString();
    const qsizetype at = out.indexOf(kAddressLine) + kAddressLine.size();
    // The address is the text between the prefix and that newline, with blanks trimmed.
    const QString address = out.mid(at, out.indexOf(u'\n', at) - at).trimmed();
    QString error;
    // FollowAddress plays the browser's part and carries the sign-in through to the program's
    // callback, after which the program is expected to finish.
    ASSERT_TRUE(FollowAddress(address, &error)) << error.toStdString();
    ASSERT_TRUE(finished());
    out += QString::fromLocal8Bit(program.readAllStandardOutput());
    EXPECT_EQ(program.exitCode(), 0)
        << out.toStdString() << program.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Stored the EVE SSO login of ") +
                             sim.world().character(90000003)->name))
        << out.toStdString();
    EXPECT_EQ(countOf(QStringLiteral("SELECT COUNT(*) AS N FROM foxfetch_tEsiToken WHERE "
                                     "CharacterID = 90000003")),
              1);

    // Counting revoke requests before the logout lets the test show that the logout sends exactly
    // one.
    const int revocations = sim.requestCount(QStringLiteral("/v2/oauth/revoke"));
    start({QStringLiteral("--Logout=90000003")});
    ASSERT_TRUE(finished());
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_EQ(sim.requestCount(QStringLiteral("/v2/oauth/revoke")), revocations + 1);
    EXPECT_EQ(countOf(QStringLiteral("SELECT COUNT(*) AS N FROM foxfetch_tEsiToken")), 0);
    // The character's rows of the desktop product stay.
    EXPECT_EQ(countOf(QStringLiteral("SELECT COUNT(*) AS N FROM twnav_tEVEChar WHERE "
                                     "EVEcharID = 90000003")),
              1);
}

// With the tables dropped, each command must end with status 7 and print one line naming
// "foxfetch-setup --upgrade". It must not send a single request to the simulator.
TEST_F(LoginCommand, DatabaseWithoutTheTablesNamesTheCommandThatAddsThem) {
    makeDatabase(false);
    for (const char* command : {"--Login", "--Logout=90000003"}) {
        start({QString::fromLatin1(command)});
        ASSERT_TRUE(finished()) << command;
        EXPECT_EQ(program.exitCode(), 7) << command;
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        // One newline in standard error means the whole error is a single line.
        EXPECT_EQ(err.count(u'\n'), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("foxfetch-setup --upgrade"))) << err.toStdString();
        EXPECT_EQ(sim.requestCount(), 0) << command;
    }
}

// "--Status" beside the program: the table as JSON (empty before any cycle), and without the
// table the one line that names the upgrade.
TEST_F(LoginCommand, StatusPrintsTheFeedsOrNamesTheUpgradeWithoutTheirTable) {
    // A fresh database has no feed status rows, so the JSON output, with its whitespace
    // simplified, is "[ ]".
    makeDatabase(true);
    start({QStringLiteral("--Status"), QStringLiteral("--json")});
    ASSERT_TRUE(finished());
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(program.readAllStandardOutput()).simplified(),
              QStringLiteral("[ ]"));

    {
        // The block closes this connection before the program opens the database.
        cDBConnection db;
        ASSERT_TRUE(db.Open(connection));
        ASSERT_TRUE(db.ExecuteNative(QStringLiteral("DROP TABLE foxfetch_tFeedStatus")));
    }
    start({QStringLiteral("--Status")});
    ASSERT_TRUE(finished());
    EXPECT_EQ(program.exitCode(), 7);
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(err.count(u'\n'), 1) << err.toStdString();
    // This time the upgrade hint also names the database file, in single quotes, as the --database
    // argument.
    EXPECT_TRUE(err.contains(QStringLiteral("foxfetch-setup --upgrade --database '") + data +
                             QStringLiteral("/Ledgerfox.db'")))
        << err.toStdString();
    EXPECT_EQ(sim.requestCount(), 0);
}

}  // namespace
#endif
