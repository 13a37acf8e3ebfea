// The transaction downloader against the in-process simulator and a real database, and its
// parser on document text.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

#include "WalletFixture.h"
#include "app/db/cDBConnection.h"
#include "wallet/cEVEWalletTransaction.h"
#include "wallet/cEVEWalletTransactions.h"

namespace {

// Names the table that every count() assertion below queries.
const QString kTable = cEVEWalletTransaction::TableName();

// Seeds the lookup tables before each test so that downloaded rows can be completed from them. A
// station or type left out of the seed shows how the code fills the columns it cannot look up.
class WalletTransactions : public WalletTest {
protected:
    void SetUp() override {
        WalletTest::SetUp();
        // When the base setup was skipped or failed, no rows are added to a database that was
        // never prepared.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Every station of the world but Hek (60005686); every type with group = type + 1000.
        addStation(60003760, 30000142, 10000002);
        addStation(60008494, 30002187, 10000043);
        addStation(60011866, 30002659, 10000032);
        addStation(60004588, 30002510, 10000030);
        // Each type gets group type + 1000 and market group type + 2000 (type 34 gets 1034 and
        // 2034), so one arithmetic query can check that every stored row was completed from its
        // own type.
        for (const int type : {34, 35, 36, 37, 38, 39, 40, 587, 24698, 2203, 4051, 11489}) {
            addType(type, type + 1000, type + 2000);
        }
    }
    // Every downloader made here appends each count event (kind, value) to events, so a test can
    // check the order of progress reports. The corporation test replaces this handler with its
    // own.
    std::unique_ptr<cEVEWalletTransactions> downloader() {
        auto transactions = std::make_unique<cEVEWalletTransactions>();
        transactions->setWTCountHandler([this](std::int32_t eType, std::int32_t lValue) {
            events.append({eType, lValue});
        });
        return transactions;
    }
    // Runs ParseXML directly on a transactions rowset built from the given rows, for wallet 1000,
    // without the simulator or the cache. The returned Money is what the tests compare with the
    // smallest transactionID of the page. The count it fills is discarded.
    Money parse(const QStringList& rows, int charOrCorp = 1) {
        cEVEWalletTransactions transactions;
        std::int32_t count = 0;
        return transactions.ParseXML(character(),
                                     QString::fromUtf8(ApiDocument(u"transactions"_qs, rows)),
                                     charOrCorp, 1000, count);
    }
};

// Fixes date, quantity, client and client name; callers append id, type, station, price and side.
// The failure tests swap the fixed text, such as quantity="3", for a bad value.
QString row(const QString& attributes) {
    return u"<row transactionDateTime=\"2011-05-01 12:00:00\" quantity=\"3\" clientID=\"5\" "
           "clientName=\"Client\" "_qs +
           attributes + u" />"_qs;
}

TEST_P(WalletTransactions, PersonalDownloadCompletesRowsStoresThemOnceAndSkipsValidCache) {
    ASSERT_TRUE(downloader()->GetWalletTransactionCharXML(key(), character()));
    // The first call fetches the page and stores all 30 rows. A second call inside the cache
    // window sends no request. After the window it fetches again but stores no duplicates, so the
    // count stays 30.
    EXPECT_EQ(count(kTable), 30);
    EXPECT_EQ(events.mid(0, 3), (QList<CountEvent>{{0, 0}, {3, 1000}, {1, 1}}));
    EXPECT_EQ(events.last(), CountEvent(2, 30));
    // Every row of a personal download must carry the character's ids, side 1, wallet 1000 and
    // corpID -1.
    const QString mine = QStringLiteral(
                             "CharacterID = %1 AND CharOrCorp = 1 AND corpID = -1 AND "
                             "WalletID = 1000 AND EVEUserID = %2 AND HexID = '%3'")
                             .arg(character().EVEcharID())
                             .arg(character().EVEUserID())
                             .arg(character().HexID());
    EXPECT_EQ(count(kTable, mine), 30);
    // With the seed above, any row whose group or market group was not taken from its type fails
    // this query.
    EXPECT_EQ(count(kTable, u"groupID <> TypeID + 1000 OR marketGroupID <> TypeID + 2000"_qs), 0);
    EXPECT_EQ(count(kTable,
                    u"StationID = 60003760 AND (solarSystemID <> 30000142 OR regionID <> "
                    "10000002)"_qs),
              0);
    // Hek is not seeded, so its rows must fall back to -1 for both system and region.
    EXPECT_EQ(count(kTable, u"StationID = 60005686 AND (solarSystemID <> -1 OR regionID <> -1)"_qs),
              0);
    // Guards the previous check: it would pass trivially if no Hek row had been downloaded.
    EXPECT_GT(count(kTable, u"StationID = 60005686"_qs), 0);

    events.clear();
    ASSERT_TRUE(downloader()->GetWalletTransactionCharXML(key(), character()));
    EXPECT_EQ(sim.requestCount(kTransactionsChar), 1);
    EXPECT_FALSE(events.contains(CountEvent(1, 1)));

    // 31 minutes is past the 30-minute wallet cache, so this third call must reach the simulator
    // again.
    clock->advanceSeconds(31 * 60);
    ASSERT_TRUE(downloader()->GetWalletTransactionCharXML(key(), character()));
    EXPECT_EQ(sim.requestCount(kTransactionsChar), 2);
    EXPECT_EQ(count(kTable), 30);
}

TEST_P(WalletTransactions, ImportFilterDecidesWhichNewRowsAreStoredWhileTheWalkRunsOn) {
    int forCorp = 0;
    // Counts the rows of the first page that the simulator marks as corporation trades. The
    // expected stored counts of each filter are derived from this number.
    for (const SimTransactionRow& r :
         sim.world().transactionPage({character().EVEcharID(), false, 1000}, 0, 2560)) {
        forCorp += r.forCorporation ? 1 : 0;
    }
    ASSERT_GT(forCorp, 0);
    // Filter 1 stores all 30 rows, 2 only the personal ones, 3 only the corporation ones, and 0
    // and 4 store none. In every case the walk still reports 30 at its end.
    const QList<QPair<int, int>> cases = {{1, 30}, {2, 30 - forCorp}, {3, forCorp}, {0, 0}, {4, 0}};
    for (const auto& [filter, stored] : cases) {
        SCOPED_TRACE(filter);
        startApplication({{u"WalletOptions/WTImportFilter"_qs, QString::number(filter)}});
        // The table and the XML cache are both cleared, so each filter case downloads afresh and
        // starts from an empty table.
        ASSERT_TRUE(appDB().Execute(u"DELETE * FROM twnav_tWalletTransactions;"_qs));
        ASSERT_TRUE(appDB().Execute(u"DELETE * FROM twnav_tXMLCache;"_qs));
        events.clear();
        ASSERT_TRUE(downloader()->GetWalletTransactionCharXML(key(), character()));
        EXPECT_EQ(count(kTable), stored);
        EXPECT_EQ(count(kTable, u"TransactionFor = 2"_qs),
                  filter == 1 || filter == 3 ? forCorp : 0);
        EXPECT_EQ(events.last(), CountEvent(2, 30));
    }
}

TEST_P(WalletTransactions, DocumentValuesBecomeColumnsAsTheDesktopProductReadsThem) {
    const QString id = u"transactionID=\"4000000001\" typeID=\"99999\" "_qs;
    // Both rows share one transactionID but differ in side, so both are stored. Station 60099999
    // and type 99999 are unseeded, so all four lookup columns of the first row become -1.
    const Money smallest = parse({
        row(id + u"stationID=\"60099999\" price=\"12.5\" transactionType=\"BUY\" "
                 "transactionFor=\"Corporation\""_qs),
        row(id + u"stationID=\"60003760\" price=\"-20\" transactionType=\"sell\" "
                 "transactionFor=\"corporation\""_qs),
    });
    EXPECT_EQ(smallest, Money::fromWhole(4000000001));
    ASSERT_EQ(count(kTable), 2);
    // The test expects uppercase BUY to be stored as type 2 and "Corporation" as TransactionFor 1.
    // Lowercase "corporation" on the next row is stored as 2.
    EXPECT_EQ(count(kTable,
                    u"TransactionType = 2 AND TransactionFor = 1 AND Price = 12.5 AND "
                    "solarSystemID = -1 AND regionID = -1 AND groupID = -1 AND "
                    "marketGroupID = -1"_qs),
              1);
    // The sale's price of -20 is stored as 20.
    EXPECT_EQ(count(kTable, u"TransactionType = 1 AND TransactionFor = 2 AND Price = 20"_qs), 1);

    // Either side again stores nothing.
    parse({row(id + u"stationID=\"1\" price=\"1\" transactionType=\"buy\""_qs)});
    EXPECT_EQ(count(kTable), 2);

    // A purchase reads back with a negative price; a tax for it changes nothing.
    parse(
        {row(u"transactionID=\"4000000002\" typeID=\"34\" stationID=\"1\" price=\"12.5\" "
             "transactionType=\"buy\""_qs)});
    cEVEWalletTransaction purchase;
    ASSERT_TRUE(purchase.LoadByTransactionID(Money::fromWhole(4000000002)));
    EXPECT_EQ(purchase.TransactionType(), cEVEWalletTransaction::Buy);
    // A purchase stored with price 12.5 is read back negated.
    EXPECT_EQ(purchase.Price(), Money::parse(u"-12.5"));
    EXPECT_EQ(purchase.TransactionDateTimeStr(), u"2011-05-01 12:00:00"_qs);
    EXPECT_EQ(purchase.TransactionID(), Money::fromWhole(4000000002));
    EXPECT_EQ(purchase.SalesTax(), Money());
    EXPECT_EQ(purchase.WTIgnore(), 0);
    cEVEWalletTransaction tax;
    EXPECT_TRUE(tax.SetSalesTax(Money::fromWhole(4000000002), Money::fromWhole(3)));
    // The call returns true even for an id no row has, so its result cannot tell whether a row was
    // touched.
    EXPECT_TRUE(tax.SetSalesTax(Money::fromWhole(4000000099), Money::fromWhole(3)));
    EXPECT_EQ(count(kTable, u"SalesTax <> 0"_qs), 0);
}

// Station 60009999 is never seeded. When the station table exists, the save succeeds with -1 for
// system and region; when the table cannot be read, the save fails and logs.
TEST_P(WalletTransactions, StationThatCannotBeReadFailsTheSaveAndAnUnknownOneGetsMinusOne) {
    struct Case {
        const char* name;
        bool tableReadable;
        bool saved;
    };
    const Case cases[] = {{"a station missing from the table", true, true},
                          {"a station table the database cannot read", false, false}};
    // Incremented before use, so the two cases write ids 901 and 902 and their checks never see
    // each other's row.
    qint64 transactionID = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.tableReadable) {
            // Renaming the table makes the station lookup fail as a query, not merely return no
            // row.
            ASSERT_TRUE(appDB().ExecuteNative(u"ALTER TABLE staStations RENAME TO staHidden"_qs));
        }
        cEVEWalletTransaction wt;
        wt.setTransactionID(Money::fromWhole(++transactionID));
        wt.setTransactionDateTimeStr(u"2011-05-01 12:00:00"_qs);
        wt.setTransactionDateTime(QDateTime(QDate(2011, 5, 1), QTime(12, 0), QTimeZone::utc()));
        wt.setStationID(60009999);
        wt.setTypeID(34);
        wt.setCharOrCorp(1);
        EXPECT_EQ(wt.Save(true), c.saved) << logText().toStdString();
        if (!c.tableReadable) {
            // The table is restored before the log is checked, so a failed assertion does not
            // leave it hidden.
            ASSERT_TRUE(appDB().ExecuteNative(u"ALTER TABLE staHidden RENAME TO staStations"_qs));
            EXPECT_TRUE(logText().contains(u"cEVEWalletTransaction:Save->"_qs))
                << logText().toStdString();
        }
        const QString row = u"TransactionID = "_qs + QString::number(transactionID);
        EXPECT_EQ(count(kTable, row), c.saved ? 1 : 0);
        EXPECT_EQ(count(kTable, row + u" AND solarSystemID = -1 AND regionID = -1"_qs),
                  c.saved ? 1 : 0);
    }
}

