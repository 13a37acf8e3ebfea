// Reference types and conquerable stations, downloaded from eveapi-sim into a real database:
// renamed and nameless types, the fixed outpost values of an insert and of an update, regions
// through the solar system, a stop in the middle of a walk, and documents that store nothing.
#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>
#include <memory>

#include "EveApiSim.h"
#include "app/StatusSink.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"
#include "refdata/cEVEOutposts.h"
#include "refdata/cEVERefTypes.h"
#include "tests/support/DatabaseApplication.h"
#include "tests/support/StopAtStatusLine.h"
#include "tests/support/TestDatabase.h"

namespace {

// A fixture that starts the API simulator, builds the application with its EVEApiBaseURL pointed
// at it, and seeds three solar systems in regions 10000060, 10000061 and 10000062 so that stations
// can be given a region. Each test drives cEVERefTypes or cEVEOutposts in one of two ways: through
// the download call, which fetches from the simulator, or by passing ParseXML a document built by
// apiDocument. It then reads the stored rows back with the count, refTypeName and station helpers.
// The StopAtStatusLine sink records status lines, and a test sets its stopAt to end a walk at that
// line. RunState is set back to Run on both sides of each test.
const char* const kRefTypesPath = "/eve/RefTypes.xml.aspx";
const char* const kOutpostsPath = "/eve/ConquerableStationList.xml.aspx";

// Wraps the given row elements in one rowset inside an eveapi result, with fixed currentTime and
// cachedUntil values, so ParseXML sees a downloaded document's shape; an empty rows argument gives
// a rowset with no rows.
QByteArray apiDocument(const QByteArray& rows) {
    return "<?xml version='1.0' encoding='UTF-8'?><eveapi version=\"2\">"
           "<currentTime>2011-05-01 12:00:00</currentTime><result>"
           "<rowset name=\"rows\" key=\"id\" columns=\"\">" +
           rows + "</rowset></result><cachedUntil>2011-05-01 13:00:00</cachedUntil></eveapi>";
}

class ReferenceDownloads : public DatabaseTest {
protected:
    // Stops early when the base fixture skipped or failed. Otherwise the simulator must be
    // listening before the application is built, because its base URL goes into the settings.
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(sim.listen());
        app = std::make_unique<DatabaseApplication>(
            database().connectionString(),
            QMap<QString, QString>{{u"EVEApi/EVEApiBaseURL"_qs, sim.baseUrl()}});
        ASSERT_EQ(app->initResult(), 0) << app->logText().toStdString();
        // The three systems lie in three different regions: the outpost test expects a station in
        // 6VDT-H to get 10000060 and, once moved to F-88PJ, 10000061.
        for (const char* sql : {
                 "INSERT INTO mapSolarSystems (regionID, solarSystemID, solarSystemName) "
                 "VALUES (10000060, 30004759, '6VDT-H')",
                 "INSERT INTO mapSolarSystems (regionID, solarSystemID, solarSystemName) "
                 "VALUES (10000061, 30004812, 'F-88PJ')",
                 "INSERT INTO mapSolarSystems (regionID, solarSystemID, solarSystemName) "
                 "VALUES (10000062, 30001198, 'RQH-MY')",
             }) {
            ASSERT_TRUE(db().Execute(QString::fromLatin1(sql))) << ErrorText(db()).toStdString();
        }
        // A stop leaves the run request changed, as the stop test shows by resetting it between
        // walks, so each test starts from Run.
        RunState.Request = RunStateRecord::Run;
        StatusSink::install(&status);
    }
    // The sink is uninstalled while the fixture member it points to still exists, and the
    // application is dropped before the base fixture tears down the database.
    void TearDown() override {
        StatusSink::install(nullptr);
        RunState.Request = RunStateRecord::Run;
        app.reset();
        DatabaseTest::TearDown();
    }

    // Returns column n of the first row, or -1 when the query yields no row, so a missing result
    // differs from a count of 0.
    std::int64_t count(const QString& sql) {
        cDBRecordset rs = db().OpenRecordset(sql);
        const std::int64_t n = rs.AtEnd() ? -1 : rs.GetInt64(u"n"_qs, 0);
        rs.Close();
        return n;
    }
    QString refTypeName(int id) {
        cDBRecordset rs = db().OpenRecordset(
            u"SELECT refTypeName FROM twnav_tRefType WHERE refTypeID = %1"_qs.arg(id));
        const QString name = rs.AtEnd() ? u"<none>"_qs : rs.GetText(u"refTypeName"_qs, QString());
        rs.Close();
        return name;
    }
    // The staStations columns the outpost tests check; all stay at their defaults when the station
    // is missing.
    struct Station {
        std::int32_t regionID = 0;
        double take = 0;
        QString name;
        std::int32_t corporationID = 0;
        std::int32_t security = 0;
    };
    // A missing station gives regionID 0, which differs from the -1 stored for a solar system the
    // static data lacks.
    Station station(int id) {
        cDBRecordset rs = db().OpenRecordset(
            u"SELECT regionID, reprocessingStationsTake, stationName, corporationID, security "
            "FROM staStations WHERE stationID = %1"_qs.arg(id));
        Station s;
        if (!rs.AtEnd()) {
            s.regionID = rs.GetInt32(u"regionID"_qs, 0);
            s.take = rs.GetDouble(u"reprocessingStationsTake"_qs, 0);
            s.name = rs.GetText(u"stationName"_qs, QString());
            s.corporationID = rs.GetInt32(u"corporationID"_qs, 0);
            s.security = rs.GetInt32(u"security"_qs, 0);
        }
        rs.Close();
        return s;
    }

