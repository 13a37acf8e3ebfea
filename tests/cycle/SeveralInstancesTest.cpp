// Several programs on one database: three real "foxfetch --Headless --Once" runs, each with its
// own storage folder and a list of characters that overlaps the others', against the simulator
// in this process (whose event loop keeps turning while they run). They store what one run over
// every character stores, no row twice, and the XML cache holds one row per key.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <vector>

#include "DatabaseSetup.h"
#include "EveApiSim.h"
#include "SetupPlan.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "tests/support/TestDatabase.h"

#if defined(FOXFETCH_EXECUTABLE) && !defined(Q_OS_WIN)
namespace {

// The tables a cycle writes; `filled`: one run over the world stores rows in it.
struct DataTable {
    const char* name;
    bool filled;
};
const DataTable kDataTables[] = {
    {"twnav_tWalletJournal", true}, {"twnav_tWalletTransactions", true},
    {"twnav_tMarketOrders", true},  {"twnav_tAssets", true},
    {"twnav_tMarketAlert", false},  {"twnav_tRefType", false},
    {"twnav_tItemValue", false},    {"twnav_tCorpMemberList", false},
};

class SeveralInstances : public ::testing::TestWithParam<TestDatabase::Backend> {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        WorldConfig world;
        world.journalRowsPerWallet = 40;
        world.transactionRowsPerWallet = 15;
        world.ordersPerOwner = 6;
        world.assetsPerOwner = 4;
        world.assetDepth = 1;
        sim.setWorld(world);
        // Each answer takes a while, so the runs' steps overlap.
        sim.setLatencyMs(20);
        ASSERT_TRUE(sim.listen()) << sim.errorString().toStdString();
    }

    // A database of the simulator's world, by its connection string.
    QString makeDatabase(const QString& name) {
        QString connection;
        if (GetParam() == TestDatabase::Backend::PostgreSQL) {
            servers.push_back(std::make_unique<TestDatabase>(GetParam()));
            TestDatabase& server = *servers.back();
            if (!server.ok()) {
                ADD_FAILURE() << server.error().toStdString();
                return {};
            }
            server.connection().Close();
            connection = server.connectionString();
        } else {
            connection = QStringLiteral("Provider=SQLite;Data Source=") +
                         root.filePath(name + QStringLiteral(".db"));
        }
        SetupPlan plan;
        QString error;
        EXPECT_TRUE(SetupPlan::FromWorldDescription(sim.world().describe(), &plan, &error))
            << error.toStdString();
        plan.AddVirtualOfAll();
        DatabaseSetup setup;
        DatabaseSetup::Options options;
        options.connection = connection;
        options.schemaDir = QStringLiteral(FOXFETCH_SOURCE_DIR "/schema");
        options.force = GetParam() == TestDatabase::Backend::PostgreSQL;
        EXPECT_EQ(setup.Run(options, plan), 0) << setup.Report().join(u'\n').toStdString();
        return connection;
    }

    // The row ids of the real characters, by position.
    QList<int> characterRows(const QString& connection) {
        QList<int> rows;
        cDBConnection db;
        EXPECT_TRUE(db.Open(connection));
        cDBRecordset rs = db.OpenRecordset(
            QStringLiteral("SELECT ID FROM twnav_tEVEChar WHERE IsVirtual = 0 ORDER BY ID"));
        for (; !rs.AtEnd(); rs.MoveNext()) {
            rows << rs.GetInt32(QStringLiteral("ID"));
        }
        return rows;
    }

