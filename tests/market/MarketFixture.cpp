/*
 * Sets up the market suites: a manual clock at a fixed instant, a simulator world dated from it, a
 * listening simulator, an application pointed at the simulator, and the first account's key and
 * characters. Tests can restart the application with more settings. Helpers run SQL, read counts
 * and single values, add station and type rows, and build EVE API XML documents whose times come
 * from the clock.
 */
#include "MarketFixture.h"

#include <QTimeZone>

#include "app/RunState.h"
#include "app/db/cDBRecordset.h"
#include "tests/support/SimAccountOwners.h"

void MarketTest::SetUp() {
    DatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    // A fixed instant makes apiTime and document give the same text on every run.
    clock = std::make_unique<ManualClock>(QDateTime(QDate(2011, 4, 1), QTime(12, 0, 0)));
    Clock::install(clock.get());
    WorldConfig world;
    world.now = clock->now().toUTC();
    sim.setWorld(world);
    ASSERT_TRUE(sim.listen()) << sim.errorString().toStdString();
    startApplication();
    RunState.Request = RunStateRecord::Run;

    // Unlike the ESI fixture, this one logs nobody in; it only takes the account's key and
    // characters from the world.
    FirstSimAccount(sim.world(), 7, 7, &m_key, &m_characters);
}

void MarketTest::TearDown() {
    // RunState goes back to Run for the next test before the application and the clock go.
    RunState.Request = RunStateRecord::Run;
    m_app.reset();
    Clock::install(nullptr);
    DatabaseTest::TearDown();
}

void MarketTest::startApplication(const QMap<QString, QString>& extra) {
    // The old application is destroyed before the new one is made, so only one exists at a time.
    m_app.reset();
    QMap<QString, QString> settings = extra;
    // insert replaces keys, so the simulator's URL and timeouts win over the same keys in extra.
    settings.insert(QStringLiteral("EVEApi/EVEApiBaseURL"), sim.baseUrl());
    settings.insert(QStringLiteral("EVEApi/XMLConnectTO"), QStringLiteral("5"));
    settings.insert(QStringLiteral("EVEApi/XMLReceiveTO"), QStringLiteral("5"));
    m_app = std::make_unique<DatabaseApplication>(database().connectionString(), settings);
    ASSERT_EQ(m_app->initResult(), 0) << m_app->logText().toStdString();
}

void MarketTest::exec(const QString& sql) {
    ASSERT_TRUE(appDB().Execute(sql)) << ErrorText(appDB()).toStdString();
}

qint64 MarketTest::count(const QString& table, const QString& where) {
    cDBRecordset rs = appDB().OpenRecordset(
        QStringLiteral("SELECT COUNT(*) AS N FROM ") + table +
        (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where) + QStringLiteral(";"));
    return rs.AtEnd() ? -1 : rs.GetInt64(QStringLiteral("N"));
}

QString MarketTest::value(const QString& sql, const QString& ifNone) {
    cDBRecordset rs = appDB().OpenRecordset(sql);
    if (rs.AtEnd()) {
        return ifNone;
    }
    // Only the first column of the first row is read; a date-time is formatted like the API's
    // times, and any other value uses QVariant's text.
    const QVariant v = rs.Value(rs.FieldName(0));
    if (v.metaType().id() == QMetaType::QDateTime) {
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return v.toString();
}

void MarketTest::addStation(int stationID, int solarSystemID, int regionID) {
    exec(QStringLiteral("INSERT INTO staStations (stationID, solarSystemID, regionID, stationName) "
                        "VALUES (%1, %2, %3, 'Station %1');")
             .arg(stationID)
             .arg(solarSystemID)
             .arg(regionID));
}

void MarketTest::addType(int typeID, int groupID, int marketGroupID) {
    exec(QStringLiteral("INSERT INTO invTypes (typeID, groupID, marketGroupID, typeName, "
                        "description) VALUES (%1, %2, %3, 'Type %1', 'About %1');")
             .arg(typeID)
             .arg(groupID)
             .arg(marketGroupID));
}

QString MarketTest::apiTime(int days) const {
    // days counts from the clock's UTC time and may be negative; apiTime(-1) gives the same time
    // one day earlier.
    return clock->now().toUTC().addDays(days).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QByteArray MarketTest::document(const QString& rowset, const QStringList& rows) const {
    // currentTime is the clock's time and cachedUntil one hour after it.
    const QString now = clock->now().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString until =
        clock->now().toUTC().addSecs(3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The four-string arg fills %1 to %4 in one pass, so a % in the joined rows is not substituted
    // again.
    return QStringLiteral(
               "<?xml version='1.0' encoding='UTF-8'?>\n<eveapi version=\"2\">\n"
               "  <currentTime>%1</currentTime>\n  <result>\n    <rowset name=\"%2\">\n%3"
               "    </rowset>\n  </result>\n  <cachedUntil>%4</cachedUntil>\n</eveapi>\n")
        .arg(now, rowset, rows.join(QLatin1Char('\n')), until)
        .toUtf8();
}