// A row that cannot be read fails the download and leaves nothing of its page: the page is
// asked for again, and the pages stored before stay.
TEST_P(WalletTransactions, BadServerInputFailsTheDownloadAndStoresNothingOfItsPage) {
    // Id 100 is stored first. It must survive every failing download below.
    parse(
        {row(u"transactionID=\"100\" typeID=\"34\" stationID=\"1\" price=\"1\" "
             "transactionType=\"sell\""_qs)});
    struct Case {
        const char* name;
        QString from;
        QString to;
        QString failure;
    };
    // -2147483649 is one below the smallest 32-bit integer, so it overflows. An empty date cannot
    // be converted, so it fails as a type mismatch.
    const QList<Case> cases = {
        {"a 32-bit attribute beyond its range", u"quantity=\"3\""_qs,
         u"quantity=\"-2147483649\""_qs,
         u"cEVEWalletTransactionUtil:GetWalletTransactionCharXML->6, Foxfetch, Overflow"_qs},
        {"an empty date", u"transactionDateTime=\"2011-05-01 12:00:00\""_qs,
         u"transactionDateTime=\"\""_qs,
         u"cEVEWalletTransactionUtil:GetWalletTransactionCharXML->13, Foxfetch, Type mismatch"_qs},
    };
    qint64 id = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sale = [](qint64 transactionID) {
            return row(QStringLiteral("typeID=\"34\" stationID=\"1\" price=\"1\" "
                                      "transactionType=\"sell\" transactionID=\"%1\"")
                           .arg(transactionID));
        };
        // The bad row sits between two good ones. Neither the row before it nor the row after it
        // may be stored.
        sim.setDocument(kTransactionsChar,
                        ApiDocument(u"transactions"_qs,
                                    {sale(id + 2), sale(id + 1).replace(c.from, c.to), sale(id)}));
        // Without clearing the cache, the downloader could answer from an earlier document instead
        // of fetching this one.
        ASSERT_TRUE(appDB().Execute(u"DELETE * FROM twnav_tXMLCache;"_qs));
        EXPECT_FALSE(downloader()->GetWalletTransactionCharXML(key(), character()));
        EXPECT_EQ(count(kTable, QStringLiteral("TransactionID >= %1").arg(id)), 0);
        EXPECT_TRUE(logText().contains(c.failure)) << logText().toStdString();
        // A step of 100 keeps each case's ids above everything an earlier case could have stored.
        id += 100;
    }
    EXPECT_EQ(count(kTable, u"TransactionID = 100"_qs), 1);
}

