// Item values on a real database, priced from eveapi-sim's EVE Central: the requests in parts of
// 100 types with their time window and region limit, the nine rows per type over the twelve
// placeholder rows, the cache within the hour, and runs that fetch nothing or stop early.
#include <gtest/gtest.h>

#include <QStringList>
#include <QTimer>
#include <memory>

#include "EveApiSim.h"
#include "FormParams.h"
#include "app/Clock.h"
#include "app/StatusSink.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"
#include "prices/cEVECentral.h"
#include "prices/cEVEItemValue.h"
#include "prices/cEVEItemValues.h"
#include "tests/support/DatabaseApplication.h"
#include "tests/support/StopAtStatusLine.h"
#include "tests/support/TestDatabase.h"

namespace {

// The simulator path of the statistics service, used for faults, request counts and the logged
// URL.
const QString kMarketStat = u"/api/marketstat"_qs;

// Runs on each database backend through TEST_P; SetUp starts the simulator before the application
// so that its base URL can go into the settings, then adds type 34 named Tritanium.
class ItemValues : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // When the base fixture skipped this backend or failed, nothing else is prepared.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(sim.listen());
        startApplication({});
        ASSERT_TRUE(db().Execute(
            u"INSERT INTO invTypes (typeID, groupID, typeName) VALUES (34, 18, 'Tritanium')"_qs));
        // RunState is global: both SetUp and TearDown set it back to Run, so a pause or exit set
        // by one test does not reach the next.
        RunState.Request = RunStateRecord::Run;
        Clock::install(&clock);
        StatusSink::install(&status);
    }
    void TearDown() override {
        StatusSink::install(nullptr);
        Clock::install(nullptr);
        RunState.Request = RunStateRecord::Run;
        app.reset();
        DatabaseTest::TearDown();
    }

    // Settings are taken by value so that the simulator's base URL can be inserted; it always
    // overrides whatever the caller passes under that key.
    void startApplication(QMap<QString, QString> settings) {
        app.reset();
        settings.insert(u"EVEApi/ECBaseURL"_qs, sim.baseUrl());
        app = std::make_unique<DatabaseApplication>(database().connectionString(), settings);
        ASSERT_EQ(app->initResult(), 0) << app->logText().toStdString();
    }
    // Assets of the types first, first + 1, ...; each type twice (two owners).
    void storeAssetTypes(int first, int count) {
        for (int typeID = first; typeID < first + count; ++typeID) {
            for (int owner = 1; owner <= 2; ++owner) {
                // itemID = typeID × 10 + owner keeps ids unique while owner stays below 10: type
                // 1000 gives 10001 and 10002.
                ASSERT_TRUE(db().Execute(
                    u"INSERT INTO twnav_tAssets (itemID, typeID, characterID) VALUES (%1, %2, %3)"_qs
                        .arg(qint64(typeID) * 10 + owner)
                        .arg(typeID)
                        .arg(owner)))
                    << ErrorText(db()).toStdString();
            }
        }
    }
    std::int64_t count(const QString& where) {
        cDBRecordset rs =
            db().OpenRecordset(u"SELECT COUNT(*) AS n FROM twnav_tItemValue WHERE "_qs + where);
        // -1 when no row comes back; the where clause is appended as given.
        const std::int64_t n = rs.AtEnd() ? -1 : rs.GetInt64(u"n"_qs, 0);
        rs.Close();
        return n;
    }
    // The type ids of one request in the order they were sent.
    QStringList typeIdsOf(const RecordedRequest& request) {
        return eveapisim::FormValues(request.params, u"typeid");
    }

    // Time moves only through advanceSeconds, so the tests decide when a cached answer is past the
    // hour.
    ManualClock clock{QDateTime(QDate(2011, 5, 1), QTime(12, 0))};
    EveApiSim sim;
    StopAtStatusLine status;
    std::unique_ptr<DatabaseApplication> app;
};

