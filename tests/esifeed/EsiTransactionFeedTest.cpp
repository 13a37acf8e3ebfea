// The ESI transaction feed against the in-process simulator: the rows it stores are the rows the
// EVE API walk stores for the same world.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

#include "EsiTransactionFixture.h"
#include "app/db/cDBRecordset.h"
#include "esifeed/EsiTransactionFeed.h"
#include "wallet/cEVEWalletJournals.h"
#include "wallet/cEVEWalletTransactions.h"

namespace {

using CountEvent = QPair<int, int>;

// Table that both the EVE API walk and the ESI feed write to; the tests count, delete and read
// back its rows.
const QString kTable = QStringLiteral("twnav_tWalletTransactions");
// Path of the first character's transactions route on the simulator, used to pick its requests out
// of the recorded ones and to count them; 90000001 is the same character the world's
// transactionPage calls below use.
const QString kCharRoute = QStringLiteral("/characters/90000001/wallet/transactions");

// Adds to the wallet fixture the station and type rows that stored transactions are completed
// from, and two helpers: one that runs the ESI feed for a side, and one that reads a side's stored
// rows back as comparable text.
class EsiTransactionFeedTest : public EsiWalletTest {
protected:
    void SetUp() override {
        EsiWalletTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Every station of the world but Hek (60005686); every type with group = type + 1000.
        const int stations[][3] = {{60003760, 30000142, 10000002},
                                   {60008494, 30002187, 10000043},
                                   {60011866, 30002659, 10000032},
                                   {60004588, 30002510, 10000030}};
        // Each triple gives stationID, solarSystemID and regionID in that order; station 60003760,
        // for instance, goes in with system 30000142 and region 10000002.
        for (const auto& s : stations) {
            execute(QStringLiteral("INSERT INTO staStations (stationID, solarSystemID, regionID, "
                                   "stationName) VALUES (%1, %2, %3, 'Station %1');")
                        .arg(s[0])
                        .arg(s[1])
                        .arg(s[2]));
        }
        // Each type goes in with groupID = type + 1000 and marketGroupID = type + 2000, so type 34
        // gets group 1034 and market group 2034.
        for (const int type : {34, 35, 36, 37, 38, 39, 40, 587, 24698, 2203, 4051, 11489}) {
            execute(QStringLiteral("INSERT INTO invTypes (typeID, groupID, marketGroupID, "
                                   "typeName) VALUES (%1, %2, %3, 'Type %1');")
                        .arg(type)
                        .arg(type + 1000)
                        .arg(type + 2000));
        }
    }

    // A new feed is built for each call from the fixture's context for the side, 1 for the
    // character and 2 for the corporation; its count handler appends each (type, count) pair only
    // when the caller passed a list, and the error text is copied out whatever the outcome.
    bool download(int charOrCorp, QList<CountEvent>* events = nullptr, QString* error = nullptr) {
        EsiTransactionFeed feed(context(charOrCorp), [events](std::int32_t eType, std::int32_t n) {
            if (events) {
                events->append({eType, n});
            }
        });
        const bool ok = feed.Download();
        if (error) {
            *error = feed.Error();
        }
        // A download that fails must still say why, so a false result with an empty error fails
        // the test here.
        EXPECT_TRUE(ok || feed.Error().size() > 0);
        return ok;
    }