// A number no column holds refuses its row: the walk fails, nothing of the page is stored, and
// the price is never stored as another number (1e400 as 1.00, NaN as 0.00).
TEST_P(WalletTransactions, ANumberNoColumnHoldsRefusesItsRow) {
    struct Case {
        const char* to;
        const char* failure;
    };
    // 1e400 and Infinity lie outside the range of a double, and NaN is no number at all.
    // 922337203685477.5808 and 9.3e14 both exceed 922337203685477.5807, the largest signed 64-bit
    // integer divided by 10000, so they overflow too.
    const Case cases[] = {
        {"price=\"1e400\"", "6, Foxfetch, Overflow"},
        {"price=\"-1e400\"", "6, Foxfetch, Overflow"},
        {"price=\"NaN\"", "13, Foxfetch, Type mismatch"},
        {"price=\"Infinity\"", "6, Foxfetch, Overflow"},
        {"price=\"922337203685477.5808\"", "6, Foxfetch, Overflow"},
        {"price=\"1\" transactionID=\"1e400\"", "6, Foxfetch, Overflow"},
        {"price=\"9.3e14\"", "6, Foxfetch, Overflow"},
    };
    qint64 id = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        auto sale = [](qint64 transactionID, const QString& price) {
            return row(QStringLiteral("typeID=\"34\" stationID=\"60003760\" %1 "
                                      "transactionType=\"sell\" transactionID=\"%2\"")
                           .arg(price)
                           .arg(transactionID));
        };
        ASSERT_TRUE(appDB().Execute(u"DELETE * FROM twnav_tXMLCache;"_qs));
        sim.setDocument(kTransactionsChar,
                        ApiDocument(u"transactions"_qs, {sale(id + 2, u"price=\"1\""_qs),
                                                         sale(id + 1, QLatin1String(c.to)),
                                                         sale(id, u"price=\"1\""_qs)}));
        EXPECT_FALSE(downloader()->GetWalletTransactionCharXML(key(), character()));
        // The table starts this test empty, so any stored row, including a neighbour of the bad
        // one, fails this check.
        EXPECT_EQ(count(kTable), 0);
        EXPECT_TRUE(
            logText().contains(u"cEVEWalletTransactionUtil:GetWalletTransactionCharXML->"_qs +
                               QLatin1String(c.failure)))
            << logText().toStdString();
        id += 100;
    }
}