TEST_P(ItemValues, PlaceholdersThenTheHourlyUpdateStoresNineFiguresPerType) {
    cEVEItemValues values;
    // A zero value for type 34 stores 12 placeholder rows with UserSet 1 and ValueType at most 5;
    // type 0 stores nothing, so the total stays 12.
    values.SetIVForTypeID(34, Money());
    values.SetIVForTypeID(0, Money());
    EXPECT_EQ(count(u"typeID = 34 AND UserSet = 1 AND ValueType <= 5"_qs), 12);
    EXPECT_EQ(count(u"1 = 1"_qs), 12);
    EXPECT_TRUE(values.IVExistsForTypeID(34));
    EXPECT_FALSE(values.IVExistsForTypeID(35));

    storeAssetTypes(34, 1);
    // Returns the number of types walked; with -1 days the body carries no hours, only typeid=34.
    EXPECT_EQ(values.CalculateIVFromEVECentral(-1), 1);
    ASSERT_EQ(sim.requestCount(kMarketStat), 1);
    const RecordedRequest request = sim.lastRequest();
    EXPECT_EQ(request.method, u"POST"_qs);
    EXPECT_EQ(QString::fromUtf8(request.body), u"typeid=34"_qs);

    // The figures are those the statistics reader takes from the same answer.
    cEVECentral central;
    QString xml;
    ASSERT_TRUE(central.GetXML(sim.baseUrl() + kMarketStat, u"typeid=34"_qs, xml));
    ASSERT_EQ(central.ParseXML(xml, 34), 3);
    // valueType picks its group by valueType % 3 and its statistic by valueType / 3: 5 gives Sell
    // (5 % 3 = 2) and Median (5 / 3 = 1).
    const cEVECentral::Group groups[] = {cEVECentral::All, cEVECentral::Buy, cEVECentral::Sell};
    const cEVECentral::Statistic statistics[] = {cEVECentral::Avg, cEVECentral::Median,
                                                 cEVECentral::Percentile};
    for (int valueType = 0; valueType < 9; ++valueType) {
        cEVEItemValue row;
        ASSERT_TRUE(row.Load(34, 1, valueType)) << valueType;
        EXPECT_EQ(row.ItemValue(), central.Value(groups[valueType % 3], statistics[valueType / 3]))
            << valueType;
        EXPECT_GT(row.ItemValue(), Money()) << valueType;
        EXPECT_EQ(row.UserSet(), 0);
        // The row's time is the manual clock's time.
        EXPECT_EQ(row.ValueDateTime(), clock.now());
    }
    // 15 rows: the 6 placeholders with ValueSource 0 stay as they were, and 9 rows of source 1
    // hold fetched figures, so the fetch added 3 rows.
    EXPECT_EQ(count(u"ValueSource = 0 AND UserSet = 1 AND ItemValue = 0"_qs), 6);
    EXPECT_EQ(count(u"1 = 1"_qs), 15);
    EXPECT_TRUE(status.lines.contains(u"Tritanium"_qs));

    // Within the hour the cached answer serves; the rows are only updated.
    clock.advanceSeconds(30 * 60);
    EXPECT_EQ(values.CalculateIVFromEVECentral(-1), 1);
    // The second count comes from the direct GetXML above; the second run made no request.
    EXPECT_EQ(sim.requestCount(kMarketStat), 2);  // the one above made directly
    EXPECT_EQ(count(u"1 = 1"_qs), 15);
}

TEST_P(ItemValues, TypesAreRequestedInPartsOfAHundred) {
    // 250 types are sent as 100, 100 and 50; with -1 days and default settings no body has hours
    // or a region limit, and 250 × 9 rows are stored.
    storeAssetTypes(1000, 250);
    cEVEItemValues values;
    EXPECT_EQ(values.CalculateIVFromEVECentral(-1), 250);
    const QList<RecordedRequest> requests = sim.requests();
    ASSERT_EQ(requests.size(), 3);
    QStringList all;
    QList<int> sizes;
    for (const RecordedRequest& request : requests) {
        sizes << typeIdsOf(request).size();
        all += typeIdsOf(request);
        EXPECT_FALSE(QString::fromUtf8(request.body).contains(u"hours"_qs));
        EXPECT_FALSE(QString::fromUtf8(request.body).contains(u"regionlimit"_qs));
    }
    EXPECT_EQ(sizes, (QList<int>{100, 100, 50}));
    all.removeDuplicates();
    EXPECT_EQ(all.size(), 250);
    EXPECT_EQ(count(u"ValueSource = 1 AND UserSet = 0"_qs), 250 * 9);
    EXPECT_EQ(status.lines.count(u"Retrieving data from EVE Central ... part 3"_qs), 1);

    // Every type took its figures from its own part's answer.
    cEVEItemValue row;
    // Type 1249 is the last type and lies in the third part, so its value shows that the third
    // answer was used.
    ASSERT_TRUE(row.Load(1249, 1, 0));
    EXPECT_GT(row.ItemValue(), Money());
}

