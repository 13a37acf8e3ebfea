#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"
#include "cycle/cDownloadCycle.h"
#include "tests/support/CycleFixture.h"

namespace {

bool native(const QString& statement) {
    QSqlQuery q(QSqlDatabase::database(Application->DBCon()->ConnectionName(), false));
    return q.exec(statement);
}

// Records of failures in the log: database errors and application errors.
int errorRecords(const QString& log) {
    return static_cast<int>(log.count(QStringLiteral("EventID  : 105")) +
                            log.count(QStringLiteral("EventID  : 1001")));
}

const QString kRefused = QStringLiteral("The database refuses writes (");

// "n failed, first: <step>" for a failure message.
std::string failedSummary(const CycleOutcome& outcome) {
    return std::to_string(outcome.failedSteps.size()) + " failed, first: " +
           (outcome.failedSteps.isEmpty() ? std::string()
                                          : outcome.failedSteps[0].step.toStdString());
}

}  // namespace

// A database that refuses the cycle's writes ends the cycle's writing at the first refused
// write: one line in the log and the status line, nothing stored after it, the remaining steps
// skipped, and the cycle ends as failed (not paused). The next cycle tries again.
TEST_F(CycleTest, ADatabaseThatRefusesWritesEndsTheCyclesWritingWithOneLine) {
    struct Case {
        const char* name;
        const char* refuse;
        const char* restore;  // empty: the database stays as it is
    };
    const Case cases[] = {
        {"read-only", "PRAGMA query_only = 1", "PRAGMA query_only = 0"},
        {"no such table", "DROP TABLE twnav_tWalletJournal", ""},
    };
    loadCharacters(3);
    for (const Case& c : cases) {
        sink.clear();
        const int recordsBefore = errorRecords(logText());
        const int linesBefore = static_cast<int>(logText().count(kRefused));
        ASSERT_TRUE(native(QString::fromLatin1(c.refuse))) << c.name;
        clock->advanceSeconds(3600 * 3);
        task->Tick();

        const CycleOutcome& outcome = task->Cycle().Outcome();
        EXPECT_TRUE(outcome.databaseFailure.startsWith(kRefused))
            << c.name << ": " << outcome.databaseFailure.toStdString();
        EXPECT_FALSE(outcome.failedSteps.isEmpty()) << c.name;
        const QString log = logText();
        EXPECT_EQ(log.count(kRefused) - linesBefore, 1) << c.name;
        EXPECT_LE(errorRecords(log) - recordsBefore, 8) << c.name;
        EXPECT_EQ(sink.matching("status: " + kRefused).size(), 1) << c.name;
        EXPECT_EQ(count("twnav_tAssets"), 0) << c.name;
        // The steps after the refusal did not run; the cycle ended without pausing.
        EXPECT_TRUE(sink.matching("history: " + charText(3)).isEmpty()) << c.name;
        EXPECT_TRUE(sink.matching("history: All characters").isEmpty()) << c.name;
        EXPECT_FALSE(sink.lines.contains("status: XML cache cleared.")) << c.name;
        EXPECT_TRUE(sink.matching("controls: paused").isEmpty()) << c.name;
        EXPECT_EQ(RunState.Request, RunStateRecord::Run) << c.name;
        EXPECT_FALSE(RunState.DatabaseStop) << c.name;

        if (*c.restore != '\0') {
            ASSERT_TRUE(native(QString::fromLatin1(c.restore))) << c.name;
            clock->advanceSeconds(3600 * 3);
            task->Tick();
            EXPECT_FALSE(task->Cycle().Outcome().Failed())
                << c.name << ": " << task->Cycle().Outcome().databaseFailure.toStdString();
            EXPECT_GT(count("twnav_tAssets"), 0) << c.name;
            ASSERT_TRUE(Application->DBCon()->Execute("DELETE * FROM twnav_tAssets")) << c.name;
        }
    }
}

// The record names every step whose documents did not arrive, in the order they ran; a healthy
// cycle records none.
TEST_F(CycleTest, TheOutcomeNamesEveryStepThatFailed) {
    loadCharacters(3);
    task->Tick();
    EXPECT_FALSE(task->Cycle().Outcome().Failed()) << failedSummary(task->Cycle().Outcome());

    sim.setFault("/corp/WalletJournal.xml.aspx", Fault::Html(503));
    sim.setFault("/eve/RefTypes.xml.aspx", Fault::Html(503));
    sim.setFault("/char/AccountBalance.xml.aspx", Fault::Html(503));
    clock->advanceSeconds(3600 * 3);
    // Fresh copies of the documents: none is served from the cache.
    ASSERT_TRUE(Application->DBCon()->Execute("DELETE * FROM twnav_tXMLCache"));
    task->Tick();
    QStringList failed;
    for (const CycleOutcome::Step& step : task->Cycle().Outcome().failedSteps) {
        failed << step.character + " - " + step.step;
    }
    QStringList expected;
    for (int position = 1; position <= 3; ++position) {
        expected << charText(position) + " - Wallet balance - Personal"
                 << charText(position) + " - Wallet journal - Corporation";
    }
    expected << "All characters - EVE API descriptions";
    EXPECT_EQ(failed, expected);
    EXPECT_TRUE(task->Cycle().Outcome().databaseFailure.isEmpty());

    // Accounts without a corporation key pair skip the corporation documents: no failure.
    sim.clearFaults();
    ASSERT_TRUE(Application->DBCon()->Execute("UPDATE twnav_tEVEAPIKeys SET KeyIDCorp = -1"));
    clock->advanceSeconds(3600 * 3);
    ASSERT_TRUE(Application->DBCon()->Execute("DELETE * FROM twnav_tXMLCache"));
    task->Tick();
    EXPECT_FALSE(task->Cycle().Outcome().Failed()) << failedSummary(task->Cycle().Outcome());
}