    EveApiSim sim;
    StopAtStatusLine status;
    std::unique_ptr<DatabaseApplication> app;
};

// The first download must store more than 40 types, including id 2, with exactly one request
// reaching the simulator.
TEST_P(ReferenceDownloads, RefTypesInsertNewNumbersAndRenameKnownOnes) {
    cEVERefTypes refTypes;
    EXPECT_EQ(refTypes.GetRefTypesXML(), 0);
    const std::int64_t stored = count(u"SELECT COUNT(*) AS n FROM twnav_tRefType"_qs);
    EXPECT_GT(stored, 40);
    EXPECT_EQ(refTypeName(2), u"Market Transaction"_qs);
    EXPECT_EQ(sim.requestCount(QString::fromLatin1(kRefTypesPath)), 1);

    // The same step again within the cached-until time: served from the cache, stored again
    // as updates only.
    EXPECT_EQ(refTypes.GetRefTypesXML(), 0);
    EXPECT_EQ(sim.requestCount(QString::fromLatin1(kRefTypesPath)), 1);
    EXPECT_EQ(count(u"SELECT COUNT(*) AS n FROM twnav_tRefType"_qs), stored);

    // A renamed type keeps its one row; a type without a number is stored under 0; the result
    // is the number of the last type.
    const QString doc = QString::fromUtf8(
        apiDocument("<row refTypeID=\"2\" refTypeName=\"Market Deal\" />"
                    "<row refTypeName=\"Nameless &amp; numberless\" />"
                    "<row refTypeID=\"4000\" refTypeName=\"O'Brien's &lt;new&gt; type\" />"));
    // ParseXML returns the id of the last row walked: here 4000, after three rows, as the last
    // status line counts.
    EXPECT_EQ(refTypes.ParseXML(doc), 4000);
    EXPECT_EQ(refTypeName(2), u"Market Deal"_qs);
    EXPECT_EQ(count(u"SELECT COUNT(*) AS n FROM twnav_tRefType WHERE refTypeID = 2"_qs), 1);
    EXPECT_EQ(refTypeName(0), u"Nameless & numberless"_qs);
    // The entities must come back decoded and both apostrophes intact in the stored name.
    EXPECT_EQ(refTypeName(4000), u"O'Brien's <new> type"_qs);
    EXPECT_EQ(status.lines.last(), u"Processed ref type #3"_qs);
}

TEST_P(ReferenceDownloads, OutpostsGetTheFixedValuesOfInsertThenUpdate) {
    cEVEOutposts outposts;
    // The simulator's station list gives four stations; 61000042 is in 6VDT-H, so its region comes
    // from the seeded row.
    EXPECT_EQ(outposts.GetOutpostsXML(), 0);
    EXPECT_EQ(count(u"SELECT COUNT(*) AS n FROM staStations"_qs), 4);

    const Station inserted = station(61000042);
    EXPECT_EQ(inserted.name, u"6VDT-H VII - Quiet Ledger Haven"_qs);
    EXPECT_EQ(inserted.regionID, 10000060);
    // An inserted station gets take 0.005 and security 500; the update below gives take 0.05
    // instead.
    EXPECT_DOUBLE_EQ(inserted.take, 0.005);
    EXPECT_EQ(inserted.security, 500);
    // The embedded double quotes must survive being stored.
    EXPECT_EQ(station(61000318).name, u"RQH-MY II - Freeport \"Tallow\""_qs);
    // A solar system the static data does not know gives the region -1.
    EXPECT_EQ(station(61000555).regionID, -1);

    // The next run updates every station, with the update's value.
    EXPECT_EQ(outposts.ParseXML(QString::fromUtf8(apiDocument(
                  "<row stationID=\"61000042\" stationName=\"Renamed Haven\" "
                  "stationTypeID=\"21644\" solarSystemID=\"30004812\" corporationID=\"98000002\" "
                  "corporationName=\"Other Corp\" />"))),
              1);
    // The update moves 61000042 to F-88PJ, so its region becomes 10000061 and its take 0.05;
    // 61000107, absent from this document, keeps the insert's 0.005, and no row is added.
    const Station updated = station(61000042);
    EXPECT_EQ(updated.name, u"Renamed Haven"_qs);
    EXPECT_EQ(updated.regionID, 10000061);
    EXPECT_EQ(updated.corporationID, 98000002);
    EXPECT_DOUBLE_EQ(updated.take, 0.05);
    EXPECT_DOUBLE_EQ(station(61000107).take, 0.005);
    EXPECT_EQ(count(u"SELECT COUNT(*) AS n FROM staStations"_qs), 4);
}

