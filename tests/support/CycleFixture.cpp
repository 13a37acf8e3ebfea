/*
 * Fixture for full-cycle tests. SetUp installs a manual clock, builds the simulator's world from
 * it, turns the world's description into a setup plan, and has the setup tool create the database
 * from the schema directory. It then starts the application against the simulator and installs the
 * status sink, the UI pump, a fresh run state and cleared key failures before creating the task
 * timer. TearDown releases these again, the timer and the global character list first, and the
 * clock last. Helpers fill the global EVEChars, map character ids to row ids, and count rows.
 */
#include "tests/support/CycleFixture.h"

#include <QCoreApplication>

#include "DatabaseSetup.h"
#include "SetupPlan.h"
#include "accounts/cEVEChar.h"
#include "api/KeyFailures.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"

// Keeps the lines that start with the prefix, in the order they were recorded.
QStringList RecordingSink::matching(const QString& prefix) const {
    QStringList out;
    for (const QString& line : lines) {
        if (line.startsWith(prefix)) {
            out << line;
        }
    }
    return out;
}

// Runs Qt's pending events first, then the optional hook, so a test can act wherever the code
// under test pumps the UI.
void HookPump::processEvents() {
    QCoreApplication::processEvents();
    if (hook) {
        hook();
    }
}

// The world's time is the manual clock's time in UTC, so the simulator's data matches what the
// application reads from the clock.
WorldConfig CycleTest::worldConfig() const {
    WorldConfig world;
    world.now = clock->now().toUTC();
    world.journalRowsPerWallet = 30;
    world.transactionRowsPerWallet = 10;
    world.ordersPerOwner = 4;
    world.assetsPerOwner = 3;
    world.assetDepth = 1;
    return world;
}

void CycleTest::SetUp() {
    // The clock must be installed before setWorld, because worldConfig reads it.
    clock = std::make_unique<ManualClock>(QDateTime(QDate(2011, 4, 1), QTime(10, 0, 0)));
    Clock::install(clock.get());
    sim.setWorld(worldConfig());
    ASSERT_TRUE(sim.listen()) << sim.errorString().toStdString();

    SetupPlan plan;
    QString error;
    ASSERT_TRUE(SetupPlan::FromWorldDescription(sim.world().describe(), &plan, &error))
        << error.toStdString();
    plan.AddVirtualOfAll();
    DatabaseSetup setup;
    DatabaseSetup::Options options;
    // On PostgreSQL the test server supplies the database, and its connection is closed so the
    // forced setup can replace it. Otherwise a SQLite file in m_dir is used.
    if (backend() == TestDatabase::Backend::PostgreSQL) {
        m_server = std::make_unique<TestDatabase>(backend());
        if (!m_server->skipReason().isEmpty()) {
            GTEST_SKIP() << m_server->skipReason().toStdString();
        }
        ASSERT_TRUE(m_server->ok()) << m_server->error().toStdString();
        // The setup tool replaces the empty test database with its own.
        m_server->connection().Close();
        m_connection = m_server->connectionString();
        options.force = true;
    } else {
        m_connection = QStringLiteral("Provider=SQLite;Data Source=") + m_dir.filePath("cycle.db");
    }
    options.connection = m_connection;
    options.schemaDir = QStringLiteral(FOXFETCH_SOURCE_DIR "/schema");
    ASSERT_EQ(setup.Run(options, plan), 0) << setup.Report().join(u'\n').toStdString();

    startApplication();
    StatusSink::install(&sink);
    UiPump::install(&pump);
    // The run state and key failures are reset so nothing from an earlier test reaches this cycle.
    RunState = RunStateRecord{};
    KeyFailures::instance().reset();
    task = std::make_unique<cTaskTimer>();
}

void CycleTest::TearDown() {
    task.reset();
    // The global pointer is cleared before the list it points to is emptied.
    EVEChars = nullptr;
    chars.Clear();
    UiPump::install(nullptr);
    StatusSink::install(nullptr);
    RunState = RunStateRecord{};
    KeyFailures::instance().reset();
    m_app.reset();
    m_server.reset();
    Clock::install(nullptr);
}

// Any earlier application is dropped first. The caller's extra settings are kept, but the three
// base URLs always point at the simulator, and UpdateChars is always replaced.
void CycleTest::startApplication(const QMap<QString, QString>& extra) {
    m_app.reset();
    QMap<QString, QString> settings = extra;
    settings.insert(QStringLiteral("EVEApi/EVEApiBaseURL"), sim.baseUrl());
    settings.insert(QStringLiteral("EVEApi/ECBaseURL"), sim.baseUrl());
    settings.insert(QStringLiteral("EVEApi/EMBaseURL"), sim.baseUrl());
    // A list without the demo's characters: each test lists those it wants.
    settings.insert(QStringLiteral("Foxfetch/UpdateChars"), QStringLiteral("999999,0"));
    // Timeouts of 5 are added only when the caller gives no XMLReceiveTO; a caller that sets it
    // must also supply XMLConnectTO if it wants one.
    if (!settings.contains(QStringLiteral("EVEApi/XMLReceiveTO"))) {
        settings.insert(QStringLiteral("EVEApi/XMLConnectTO"), QStringLiteral("5"));
        settings.insert(QStringLiteral("EVEApi/XMLReceiveTO"), QStringLiteral("5"));
    }
    m_app = std::make_unique<DatabaseApplication>(m_connection, settings);
    ASSERT_EQ(m_app->initResult(), 0) << m_app->logText().toStdString();
}

// Positions are 1-based in ID order. Virtual characters and the positions in unlisted are skipped;
// each other character is added with the given flags.
void CycleTest::loadCharacters(int flags, const QList<int>& unlisted) {
    chars.Clear();
    ASSERT_TRUE(chars.GetEVEChars(QString(), QStringLiteral("ORDER BY ID")));
    EVEChars = &chars;
    for (int position = 1; position <= chars.Count(); ++position) {
        const cEVEChar* character = chars.Item(position);
        if (!character->IsVirtualChar() && !unlisted.contains(position)) {
            Application->AddUpdateChar(character->ID(), flags);
        }
    }
}

// Needs chars filled by loadCharacters; returns -1 when no loaded character has that EVE id.
int CycleTest::rowID(int characterID) {
    for (const auto& character : chars.Items()) {
        if (character->EVEcharID() == characterID) {
            return character->ID();
        }
    }
    return -1;
}

// Reads the global EVEChars, so loadCharacters must run first; position is 1-based.
QString CycleTest::charText(int position) const {
    const cEVEChar* c = EVEChars->Item(position);
    return c->EVECharName() + QStringLiteral(", ") + c->EVECorpName();
}

// An empty where adds no WHERE clause; -1 means the query returned no row.
qint64 CycleTest::count(const QString& table, const QString& where) {
    cDBRecordset rs = Application->DBCon()->OpenRecordset(
        QStringLiteral("SELECT COUNT(*) AS N FROM ") + table +
        (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where) + QStringLiteral(";"));
    return rs.AtEnd() ? -1 : rs.GetInt64(QStringLiteral("N"));
}