TEST_P(ItemValues, TypesAreRequestedByTypeIdSoTheHoursAnswersAreFoundAgain) {
    // Types stored out of order, then half of the rows changed: neither the storing order nor
    // where a backend keeps a changed row may change the request bodies.
    for (int i = 0; i < 150; ++i) {
        // 37 and 150 share no factor, so i × 37 % 150 reaches every offset once in a scrambled
        // order: i = 0, 1, 2, 3 store 1000, 1037, 1074, 1111.
        storeAssetTypes(1000 + (i * 37) % 150, 1);
    }
    QStringList expected;
    for (int typeID = 1000; typeID < 1150; ++typeID) {
        expected << QString::number(typeID);
    }
    QList<std::string> bodies[2];
    // Each run clears the recorded requests and checks that the ids went out in ascending order;
    // the update between the runs changes half of the asset rows, and the two runs' bodies are
    // compared at the end.
    for (int run = 0; run < 2; ++run) {
        sim.clearRequests();
        EXPECT_EQ(cEVEItemValues().CalculateIVFromEVECentral(-1), 150);
        QStringList sent;
        for (const RecordedRequest& request : sim.requests()) {
            bodies[run] << request.body.toStdString();
            sent += typeIdsOf(request);
        }
        EXPECT_EQ(sent.join(u' ').toStdString(), expected.join(u' ').toStdString())
            << "run " << run;
        ASSERT_TRUE(db().Execute(u"UPDATE twnav_tAssets SET quantity = 2 WHERE typeID < 1075"_qs))
            << ErrorText(db()).toStdString();
        clock.advanceSeconds(2 * 3600);  // past the hour: both parts are asked again
    }
    EXPECT_EQ(bodies[0].size(), 2);
    EXPECT_EQ(bodies[0], bodies[1]);
}

TEST_P(ItemValues, TheTimeWindowAndTheRegionLimitEndUpInEveryRequest) {
    struct Case {
        const char* doLimit;
        const char* region;
        int days;
        const char* prefix;
        const char* suffix;
    };
    // Days turn into hours: 7 days gives hours=168 and 1 day gives hours=24, while -1 gives none.
    // The region limit is sent only when it is enabled and its region is not -1.
    const Case cases[] = {
        {"1", "10000002", 7, "hours=168&typeid=", "&regionlimit=10000002"},
        {"1", "-1", -1, "typeid=", ""},
        {"0", "10000002", 1, "hours=24&typeid=", ""},
    };
    // 101 types make two parts, 100 and 1, so each case checks two requests.
    storeAssetTypes(34, 101);
    for (const Case& c : cases) {
        // A new application for each case, with the simulator URL added again by startApplication.
        startApplication({{u"AssetOptions/ItemValueDoLimitRegion"_qs, QLatin1String(c.doLimit)},
                          {u"AssetOptions/ItemValueLimitRegion"_qs, QLatin1String(c.region)}});
        sim.clearRequests();
        clock.advanceSeconds(2 * 3600);  // past the cached answers
        EXPECT_EQ(cEVEItemValues().CalculateIVFromEVECentral(c.days), 101);
        const QList<RecordedRequest> requests = sim.requests();
        ASSERT_EQ(requests.size(), 2);
        for (const RecordedRequest& request : requests) {
            const QString body = QString::fromUtf8(request.body);
            EXPECT_TRUE(body.startsWith(QLatin1String(c.prefix))) << body.left(40).toStdString();
            // An empty suffix means the region limit must be absent from the body.
            if (*c.suffix) {
                EXPECT_TRUE(body.endsWith(QLatin1String(c.suffix))) << body.toStdString();
            } else {
                EXPECT_FALSE(body.contains(u"regionlimit"_qs)) << body.toStdString();
            }
        }
    }
}

// With every answer failing, the run returns 0, and the 12 placeholders of value 5 remain as the
// only rows.
TEST_P(ItemValues, NoPartFetchedChangesNothing) {
    cEVEItemValues values;
    values.SetIVForTypeID(34, Money::fromWhole(5));
    storeAssetTypes(34, 1);
    sim.setFault(kMarketStat, Fault::Status(500));
    EXPECT_EQ(values.CalculateIVFromEVECentral(-1), 0);
    EXPECT_EQ(count(u"ItemValue = 5 AND UserSet = 1"_qs), 12);
    EXPECT_EQ(count(u"1 = 1"_qs), 12);
    EXPECT_TRUE(status.lines.contains(u"Unable to retrieve EVE Central data: part 1"_qs));
    const QString log = app->logText();
    // The logged line joins the full URL and the parameter string with ", ".
    EXPECT_TRUE(log.contains(u"Unable to retrieve EVE Central data (URL, Param String): "_qs +
                             sim.baseUrl() + kMarketStat + u", typeid=34"_qs));
    EXPECT_TRUE(log.contains(u"HTTP Error: 500"_qs));

    // No asset at all: nothing asked, nothing stored.
    ASSERT_TRUE(db().Execute(u"DELETE FROM twnav_tAssets"_qs));
    sim.clearRequests();
    EXPECT_EQ(values.CalculateIVFromEVECentral(-1), 0);
    EXPECT_EQ(sim.requestCount(), 0);
}