// With stopAt on the second row's line, the walk stores that row and ends before the third, so the
// result is 2 and two rows exist.
TEST_P(ReferenceDownloads, AStopEndsTheWalkAfterTheCurrentRow) {
    const QByteArray typeRows =
        "<row refTypeID=\"1\" refTypeName=\"a\" />"
        "<row refTypeID=\"2\" refTypeName=\"b\" />"
        "<row refTypeID=\"3\" refTypeName=\"c\" />";
    status.stopAt = u"Processed ref type #2"_qs;
    EXPECT_EQ(cEVERefTypes().ParseXML(QString::fromUtf8(apiDocument(typeRows))), 2);
    EXPECT_EQ(count(u"SELECT COUNT(*) AS n FROM twnav_tRefType"_qs), 2);

    // The stop left the run request changed, so it is set back before the outpost walk, which
    // stops after its first station.
    RunState.Request = RunStateRecord::Run;
    status.stopAt = u"Processed outpost #1"_qs;
    EXPECT_EQ(cEVEOutposts().ParseXML(QString::fromUtf8(
                  apiDocument("<row stationID=\"61000042\" stationName=\"x\" />"
                              "<row stationID=\"61000107\" stationName=\"y\" />"))),
              1);
    EXPECT_EQ(count(u"SELECT COUNT(*) AS n FROM staStations"_qs), 1);
}

// The running counts follow the locale's grouping, as the other "Processed ... #" lines do.
TEST_P(ReferenceDownloads, RunningCountsFollowTheLocale) {
    // previous is initialized from the default locale before the constructor body replaces it, and
    // the destructor restores it even when an expectation fails.
    struct GermanLocale {
        GermanLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
        ~GermanLocale() { QLocale::setDefault(previous); }
        const QLocale previous;
    } german;
    QByteArray typeRows;
    QByteArray stationRows;
    // With 1000 rows, the last count needs a group separator; in German that is '.', giving
    // "#1.000".
    for (int i = 1; i <= 1000; ++i) {
        typeRows += "<row refTypeID=\"" + QByteArray::number(i) + "\" refTypeName=\"t\" />";
        stationRows += "<row stationID=\"" + QByteArray::number(61000000 + i) +
                       "\" stationName=\"s\" solarSystemID=\"30004759\" />";
    }
    cEVERefTypes().ParseXML(QString::fromUtf8(apiDocument(typeRows)));
    EXPECT_EQ(status.lines.last(), u"Processed ref type #1.000"_qs);
    cEVEOutposts().ParseXML(QString::fromUtf8(apiDocument(stationRows)));
    EXPECT_EQ(status.lines.last(), u"Processed outpost #1.000"_qs);
}

// The three documents are not XML, lack a rowset, or hold an empty rowset, and both parsers must
// return 0 for each. The simulator then serves a malformed type list and an empty station list,
// and both downloads must return 0 and leave both tables empty.
TEST_P(ReferenceDownloads, DocumentsWithoutRowsOrFailedFetchesStoreNothing) {
    const QString documents[] = {
        u"not xml <"_qs,
        u"<eveapi><result/></eveapi>"_qs,
        QString::fromUtf8(apiDocument("")),
    };
    for (const QString& doc : documents) {
        EXPECT_EQ(cEVERefTypes().ParseXML(doc), 0) << doc.toStdString();
        EXPECT_EQ(cEVEOutposts().ParseXML(doc), 0) << doc.toStdString();
    }
    sim.setFault(QString::fromLatin1(kRefTypesPath), Fault::Malformed());
    sim.setFault(QString::fromLatin1(kOutpostsPath), Fault::Empty());
    EXPECT_EQ(cEVERefTypes().GetRefTypesXML(), 0);
    EXPECT_EQ(cEVEOutposts().GetOutpostsXML(), 0);
    EXPECT_EQ(count(u"SELECT COUNT(*) AS n FROM twnav_tRefType"_qs), 0);
    EXPECT_EQ(count(u"SELECT COUNT(*) AS n FROM staStations"_qs), 0);
}

// The TEST_P tests run only once this instantiates the suite with its parameters.
FOXFETCH_ON_BOTH_BACKENDS(ReferenceDownloads);

}  // namespace