    // Starts one run with its own storage folder, configuration and lock folder.
    std::unique_ptr<QProcess> start(const QString& name, const QString& connection,
                                    const QString& updateChars) {
        const QString home = root.filePath(name);
        const QString data = home + QStringLiteral("/Ledgerfox");
        EXPECT_TRUE(QDir().mkpath(data + QStringLiteral("/LOGS")));
        QFile ini(data + QStringLiteral("/Ledgerfox.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Database]\nConnection=%1\nDatabasePath=%2\n"
                                 "[EVEApi]\nEVEApiBaseURL=%3\nECBaseURL=%3\nEMBaseURL=%3\n"
                                 "[Foxfetch]\nUpdateChars=%4\n")
                      .arg(connection, data, sim.baseUrl(), updateChars)
                      .toUtf8());
        ini.close();
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home);
        environment.insert(QStringLiteral("HOME"), home);
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::MergedChannels);
        program->start(QStringLiteral(FOXFETCH_EXECUTABLE),
                       {QStringLiteral("--CurrentUser"), QStringLiteral("--Headless"),
                        QStringLiteral("--Once")});
        return program;
    }

    // Runs the event loop (the simulator answers meanwhile) until every run ended; each must
    // end with status 0.
    void finish(const std::vector<std::unique_ptr<QProcess>>& runs) {
        const auto running = [&runs] {
            for (const auto& run : runs) {
                if (run->state() != QProcess::NotRunning) {
                    return true;
                }
            }
            return false;
        };
        const QDeadlineTimer deadline(300000);
        while (running() && !deadline.hasExpired()) {
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        for (const auto& run : runs) {
            if (run->state() != QProcess::NotRunning) {
                run->kill();
                run->waitForFinished();
                ADD_FAILURE() << "a run did not end";
            }
            const QString out = QString::fromLocal8Bit(run->readAll());
            EXPECT_EQ(run->exitStatus(), QProcess::NormalExit) << out.toStdString();
            EXPECT_EQ(run->exitCode(), 0) << out.toStdString();
        }
    }

    static qint64 number(const QString& connection, const QString& sql) {
        cDBConnection db;
        if (!db.Open(connection)) {
            return -1;
        }
        cDBRecordset rs = db.OpenRecordset(sql);
        return rs.AtEnd() ? -1 : rs.GetInt64(QStringLiteral("N"));
    }

    QTemporaryDir root;
    EveApiSim sim;
    std::vector<std::unique_ptr<TestDatabase>> servers;  // PostgreSQL: dropped at the end
};

TEST_P(SeveralInstances, StoreWhatOneRunStoresAndEachCacheKeyOnce) {
    if (GetParam() == TestDatabase::Backend::PostgreSQL &&
        qEnvironmentVariableIsEmpty("FOXFETCH_TEST_PG")) {
        GTEST_SKIP() << "PostgreSQL not configured: FOXFETCH_TEST_PG is not set";
    }
    // One run over every character, on a database of its own.
    const QString single = makeDatabase(QStringLiteral("single"));
    ASSERT_FALSE(single.isEmpty());
    const QList<int> rows = characterRows(single);
    ASSERT_EQ(rows.size(), 3);
    const auto entry = [&rows](int position) { return QStringLiteral("%1,3").arg(rows[position]); };
    const QString every = entry(0) + u'|' + entry(1) + u'|' + entry(2);
    {
        std::vector<std::unique_ptr<QProcess>> runs;
        runs.push_back(start(QStringLiteral("single"), single, every));
        finish(runs);
    }

    // Three runs at once, every character in at least two of them.
    const QString shared = makeDatabase(QStringLiteral("shared"));
    ASSERT_FALSE(shared.isEmpty());
    ASSERT_EQ(characterRows(shared), rows);
    {
        std::vector<std::unique_ptr<QProcess>> runs;
        runs.push_back(start(QStringLiteral("first"), shared, entry(0) + u'|' + entry(1)));
        runs.push_back(start(QStringLiteral("second"), shared, entry(1) + u'|' + entry(2)));
        runs.push_back(start(QStringLiteral("third"), shared, every));
        finish(runs);
    }

    for (const DataTable& table : kDataTables) {
        const QString sql =
            QStringLiteral("SELECT COUNT(*) AS N FROM ") + QString::fromLatin1(table.name);
        const qint64 expected = number(single, sql);
        EXPECT_GE(expected, table.filled ? 1 : 0) << table.name;
        EXPECT_EQ(number(shared, sql), expected) << table.name;
    }
    const QString keys =
        QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT URLHash) AS N FROM twnav_tXMLCache");
    EXPECT_EQ(number(shared, keys), 0);
    EXPECT_EQ(number(single, keys), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, SeveralInstances,
                         ::testing::Values(TestDatabase::Backend::SQLite,
                                           TestDatabase::Backend::PostgreSQL),
                         DatabaseTestName);

}  // namespace
#endif