    // The stored rows of a side, one text each, in transaction order; the columns every road
    // fills alike (the member of a corporation row is ESI's gap).
    QStringList rows(int charOrCorp) {
        // The one string serves as the SELECT list and, split on ", " below, as the names to read
        // back, so the separator must stay exactly ", ".
        QString columns = QStringLiteral(
            "TransactionDateTimeStr, TransactionDateTime, TransactionID, Quantity, TypeID, "
            "groupID, marketGroupID, Price, ClientID, ClientName, StationID, solarSystemID, "
            "regionID, TransactionType, TransactionFor, EVEUserID, WalletID, CharOrCorp, corpID, "
            "corpName, HexID, SalesTax");
        // Only the character side compares the member columns; corporation rows are instead
        // checked separately at the end of the first test.
        if (charOrCorp == 1) {
            columns += QStringLiteral(", CharacterID, CharacterName");
        }
        // Ordering by wallet, transaction and type makes the output independent of the order in
        // which either road inserted its rows.
        cDBRecordset rs = appDB().OpenRecordset(
            QStringLiteral("SELECT %1 FROM %2 WHERE CharOrCorp = %3 ORDER BY WalletID, "
                           "TransactionID, TransactionType;")
                .arg(columns, kTable)
                .arg(charOrCorp));
        const QStringList names = columns.split(QStringLiteral(", "));
        QStringList out;
        for (; !rs.AtEnd(); rs.MoveNext()) {
            QStringList values;
            for (const QString& name : names) {
                // A column with no value reads as the text NULL, so a missing value and an empty
                // text do not compare equal.
                values << rs.GetText(name, QStringLiteral("NULL"));
            }
            out << values.join(u'|');
        }
        return out;
    }
};

// For each side, the XML walk's rows and count events are recorded, the side's rows are deleted,
// and the ESI feed must then store the same rows and raise the same events.
TEST_P(EsiTransactionFeedTest, RowsAndEventsAreThoseOfTheXmlWalkForCharacterAndCorporation) {
    // The journal first: sales then take their tax from it on either road.
    cEVEWalletJournals journals;
    ASSERT_TRUE(journals.GetWalletJournalCharXML(key(), character()));
    ASSERT_TRUE(journals.GetWalletJournalCorpXML(key(), character()));
    for (const int side : {1, 2}) {
        SCOPED_TRACE(side);
        QList<CountEvent> xmlEvents;
        cEVEWalletTransactions xml;
        xml.setWTCountHandler([&](std::int32_t eType, std::int32_t n) {
            xmlEvents.append({eType, n});
        });
        // Side 1 runs the character walk and side 2 the corporation walk; an ASSERT failure here
        // ends the whole test, not just this side.
        ASSERT_TRUE(side == 1 ? xml.GetWalletTransactionCharXML(key(), character())
                              : xml.GetWalletTransactionCorpXML(key(), character()));
        const QStringList fromXml = rows(side);
        // The fixture's setWorld(40, 30) gives 30 transactions per wallet: the character has one
        // wallet's worth, the corporation 7 × 30 = 210.
        ASSERT_EQ(fromXml.size(), side == 1 ? 30 : 7 * 30);
        // At least one sale must carry tax, so that the comparison covers the tax the journal
        // supplies.
        EXPECT_GT(count(kTable, QStringLiteral("SalesTax <> 0 AND CharOrCorp = %1").arg(side)), 0);
        // Only this side's rows are removed, so the ESI run starts that side from an empty table.
        execute(QStringLiteral("DELETE FROM twnav_tWalletTransactions WHERE CharOrCorp = %1;")
                    .arg(side));

        QList<CountEvent> esiEvents;
        QString error;
        ASSERT_TRUE(download(side, &esiEvents, &error)) << error.toStdString();
        EXPECT_EQ(rows(side), fromXml);
        EXPECT_EQ(esiEvents, xmlEvents);
    }
    // ESI does not name the member who traded for the corporation.
    EXPECT_EQ(count(kTable, u"CharOrCorp = 2 AND CharacterID = -1"_qs), 7 * 30);
}

// With 2600 rows, the route needs three answers, and the test checks them whether the simulator
// treats from_id as excluded or included; a second download inside the cache's lifetime must then
// send nothing.
TEST_P(EsiTransactionFeedTest, BothReadingsOfFromIdStoreEveryRowOnceAndTheCacheAnswersAgain) {
    setWorld(40, 2600);
    for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "from_id excluded" : "from_id included");
        sim.setEsiFromIdExclusive(exclusive);
        // Each pass starts with no stored rows, no cached answers and no recorded requests, so
        // that the counts below belong to this pass alone.
        execute(u"DELETE FROM twnav_tWalletTransactions;"_qs);
        execute(u"DELETE FROM foxfetch_tEsiCache;"_qs);
        sim.clearRequests();
        QList<CountEvent> events;
        ASSERT_TRUE(download(1, &events));
        EXPECT_EQ(count(kTable), 2600);
        // Every row is either personal or corporation; a row with any other TransactionFor would
        // make this sum fall short of 2600.
        EXPECT_EQ(count(kTable, u"TransactionFor = 1"_qs) + count(kTable, u"TransactionFor = 2"_qs),
                  2600);
        // 2500 rows, the 100 below them, then an answer with nothing older.
        const QList<RecordedRequest> asked = sim.requests();
        QStringList fromIds;
        for (const RecordedRequest& request : asked) {
            if (request.path == kCharRoute) {
                fromIds << request.param(u"from_id");
            }
        }
        // The world's oldest transaction is the last of its 2600; the test expects the second
        // request to start 100 rows above it at oldest + 200, which implies IDs 2 apart, and the
        // third to start at the oldest itself.
        const qint64 oldest =
            sim.world().transactionPage({90000001, false, 1000}, 0, 2600).last().transactionID;
        const qint64 secondFrom = oldest + 2 * 100;
        EXPECT_EQ(fromIds,
                  (QStringList{QString(), QString::number(secondFrom), QString::number(oldest)}));
        // Only the event pairs are checked, not what their types stand for: (1, 2) must occur, (1,
        // 3) must not, and the last pair must be (2, 100), the second answer's row count.
        EXPECT_TRUE(events.contains(CountEvent(1, 2)));
        EXPECT_FALSE(events.contains(CountEvent(1, 3)));
        EXPECT_EQ(events.last(), CountEvent(2, 100));