// PostgreSQL: the cycle's connection is lost, during a step or while idle.
class LostConnectionTest : public CycleTest {
protected:
    TestDatabase::Backend backend() const override { return TestDatabase::Backend::PostgreSQL; }

    // Ends every other session of the cycle's database, from a connection of its own; with
    // `refuseNew` no new session may start either until allowAgain().
    void terminateSessions(bool refuseNew = false) {
        if (!m_admin) {
            // On the server's own database: the cycle's may refuse new sessions.
            m_admin = std::make_unique<cDBConnection>();
            ASSERT_TRUE(m_admin->Open(qEnvironmentVariable("FOXFETCH_TEST_PG")))
                << ErrorText(*m_admin).toStdString();
        }
        if (refuseNew) {
            ASSERT_TRUE(m_admin->ExecuteNative(
                QStringLiteral("ALTER DATABASE %1 WITH ALLOW_CONNECTIONS false").arg(database())))
                << ErrorText(*m_admin).toStdString();
        }
        ASSERT_TRUE(m_admin->ExecuteNative(
            QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname "
                           "= '%1'")
                .arg(database())))
            << ErrorText(*m_admin).toStdString();
    }
    void allowAgain() {
        ASSERT_TRUE(m_admin->ExecuteNative(
            QStringLiteral("ALTER DATABASE %1 WITH ALLOW_CONNECTIONS true").arg(database())))
            << ErrorText(*m_admin).toStdString();
    }
    QString connectionString() const { return Application->DBCon()->ConnectionString(); }
    QString database() const {
        static const QRegularExpression key(QStringLiteral("(?i)(?:^|;)\\s*database\\s*=([^;]*)"));
        return key.match(connectionString()).captured(1).trimmed();
    }
    void TearDown() override {
        m_admin.reset();
        CycleTest::TearDown();
    }

private:
    std::unique_ptr<cDBConnection> m_admin;
};

// A session ended during the second character's journal: that step fails with one line, the
// connection is opened again before the next step, and the cycle stores the rest.
TEST_F(LostConnectionTest, ALostConnectionFailsTheStepAndIsOpenedBeforeTheNext) {
    loadCharacters(3);
    const QString second = charText(2);
    bool ended = false;
    pump.hook = [&] {
        if (!ended && sink.step == "Wallet journal - Personal" && sink.stepChar == second) {
            ended = true;
            terminateSessions();
        }
    };
    const int recordsBefore = errorRecords(logText());
    task->Tick();
    pump.hook = nullptr;
    ASSERT_TRUE(ended);

    const CycleOutcome& outcome = task->Cycle().Outcome();
    EXPECT_TRUE(outcome.databaseFailure.isEmpty()) << outcome.databaseFailure.toStdString();
    ASSERT_FALSE(outcome.failedSteps.isEmpty());
    EXPECT_EQ(outcome.failedSteps[0].character, second);
    EXPECT_EQ(outcome.failedSteps[0].step, "Wallet journal - Personal");
    const QString log = logText();
    EXPECT_EQ(log.count("The connection to the database was lost ("), 1);
    EXPECT_EQ(log.count("Connected to the database again."), 1);
    EXPECT_LE(errorRecords(log) - recordsBefore, 8);
    EXPECT_GT(count("twnav_tAssets",
                    QStringLiteral("CharacterID = %1").arg(EVEChars->Item(3)->EVEcharID())),
              0);
    EXPECT_TRUE(sink.lines.contains("status: XML cache cleared."));
}

// A server that dropped the session while the program was idle costs nothing: the next cycle
// opens the connection again before its first step. One that cannot be reached after the tries
// ends the cycle as failed, and a later cycle goes on once it can.
TEST_F(LostConnectionTest, ASessionLostWhileIdleIsOpenedAtTheNextCycleOrTheCycleFails) {
    loadCharacters(1);
    for (int flag = 0; flag <= 6; ++flag) {
        Application->setUpdateFlag(flag, 0);
    }
    task->Tick();
    ASSERT_FALSE(task->Cycle().Outcome().Failed());

    terminateSessions();
    clock->advanceSeconds(3600);
    task->Tick();
    EXPECT_FALSE(task->Cycle().Outcome().Failed())
        << task->Cycle().Outcome().databaseFailure.toStdString();
    EXPECT_TRUE(sink.lines.contains("status: XML cache cleared."));

    terminateSessions(true);
    sink.clear();
    clock->advanceSeconds(3600);
    task->Tick();
    const CycleOutcome& outcome = task->Cycle().Outcome();
    EXPECT_TRUE(outcome.databaseFailure.startsWith("The database cannot be reached (3 tries: "))
        << outcome.databaseFailure.toStdString();
    EXPECT_TRUE(sink.matching("wallet: ").isEmpty());
    EXPECT_FALSE(sink.lines.contains("status: XML cache cleared."));
    EXPECT_EQ(RunState.Activity, RunStateRecord::Idle);

    allowAgain();
    clock->advanceSeconds(3600);
    task->Tick();
    EXPECT_FALSE(task->Cycle().Outcome().Failed())
        << task->Cycle().Outcome().databaseFailure.toStdString();
}