TEST_P(WalletTransactions, CorporationWalletsAreAskedWithoutCharacterAndAStopEndsTheWalk) {
    setWorld(10, 6);
    auto transactions = downloader();
    int wallet = 0;
    // Type-3 events carry the wallet key about to be walked. When the walk reports a type-2 event
    // while on wallet 1001, the shared RunState is asked to pause.
    transactions->setWTCountHandler([&wallet](std::int32_t eType, std::int32_t lValue) {
        if (eType == 3) {
            wallet = lValue;
        } else if (eType == 2 && wallet == 1001) {
            RunState.Request = RunStateRecord::Pause;
        }
    });
    ASSERT_TRUE(transactions->GetWalletTransactionCorpXML(key(), character()));
    // Only wallets 1000 and 1001 were requested before the pause took effect.
    EXPECT_EQ(bodies(kTransactionsCorp).size(), 2);
    // The page the stop cut short is not stored at all.
    EXPECT_EQ(count(kTable, u"WalletID = 1000"_qs), 6);
    EXPECT_EQ(count(kTable, u"WalletID > 1000"_qs), 0);

    // Set back to Run, so that the second walk does not start under the pause request.
    RunState.Request = RunStateRecord::Run;
    ASSERT_TRUE(downloader()->GetWalletTransactionCorpXML(key(), character()));
    const QStringList sent = bodies(kTransactionsCorp);
    // 1000 comes from the cache; the page of 1001 that the stop cut short is fetched again.
    ASSERT_EQ(sent.size(), 8);
    for (int k = 0; k < 8; ++k) {
        // Bodies accumulate over both walks: k = 0, 1 give 1000, 1001, then k = 2..7 give
        // 1001..1006. Each wallet is one page (rowCount 2560, fromID 0) asked with the corporation
        // key and no characterID.
        EXPECT_EQ(sent[k], QStringLiteral("keyID=%1&vCode=%2&accountKey=%3&rowCount=2560&fromID=0")
                               .arg(key().KeyIDCorp())
                               .arg(key().VCodeCorp())
                               .arg(1000 + (k < 2 ? k : k - 1)));
    }
    // Seven wallets of 6 rows each, all marked as corporation rows with the character's
    // corporation id and name.
    EXPECT_EQ(count(kTable, QStringLiteral("CharOrCorp = 2 AND corpID = %1 AND corpName = '%2'")
                                .arg(character().EVECorpID())
                                .arg(character().EVECorpName())),
              7 * 6);
    // Corporation rows name the member who traded.
    EXPECT_EQ(count(kTable, u"CharacterID > 0 AND CharacterName <> ''"_qs), count(kTable));
}