        // Within Expires every answer is the stored one: no request, nothing imported.
        events.clear();
        // Still three requests on the route in total, since every answer comes from the cache, and
        // the table keeps its 2600 rows.
        ASSERT_TRUE(download(1, &events));
        EXPECT_EQ(requests(kCharRoute), 3);
        EXPECT_EQ(events, (QList<CountEvent>{{0, 0}, {3, 1000}}));
        EXPECT_EQ(count(kTable), 2600);
    }
}

// The first run stops at the refused second answer, keeping the 2500 rows of the first answer; the
// next run reads the first answer from the cache and asks only for the refused one and the one
// after it.
TEST_P(EsiTransactionFeedTest, FailedAnswerKeepsTheAnswersBeforeItAndIsAskedAgainNextTime) {
    setWorld(40, 2600);
    // The first request with from_id is refused.
    bool refused = false;
    // The flag makes the fault fire once only, on the first request that carries a from_id; the
    // one-time 400 is set as that request arrives.
    QObject::connect(&sim, &EveApiSim::requestReceived, [&](const RecordedRequest& request) {
        if (!refused && request.path == kCharRoute && !request.param(u"from_id").isEmpty()) {
            refused = true;
            sim.setFault(kCharRoute, Fault::Status(400).times(1));
        }
    });
    QString error;
    EXPECT_FALSE(download(1, nullptr, &error));
    EXPECT_TRUE(error.contains(u"400"_qs)) << error.toStdString();
    EXPECT_EQ(count(kTable), 2500);

    // The stored first answer is not asked again; the refused one is.
    QList<CountEvent> events;
    ASSERT_TRUE(download(1, &events, &error)) << error.toStdString();
    EXPECT_EQ(count(kTable), 2600);
    // Two requests in the first run (the first answer and the refused one) plus two in the second
    // (the refused one again and the empty last one) make 4.
    EXPECT_EQ(requests(kCharRoute), 4);
    // The second run's events open with (0, 0), (3, 1000) and (1, 1) before the page of 100.
    EXPECT_EQ(events.mid(0, 3), (QList<CountEvent>{{0, 0}, {3, 1000}, {1, 1}}));
    EXPECT_EQ(events.last(), CountEvent(2, 100));
}