TEST_P(ItemValues, OnePartMissingLeavesItsTypesAndAStopKeepsTheValuesStored) {
    storeAssetTypes(1000, 150);
    // Only the first request gets a malformed answer: the walk still counts all 150 types, but
    // only the second part's 50 types get rows, 50 × 9.
    sim.setFault(kMarketStat, Fault::Malformed().times(1));
    EXPECT_EQ(cEVEItemValues().CalculateIVFromEVECentral(-1), 150);
    // The first part's answer was unusable: only the second part's 50 types got values.
    EXPECT_EQ(count(u"ValueSource = 1"_qs), 50 * 9);

    // Past the hour and with the values cleared, the run stops at type 34's status line; 151 types
    // now exist, and each type walked before the stop keeps its 9 rows.
    clock.advanceSeconds(2 * 3600);
    ASSERT_TRUE(db().Execute(u"DELETE FROM twnav_tItemValue"_qs));
    status.stopAt = u"Tritanium"_qs;
    storeAssetTypes(34, 1);
    const std::int32_t walked = cEVEItemValues().CalculateIVFromEVECentral(-1);
    EXPECT_GE(walked, 1);
    EXPECT_LT(walked, 151);
    EXPECT_EQ(count(u"1 = 1"_qs), std::int64_t(walked) * 9);
}

// An answer that parses but carries no statistics (an error document of the service, a web
// page written as XML) is a failed part: no value changes and nothing is cached.
TEST_P(ItemValues, AnAnswerWithoutStatisticsIsAFailedPartAndIsNotCached) {
    // Both documents parse as XML but hold no statistics: an error document of the service and a
    // web page.
    const QByteArray answers[] = {
        "<?xml version='1.0'?><evec_api version=\"2.0\"><error>Bad request</error></evec_api>",
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Maintenance</p></body></html>",
    };
    cEVEItemValues values;
    // The placeholders get this value so the test can show it stays after each failed part.
    values.SetIVForTypeID(34, Money::fromWhole(2764500));
    storeAssetTypes(34, 1);
    for (const QByteArray& answer : answers) {
        SCOPED_TRACE(answer.toStdString());
        sim.setDocument(kMarketStat, answer);
        sim.clearRequests();
        EXPECT_EQ(values.CalculateIVFromEVECentral(-1), 0);
        // One request each round: the failed answer was not cached, so the next round asks again.
        EXPECT_EQ(sim.requestCount(kMarketStat), 1);
        EXPECT_EQ(count(u"ItemValue = 2764500 AND UserSet = 1"_qs), 12);
        EXPECT_EQ(count(u"1 = 1"_qs), 12);
        cDBRecordset rs = db().OpenRecordset(
            u"SELECT COUNT(*) AS n FROM twnav_tXMLCache WHERE XMLQueryType = 100"_qs);
        EXPECT_EQ(rs.GetInt64(u"n"_qs, -1), 0);
        rs.Close();
        EXPECT_TRUE(status.lines.contains(u"Unable to retrieve EVE Central data: part 1"_qs));
    }
    // One log entry for each answer, its lines joined with \r\n.
    EXPECT_EQ(app->logText().count(u"Error: -2147221504, EVE Central API returned no market "
                                   u"statistics.\r\nURL: "_qs +
                                   sim.baseUrl() + kMarketStat + u"\r\nParams: typeid=34"_qs),
              2);

    // The statistics reader does not take such a document for one that lists no type either.
    cEVECentral central;
    // Seeded so the test can show ParseXML leaves it unchanged, whereas a document that lists no
    // type would zero it.
    central.setValue(cEVECentral::Buy, cEVECentral::Avg, Money::fromWhole(7));
    for (const QByteArray& answer : answers) {
        EXPECT_EQ(central.ParseXML(QString::fromUtf8(answer), 34), 0);
    }
    EXPECT_EQ(central.Value(cEVECentral::Buy, cEVECentral::Avg), Money::fromWhole(7));
}

