/*
 * Prepares and removes what the ESI wallet suites share: a test database with the own tables, a
 * manual clock that the simulator's world follows, a listening simulator, and an application whose
 * settings point at it. The first character is then logged in through the simulator, and the token
 * store, the client and the feed's shared object are built in that order, each on top of the one
 * before. TearDown releases them in reverse order and removes the installed clock and status sink.
 * setWorld and advance rebuild the simulator's world from the clock, while count and execute run
 * SQL on the application's connection.
 */
#include "EsiTransactionFixture.h"

#include <QTimeZone>

#include "app/RunState.h"
#include "app/config/cApplication.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"
#include "tests/support/EsiSimLogin.h"
#include "tests/support/SimAccountOwners.h"

void EsiWalletTest::SetUp() {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    QString error;
    ASSERT_TRUE(database().AddOwnTables(&error)) << error.toStdString();
    QDateTime start = QDateTime::currentDateTime();
    // Milliseconds are dropped so world times are whole seconds: 12:34:56.789 becomes 12:34:56.
    start.setTime(QTime(start.time().hour(), start.time().minute(), start.time().second()));
    clock = std::make_unique<ManualClock>(start);
    Clock::install(clock.get());
    // The anchor is kept so that every later setWorld dates its rows back from the same start,
    // even after the clock has moved.
    m_anchor = start.toSecsSinceEpoch();
    // 40 journal rows and 30 transaction rows per wallet unless a test calls setWorld again.
    setWorld(40, 30);
    ASSERT_TRUE(sim.listen()) << sim.errorString().toStdString();
    StatusSink::install(&m_status);
    RunState.Request = RunStateRecord::Run;

    settings = SimEsiSettings(sim, m_folder.path());
    QMap<QString, QString> ini = EsiIniSettings(settings);
    ini.insert(QStringLiteral("EVEApi/EVEApiBaseURL"), sim.baseUrl());
    // Connect and receive timeouts of 5 for the simulator's EVE API.
    ini.insert(QStringLiteral("EVEApi/XMLConnectTO"), QStringLiteral("5"));
    ini.insert(QStringLiteral("EVEApi/XMLReceiveTO"), QStringLiteral("5"));
    m_app = std::make_unique<DatabaseApplication>(database().connectionString(), ini);
    ASSERT_EQ(m_app->initResult(), 0) << m_app->logText().toStdString();

    EsiLoginResult login;
    EsiLoginStore::Outcome outcome;
    ASSERT_TRUE(LogInThroughSim(settings, appDB(), &login, &outcome, &error))
        << error.toStdString();
    tokens = std::make_unique<EsiTokens>(appDB(), settings);
    client = std::make_unique<EsiClient>(settings, &appDB());
    // The lambda captures this and calls tokens, so tokens must outlive client; TearDown resets
    // client before tokens.
    client->setTokenProvider(
        [this](qint64 characterID, QString* why) { return tokens->AccessToken(characterID, why); });
    // Built on client, so it must be released before the client is.
    shared = std::make_unique<EsiFeedShared>(*client);

    // The key under the account's number, its characters' rows 7000000 above it.
    const int account = sim.world().accounts().first().number;
    FirstSimAccount(sim.world(), account, 7000000 + account, &m_key, &m_characters);
}

void EsiWalletTest::TearDown() {
    // Reverse order of creation: shared uses client and client uses tokens. RunState goes back to
    // Run for the next test.
    shared.reset();
    client.reset();
    tokens.reset();
    RunState.Request = RunStateRecord::Run;
    StatusSink::install(nullptr);
    m_app.reset();
    Clock::install(nullptr);
    DatabaseTest::TearDown();
}

void EsiWalletTest::setWorld(int journalRows, int transactionRows) {
    WorldConfig world;
    world.journalRowsPerWallet = journalRows;
    world.transactionRowsPerWallet = transactionRows;
    // now follows the clock while the anchor stays fixed at SetUp's time.
    world.now = clock->now().toUTC();
    world.anchor = QDateTime::fromSecsSinceEpoch(m_anchor, QTimeZone::utc());
    sim.setWorld(world);
}

void EsiWalletTest::advance(qint64 seconds) {
    clock->advanceSeconds(seconds);
    // Keeps the current world's configuration and changes only its time, so its rows stay as they
    // were.
    WorldConfig world = sim.world().config();
    world.now = clock->now().toUTC();
    sim.setWorld(world);
}

qint64 EsiWalletTest::count(const QString& table, const QString& where) {
    cDBRecordset rs = appDB().OpenRecordset(
        QStringLiteral("SELECT COUNT(*) AS N FROM ") + table +
        (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where) + QStringLiteral(";"));
    // -1 when the query returns no row.
    return rs.AtEnd() ? -1 : rs.GetInt64(QStringLiteral("N"));
}

void EsiWalletTest::execute(const QString& sql) {
    // A failing ASSERT here ends this helper only; the caller carries on, and the test is marked
    // as failed.
    ASSERT_TRUE(appDB().Execute(sql)) << ErrorText(appDB()).toStdString();
}