TEST_P(EsiTransactionFeedTest, StructureRowsHaveNoStationAndTheSystemOnlyWithDockingAccess) {
    // Only system 30000142 gets a mapSolarSystems row; the first case expects that system and its
    // region, the second expects -1 for both.
    execute(
        u"INSERT INTO mapSolarSystems (regionID, solarSystemID, solarSystemName) VALUES "
        "(10000002, 30000142, 'Jita');"_qs);
    const QList<SimTransactionRow> world =
        sim.world().transactionPage({90000001, false, 1000}, 0, 30);
    struct Case {
        qint64 transactionID;
        qint64 structureID;
        int solarSystemID;
        int regionID;
    };
    // Rows 3 and 4 of the world's first 30 transactions are moved to the two structure IDs.
    const Case cases[] = {{world.at(3).transactionID, 1035466617946, 30000142, 10000002},
                          {world.at(4).transactionID, 1035466617948, -1, -1}};
    for (const Case& c : cases) {
        sim.setEsiTransactionLocation(c.transactionID, c.structureID);
    }
    QString error;
    ASSERT_TRUE(download(1, nullptr, &error)) << error.toStdString();
    EXPECT_EQ(count(kTable), 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.structureID);
        EXPECT_EQ(count(kTable, QStringLiteral("TransactionID = %1 AND StationID = -1 AND "
                                               "solarSystemID = %2 AND regionID = %3")
                                    .arg(c.transactionID)
                                    .arg(c.solarSystemID)
                                    .arg(c.regionID)),
                  1);
        // Each structure is asked about exactly once, even though this is its only use.
        EXPECT_EQ(requests(QStringLiteral("/universe/structures/%1").arg(c.structureID)), 1);
    }
    // Only the two moved rows lack a station; the other 28 keep theirs.
    EXPECT_EQ(count(kTable, u"StationID = -1"_qs), 2);
}

// ESI's values are stored as sent: prices with their four decimals, and a client the ClientID
// column cannot hold keeps its row and its name.
TEST_P(EsiTransactionFeedTest, ValuesAreStoredAsSent) {
    const QList<SimTransactionRow> world =
        sim.world().transactionPage({90000001, false, 1000}, 0, 30);
    struct Case {
        QJsonObject members;
        // Money() in a case means the stored price must be the world's own; likewise a negative
        // clientID and an empty clientName mean the world's.
        Money price;  // 0: the world's
        qint64 clientID;
        QString clientName;  // empty: the world's
    };
    // 9521557812.1564 keeps all four decimals, 0.12345 is cut to 0.1234, and the client IDs
    // 2147483648 (2^31) and 9007199254740993 (2^53 + 1) both end up with ClientID 0 while keeping
    // their names.
    const Case cases[] = {
        {{{u"unit_price"_qs, 9521557812.1564}}, Money::parse(u"9521557812.1564"), -1, {}},
        {{{u"unit_price"_qs, 0.12345}}, Money::parse(u"0.1234"), -1, {}},
        {{{u"client_id"_qs, qint64(2147483648)}}, Money(), 0, u"Far Client"_qs},
        {{{u"client_id"_qs, qint64(9007199254740993)}}, Money(), 0, u"Farther Client"_qs},
    };
    // The simulator resolves the two far client IDs to these names; the test expects the stored
    // ClientName to be one of them.
    sim.setEsiName(2147483648, u"Far Client"_qs);
    sim.setEsiName(9007199254740993, u"Farther Client"_qs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Case i overrides row 2i, so rows 0, 2, 4 and 6 of the first 30 are changed and the
        // others stay as the world sent them.
        sim.setEsiTransactionMembers(world.at(static_cast<qsizetype>(i) * 2).transactionID,
                                     cases[i].members);
    }
    QString error;
    ASSERT_TRUE(download(1, nullptr, &error)) << error.toStdString();
    EXPECT_EQ(count(kTable), 30);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const SimTransactionRow& sent = world.at(static_cast<qsizetype>(i) * 2);
        SCOPED_TRACE(sent.transactionID);
        cDBRecordset rs = appDB().OpenRecordset(
            QStringLiteral("SELECT Price, ClientID, ClientName FROM %1 WHERE TransactionID = %2;")
                .arg(kTable)
                .arg(sent.transactionID));
        ASSERT_FALSE(rs.AtEnd());
        EXPECT_EQ(rs.GetMoney(u"Price"_qs),
                  c.price == Money() ? Money::fromRaw(sent.price * 100) : c.price);
        EXPECT_EQ(rs.GetInt64(u"ClientID"_qs), c.clientID < 0 ? sent.clientID : c.clientID);
        EXPECT_EQ(rs.GetText(u"ClientName"_qs),
                  c.clientName.isEmpty() ? sent.clientName : c.clientName);
    }
}

