/*
 * Implements the wallet test fixture. SetUp installs a manual clock and starts a simulated API
 * server with a generated world. It then installs a status sink, starts an application pointed at
 * the simulator, and takes the first simulated account's key and characters. The helpers count
 * rows, insert stations and types, and gather the bodies of requests sent to a path; ApiDocument
 * builds a response holding one named rowset. The clock, the status sink and RunState are global,
 * so TearDown puts each back.
 */
#include "WalletFixture.h"

#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"
#include "tests/support/SimAccountOwners.h"

// Request paths the simulator records; bodies() compares against them without regard to case.
const QString WalletTest::kJournalChar = QStringLiteral("/char/WalletJournal.xml.aspx");
const QString WalletTest::kJournalCorp = QStringLiteral("/corp/WalletJournal.xml.aspx");
const QString WalletTest::kTransactionsChar = QStringLiteral("/char/WalletTransactions.xml.aspx");
const QString WalletTest::kTransactionsCorp = QStringLiteral("/corp/WalletTransactions.xml.aspx");

void WalletTest::SetUp() {
    DatabaseTest::SetUp();
    // The base may skip the test or fail; in either case nothing below is set up.
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    QDateTime start = QDateTime::currentDateTime();
    // Cuts the start time to whole seconds, so 12:04:09.731 becomes 12:04:09.
    start.setTime(QTime(start.time().hour(), start.time().minute(), start.time().second()));
    clock = std::make_unique<ManualClock>(start);
    Clock::install(clock.get());
    // 40 journal rows and 30 transaction rows per wallet; setWorld reads the clock, so the clock
    // must be installed first.
    setWorld(40, 30);
    ASSERT_TRUE(sim.listen()) << sim.errorString().toStdString();
    StatusSink::install(&m_status);
    // The application needs the simulator's base URL, so it starts only after listen() has
    // succeeded.
    startApplication();
    RunState.Request = RunStateRecord::Run;

    // The key under the account's number, its characters' rows 7000000 above it.
    const int account = sim.world().accounts().first().number;
    FirstSimAccount(sim.world(), account, 7000000 + account, &m_key, &m_characters);
}

void WalletTest::TearDown() {
    // Back to Run, so a test that requested a pause or an exit leaves nothing behind for the next
    // test.
    RunState.Request = RunStateRecord::Run;
    StatusSink::install(nullptr);
    // The application goes before the clock is uninstalled and before the base fixture's database
    // teardown.
    m_app.reset();
    Clock::install(nullptr);
    DatabaseTest::TearDown();
}

void WalletTest::setWorld(int journalRows, int transactionRows) {
    WorldConfig world;
    world.journalRowsPerWallet = journalRows;
    world.transactionRowsPerWallet = transactionRows;
    world.now = clock->now().toUTC();
    sim.setWorld(world);
}

void WalletTest::startApplication(const QMap<QString, QString>& extra) {
    m_app.reset();
    QMap<QString, QString> settings = extra;
    // The simulator's URL and 5-second connect and receive timeouts replace any of the same keys
    // given in extra.
    settings.insert(QStringLiteral("EVEApi/EVEApiBaseURL"), sim.baseUrl());
    settings.insert(QStringLiteral("EVEApi/XMLConnectTO"), QStringLiteral("5"));
    settings.insert(QStringLiteral("EVEApi/XMLReceiveTO"), QStringLiteral("5"));
    m_app = std::make_unique<DatabaseApplication>(database().connectionString(), settings);
    ASSERT_EQ(m_app->initResult(), 0) << m_app->logText().toStdString();
}

qint64 WalletTest::count(const QString& table, const QString& where) {
    // Builds 'SELECT COUNT(*) AS N FROM table', adds ' WHERE ' and the condition when it is given,
    // and ends with ';'. The parts are pasted in as given. Returns -1 when no row comes back.
    cDBRecordset rs = appDB().OpenRecordset(
        QStringLiteral("SELECT COUNT(*) AS N FROM ") + table +
        (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where) + QStringLiteral(";"));
    return rs.AtEnd() ? -1 : rs.GetInt64(QStringLiteral("N"));
}

void WalletTest::addStation(int stationID, int solarSystemID, int regionID) {
    // %1 appears twice, so each station's name is 'Station ' followed by its id; a failed insert
    // stops the calling test here.
    ASSERT_TRUE(appDB().Execute(
        QStringLiteral("INSERT INTO staStations (stationID, solarSystemID, regionID, stationName) "
                       "VALUES (%1, %2, %3, 'Station %1');")
            .arg(stationID)
            .arg(solarSystemID)
            .arg(regionID)))
        << ErrorText(appDB()).toStdString();
}

void WalletTest::addType(int typeID, int groupID, int marketGroupID) {
    ASSERT_TRUE(appDB().Execute(
        QStringLiteral("INSERT INTO invTypes (typeID, groupID, marketGroupID, typeName) VALUES "
                       "(%1, %2, %3, 'Type %1');")
            .arg(typeID)
            .arg(groupID)
            .arg(marketGroupID)))
        << ErrorText(appDB()).toStdString();
}

// Collects the body of each recorded request whose path matches, ignoring case, in request order;
// the list is empty if none match.
QStringList WalletTest::bodies(const QString& path) const {
    QStringList out;
    for (const RecordedRequest& request : sim.requests()) {
        if (request.path.compare(path, Qt::CaseInsensitive) == 0) {
            out << QString::fromUtf8(request.body);
        }
    }
    return out;
}

// Wraps the rows in an API document under the named rowset, stamped with the current UTC time and
// a cache time 1800 seconds later. Each row goes on its own line, indented six spaces; with no
// rows the rowset is left empty.
QByteArray ApiDocument(const QString& rowset, const QStringList& rows) {
    const QString now = QDateTime::currentDateTimeUtc().toString(u"yyyy-MM-dd HH:mm:ss"_qs);
    const QString until =
        QDateTime::currentDateTimeUtc().addSecs(1800).toString(u"yyyy-MM-dd HH:mm:ss"_qs);
    return QStringLiteral(
               "<?xml version='1.0' encoding='UTF-8'?>\n<eveapi version=\"2\">\n"
               "  <currentTime>%1</currentTime>\n  <result>\n    <rowset name=\"%2\">\n%3"
               "    </rowset>\n  </result>\n  <cachedUntil>%4</cachedUntil>\n</eveapi>\n")
        .arg(now, rowset,
             rows.isEmpty() ? QString() : u"      "_qs + rows.join(u"\n      "_qs) + u"\n"_qs,
             until)
        .toUtf8();
}