// A pause or an exit while the parts are fetched leaves the part loop: the remaining parts are
// neither requested nor reported as failed, and no value is written.
TEST_P(ItemValues, AStopWhileThePartsAreFetchedEndsTheRunWithoutFailureLines) {
    // 250 types make three parts, so stopping after the first request leaves two parts unasked.
    storeAssetTypes(1000, 250);
    struct Case {
        const char* name;
        bool duringTheRequest;  // else before the second part is requested
        int request;
        int requestsMade;
    };
    const Case cases[] = {
        {"exit before the second part", false, RunStateRecord::Exit, 1},
        {"pause while the first answer is awaited", true, RunStateRecord::Pause, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunState.Request = RunStateRecord::Run;
        ASSERT_TRUE(db().Execute(u"DELETE FROM twnav_tXMLCache"_qs));
        sim.clearRequests();
        sim.clearFaults();
        status.lines.clear();
        status.stopAt.clear();
        // Only log text written after this point is checked for failure lines.
        const qsizetype logBefore = app->logText().size();
        if (c.duringTheRequest) {
            // The answer is delayed far longer than the timer, so RunState changes while the first
            // answer is still awaited, and the run must notice it during the wait.
            sim.setFault(kMarketStat, Fault::Delayed(20000));
            QTimer::singleShot(300, [&c] { RunState.Request = c.request; });
        } else {
            status.stopAt = u"Retrieving data from EVE Central ... part 2"_qs;
        }
        // A stopped run returns 0 and writes no value, even for the part that was requested.
        EXPECT_EQ(cEVEItemValues().CalculateIVFromEVECentral(-1), 0);
        EXPECT_EQ(sim.requestCount(kMarketStat), c.requestsMade);
        EXPECT_EQ(count(u"1 = 1"_qs), 0);
        EXPECT_TRUE(status.lines.filter(u"Unable to retrieve"_qs).isEmpty())
            << status.lines.join(u'\n').toStdString();
        EXPECT_FALSE(app->logText().mid(logBefore).contains(u"Unable to retrieve"_qs));
    }
    sim.clearFaults();
    RunState.Request = RunStateRecord::Run;
}

TEST_P(ItemValues, SaveUpdatesTheRowOfTheSameTriple) {
    cEVEItemValue row;
    // A row with typeID 0 saves as a success but writes nothing.
    row.settypeID(0);
    EXPECT_TRUE(row.Save(true));
    EXPECT_EQ(count(u"1 = 1"_qs), 0);

    row.settypeID(587);
    row.setValueSource(1);
    row.setValueType(4);
    row.setUserSet(1);
    row.setItemValue(Money::parse(u"1234.5678"));
    row.setValueDateTime(clock.now());
    ASSERT_TRUE(row.Save(true));
    // The second save of the same type, source and value type updates the one row instead of
    // adding another.
    row.setUserSet(0);
    row.setItemValue(Money::parse(u"99.0001"));
    ASSERT_TRUE(row.Save(true));
    EXPECT_EQ(count(u"typeID = 587"_qs), 1);

    cEVEItemValue loaded;
    ASSERT_TRUE(loaded.Load(587, 1, 4));
    EXPECT_EQ(loaded.ItemValue(), Money::parse(u"99.0001"));
    EXPECT_EQ(loaded.UserSet(), 0);
    // The value source is part of the key: the same type and value type under source 0 has no row.
    EXPECT_FALSE(loaded.Load(587, 0, 4));
}

// A save the database refuses: each error of the connection is logged once (105), with the
// statement it concerns, and the save fails.
TEST_P(ItemValues, ARefusedSaveLogsEachDatabaseErrorOnce) {
    // Renaming the table makes the save fail; the log written since `before` is captured before
    // the table is renamed back, so only the failed save's entries are counted.
    ASSERT_TRUE(
        db().ExecuteNative(u"ALTER TABLE twnav_tItemValue RENAME TO twnav_tItemValueAway"_qs));
    const qsizetype before = app->logText().size();
    cEVEItemValue row;
    row.settypeID(34);
    row.setValueSource(1);
    row.setValueDateTime(clock.now());
    EXPECT_FALSE(row.Save(true));
    const QString written = app->logText().mid(before);
    ASSERT_TRUE(
        db().ExecuteNative(u"ALTER TABLE twnav_tItemValueAway RENAME TO twnav_tItemValue"_qs));
    const qsizetype errors = written.count(u"EventID  : 105"_qs);
    EXPECT_GE(errors, 1);
    // Each entry with event 105 carries exactly one SQL line, so the two counts match.
    EXPECT_EQ(written.count(u"\r\nSQL: "_qs), errors) << written.toStdString();
}

FOXFETCH_ON_BOTH_BACKENDS(ItemValues);

}  // namespace