// A transaction that cannot be stored as sent fails the step and leaves nothing of its page,
// not even the answer's cache row, so the answer is asked for again; ESI's own again stores it.
TEST_P(EsiTransactionFeedTest, ATransactionThatCannotBeStoredFailsTheStep) {
    const QList<SimTransactionRow> world =
        sim.world().transactionPage({90000001, false, 1000}, 0, 30);
    // Row 5 carries each broken member in turn; the other 29 rows are well formed, yet none of
    // them may be stored.
    const qint64 spoilt = world.at(5).transactionID;
    // Each object breaks one member of row 5: a price as text, a null ID, a boolean as text, or a
    // quantity, type or location of 2^31.
    const QJsonObject cases[] = {
        {{u"unit_price"_qs, u"12.5"_qs}},      {{u"transaction_id"_qs, QJsonValue::Null}},
        {{u"is_buy"_qs, u"yes"_qs}},           {{u"quantity"_qs, qint64(2147483648)}},
        {{u"type_id"_qs, qint64(2147483648)}}, {{u"location_id"_qs, qint64(2147483648)}},
    };
    for (const QJsonObject& members : cases) {
        SCOPED_TRACE(QJsonDocument(members).toJson(QJsonDocument::Compact).toStdString());
        sim.setEsiTransactionMembers(spoilt, members);
        QString error;
        EXPECT_FALSE(download(1, nullptr, &error));
        EXPECT_FALSE(error.isEmpty());
        // The error must fit on one line.
        EXPECT_FALSE(error.contains(u'\n')) << error.toStdString();
        EXPECT_EQ(count(kTable), 0);
        // No cached answer for the route may remain, or the next run would reuse the refused page
        // instead of asking again.
        EXPECT_EQ(count(u"foxfetch_tEsiCache"_qs, u"Route LIKE '%transactions%'"_qs), 0);
    }
    // An empty object removes the override, and the same row then stores with the rest of its
    // page.
    sim.setEsiTransactionMembers(spoilt, QJsonObject());
    QString error;
    ASSERT_TRUE(download(1, nullptr, &error)) << error.toStdString();
    EXPECT_EQ(count(kTable), 30);
}

// Reference data the database cannot read leaves a new row that cannot be completed: the step
// fails on either road and nothing of the page is stored.
TEST_P(EsiTransactionFeedTest, ARowThatCannotBeCompletedFailsTheStepOnEitherRoad) {
    // The same check runs against the EVE API walk and the ESI feed, each called through a lambda
    // that returns its success.
    struct Road {
        const char* name;
        std::function<bool()> download;
    };
    const Road roads[] = {
        {"EVE API",
         [this] {
             cEVEWalletTransactions xml;
             return xml.GetWalletTransactionCharXML(key(), character());
         }},
        {"ESI", [this] { return download(1); }},
    };
    // With staStations renamed, station lookups cannot read their table. The loop uses only
    // EXPECT, so it always runs to the end and the rename below always restores the table for the
    // next test.
    ASSERT_TRUE(appDB().ExecuteNative(u"ALTER TABLE staStations RENAME TO staHidden"_qs));
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        EXPECT_FALSE(road.download());
        EXPECT_EQ(count(kTable), 0);
    }
    ASSERT_TRUE(appDB().ExecuteNative(u"ALTER TABLE staHidden RENAME TO staStations"_qs));
}

// Registers every test of this fixture once for each database backend.
FOXFETCH_ON_BOTH_BACKENDS(EsiTransactionFeedTest);

}  // namespace