// Of a page whose transactions are partly stored, exactly the missing ones are stored: a
// transaction is known by its id, side and type, and one the page repeats is stored once.
TEST_P(WalletTransactions, APageStoresExactlyItsMissingTransactions) {
    auto trade = [](int id, const char* type) {
        return row(QStringLiteral("typeID=\"34\" stationID=\"60003760\" price=\"2\" "
                                  "transactionType=\"%1\" transactionID=\"%2\"")
                       .arg(QLatin1String(type))
                       .arg(id));
    };
    // Stores 501 sell and 500 buy as ids 1 and 2.
    parse({trade(501, "sell"), trade(500, "buy")});
    ASSERT_EQ(count(kTable), 2);
    // The new rows are 503 sell, 501 buy (same id, other side) and the first 502 sell. The 501
    // sell and 500 buy are already stored, and the second 502 sell repeats the page, so 3 rows are
    // added for a total of 5.
    const Money smallest = parse({trade(503, "sell"), trade(501, "sell"), trade(501, "buy"),
                                  trade(502, "sell"), trade(500, "buy"), trade(502, "sell")});
    EXPECT_EQ(smallest, Money::fromWhole(500));
    EXPECT_EQ(count(kTable), 5);
    EXPECT_EQ(count(kTable, u"TransactionID = 501"_qs), 2);
    EXPECT_EQ(count(kTable, u"TransactionID = 502"_qs), 1);
    // The two rows stored first keep identities 1 and 2, so known rows were skipped, not deleted
    // and reinserted.
    EXPECT_EQ(count(kTable, u"ID <= 2 AND TransactionID IN (500, 501)"_qs), 2);
}

// Pages of new rows of lengths that fill whole batches, part of one, and a run of shorter ones:
// every row is stored once, and the identities follow the order of the page.
TEST_P(WalletTransactions, NewRowsOfAPageAreStoredInPageOrder) {
    int next = 1000;
    qint64 stored = 0;
    // The page sizes run 1, 63, 64, 100 and 200, with transactionIDs counting down from next
    // without overlapping earlier pages.
    for (const int rows : {1, 63, 64, 100, 200}) {
        SCOPED_TRACE(rows);
        QStringList page;
        for (int i = 0; i < rows; ++i) {
            page << row(QStringLiteral("typeID=\"34\" stationID=\"60003760\" price=\"2\" "
                                       "transactionType=\"buy\" transactionID=\"%1\"")
                            .arg(next - i));
        }
        parse(page);
        stored += rows;
        ASSERT_EQ(count(kTable), stored);
        // Page order is descending transactionID: a higher ID stores a lower transaction.
        EXPECT_EQ(count(kTable, QStringLiteral("ID > %1 AND ID + TransactionID = %2")
                                    .arg(stored - rows)
                                    .arg(stored - rows + 1 + next)),
                  rows);
        next -= rows;
    }
}

// An insert the database refuses in the middle of a long page rolls the whole page back.
TEST_P(WalletTransactions, ARefusedRowInTheMiddleOfAPageLeavesThePageUnstored) {
    // Passing false fetches the application's existing connection without opening it, so the
    // trigger is created on the same database the parser writes to.
    QSqlDatabase handle = QSqlDatabase::database(appDB().ConnectionName(), false);
    QSqlQuery query(handle);
    const bool sqlite = appDB().provider() == cDBConnection::Provider::SQLite;
    // SQLite takes the trigger in one statement. PostgreSQL needs a trigger function first, then
    // the trigger that calls it. Either way, only an insert of transaction 950 is refused.
    const QStringList refuse =
        sqlite ? QStringList{u"CREATE TRIGGER test_refuse BEFORE INSERT ON twnav_tWalletTransactions "
                             "WHEN NEW.TransactionID = 950 BEGIN SELECT RAISE(ABORT, 'refused'); "
                             "END"_qs}
               : QStringList{u"CREATE FUNCTION test_refuse() RETURNS trigger LANGUAGE plpgsql AS $$ "
                             "BEGIN IF NEW.TransactionID = 950 THEN RAISE EXCEPTION 'refused'; "
                             "END IF; RETURN NEW; END $$"_qs,
                             u"CREATE TRIGGER test_refuse BEFORE INSERT ON twnav_tWalletTransactions "
                             "FOR EACH ROW EXECUTE FUNCTION test_refuse()"_qs};
    for (const QString& statement : refuse) {
        ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
    }
    QStringList page;
    // Rows go from 1000 down to 901, so 950 is the 51st, and 50 rows precede it within the same
    // page.
    for (int i = 0; i < 100; ++i) {
        page << row(QStringLiteral("typeID=\"34\" stationID=\"60003760\" price=\"2\" "
                                   "transactionType=\"buy\" transactionID=\"%1\"")
                        .arg(1000 - i));
    }
    // ParseXML may throw or return on the refusal; the assertion after the block holds for both
    // outcomes.
    try {
        parse(page);
    } catch (const std::exception&) {
        // The failure is the walk's to report; what matters here is what stayed stored.
    }
    EXPECT_EQ(count(kTable), 0);
}

// Runs every TEST_P of this fixture once per database backend, which is why the trigger setup
// branches on the provider.
FOXFETCH_ON_BOTH_BACKENDS(WalletTransactions);

}  // namespace
