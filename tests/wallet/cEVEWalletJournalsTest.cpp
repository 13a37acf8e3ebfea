// The journal downloader against the in-process simulator and a real database, and its parser
// on document text.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <algorithm>
#include <functional>

#include "WalletFixture.h"
#include "api/cXMLCacheFile.h"
#include "app/RunState.h"
#include "app/UiPump.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "wallet/cEVEWalletJournal.h"
#include "wallet/cEVEWalletJournals.h"
#include "wallet/cEVEWalletTransaction.h"
#include "wallet/cEVEWalletTransactions.h"

namespace {

// Name of the journal table; `count(kJournal, ...)` counts the entries each test leaves stored.
const QString kJournal = cEVEWalletJournal::TableName();
// Name of the transactions table, whose SalesTax column the tax tests read back.
const QString kTransactions = cEVEWalletTransaction::TableName();

// One journal row in the API's attribute form; the optional argName1 carries the transaction ID
// that ties a sale entry (refTypeID 2) to its transaction.
QString entry(const QString& date, qint64 refID, int refTypeID = 10,
              const QString& amount = u"-1.00"_qs, const QString& argName1 = QString()) {
    // The last `.arg` fills %4 and %5 in one call, so argName1 and amount are substituted
    // together.
    return QStringLiteral(
               "<row date=\"%1\" refID=\"%2\" refTypeID=\"%3\" ownerName1=\"A\" ownerID1=\"1\" "
               "ownerName2=\"B\" ownerID2=\"2\" argName1=\"%4\" argID1=\"0\" amount=\"%5\" "
               "balance=\"100.00\" reason=\"\" />")
        .arg(date)
        .arg(refID)
        .arg(refTypeID)
        .arg(argName1, amount);
}

// One personal transaction at a fixed time of type 34 and price 10.00; only the ID and the
// "sell"/"buy" side vary between calls.
QString saleRow(qint64 id, const char* type) {
    return QStringLiteral(
               "<row transactionDateTime=\"2011-05-01 12:00:00\" transactionID=\"%1\" "
               "quantity=\"1\" typeID=\"34\" price=\"10.00\" clientID=\"5\" clientName=\"C\" "
               "stationID=\"60003760\" transactionType=\"%2\" transactionFor=\"personal\" />")
        .arg(id)
        .arg(QLatin1String(type));
}

// The journal's rowset is named "entries"; `ApiDocument` gives bytes, and ParseXML takes a
// QString.
QString entries(const QStringList& rows) {
    return QString::fromUtf8(ApiDocument(u"entries"_qs, rows));
}

// Journal tests on the shared wallet fixture; FOXFETCH_ON_BOTH_BACKENDS runs each one once per
// database backend.
class WalletJournal : public WalletTest {
protected:
    // A fresh downloader per call, so no in-memory state carries from one download to the next.
    // The handler appends each (eType, lValue) to the fixture's `events` for the tests to read.
    std::unique_ptr<cEVEWalletJournals> downloader() {
        auto journals = std::make_unique<cEVEWalletJournals>();
        journals->setWJCountHandler([this](std::int32_t eType, std::int32_t lValue) {
            events.append({eType, lValue});
        });
        return journals;
    }
    // The smallest refID of the newest page of a wallet.
    Money smallestOfFirstPage(const WalletRef& wallet) {
        // -1 marks "no row yet", so the first refID is taken as it is; the refIDs are nonnegative,
        // so the sentinel never wins `std::min`.
        qint64 smallest = -1;
        // Asks the simulated world for its newest page of 2560 rows from fromID 0, the same page
        // the downloader receives first.
        for (const JournalRow& row : sim.world().journalPage(wallet, 0, 2560)) {
            smallest = smallest < 0 ? row.refID : std::min(smallest, row.refID);
        }
        // Returned as Money because the downloader handles refIDs as Money, and the request body
        // is compared through `toWhole()`.
        return Money::fromWhole(smallest);
    }
    // An event of type 1 is sent once per page actually fetched and parsed, so this counts pages,
    // not requests.
    int pagesFetched() const {
        return static_cast<int>(std::count_if(events.cbegin(), events.cend(),
                                              [](const CountEvent& e) { return e.first == 1; }));
    }
};

TEST_P(WalletJournal, FullPageAsksForTheNextOlderPageFromItsSmallestRefID) {
    const WalletRef wallet{character().EVEcharID(), false, 1000};
    // 2560 rows fill one page. 2559 rows need one request. 2560 and 2561 both need a second one,
    // because a full page cannot show that nothing older remains.
    for (const int rows : {2559, 2560, 2561}) {
        SCOPED_TRACE(rows);
        setWorld(rows, 30);
        // Each pass starts with no stored entries and no cached pages, so every pass downloads
        // from the simulator again.
        ASSERT_TRUE(appDB().Execute(u"DELETE * FROM twnav_tWalletJournal;"_qs));
        ASSERT_TRUE(appDB().Execute(u"DELETE * FROM twnav_tXMLCache;"_qs));
        sim.clearRequests();
        ASSERT_TRUE(downloader()->GetWalletJournalCharXML(key(), character()));
        const QStringList sent = bodies(kJournalChar);
        // For example, 2560 rows: the first page is full, so a second request follows. It brings
        // no row, and the walk ends with both requests sent.
        ASSERT_EQ(sent.size(), rows < 2560 ? 1 : 2);
        // The newest page is always asked with fromID=0.
        EXPECT_TRUE(sent[0].endsWith(u"&rowCount=2560&fromID=0"_qs)) << sent[0].toStdString();
        if (sent.size() > 1) {
            // The older page is asked from the smallest refID the newest page held.
            const QString from = QString::number(smallestOfFirstPage(wallet).toWhole());
            EXPECT_TRUE(sent[1].endsWith(u"&rowCount=2560&fromID="_qs + from))
                << sent[1].toStdString();
        }
        // However many pages it took, each row of the world is stored exactly once.
        EXPECT_EQ(count(kJournal), rows);
    }
}

TEST_P(WalletJournal, SecondRunInsertsNothingAndWithinTheCacheTimeDoesNotParse) {
    ASSERT_TRUE(downloader()->GetWalletJournalCharXML(key(), character()));
    // The run begins with (0,0), then (3, wallet 1000), then (1, page 1), then (2, n) once per row
    // parsed; the default world has 40 rows, so the last event is (2,40).
    const QList<CountEvent> expectedStart = {{0, 0}, {3, 1000}, {1, 1}, {2, 1}, {2, 2}};
    EXPECT_EQ(events.mid(0, 5), expectedStart);
    EXPECT_EQ(events.last(), CountEvent(2, 40));
    EXPECT_EQ(count(kJournal), 40);
    EXPECT_TRUE(statusLines().contains(u"Attempting to download "_qs + sim.baseUrl() +
                                       kJournalChar + u" ..."_qs));

    events.clear();
    // The page is still in its cache time: no new request, no page event and no new rows.
    ASSERT_TRUE(downloader()->GetWalletJournalCharXML(key(), character()));
    EXPECT_EQ(sim.requestCount(kJournalChar), 1);
    EXPECT_EQ(pagesFetched(), 0);
    EXPECT_EQ(count(kJournal), 40);

    // Moves the manual clock past the cache time; the simulator's world follows the same clock.
    clock->advanceSeconds(31 * 60);
    events.clear();
    ASSERT_TRUE(downloader()->GetWalletJournalCharXML(key(), character()));
    // The second request parses the page again, but every entry already exists, so the count stays
    // 40.
    EXPECT_EQ(sim.requestCount(kJournalChar), 2);
    EXPECT_EQ(pagesFetched(), 1);
    EXPECT_EQ(count(kJournal), 40);
}

// Which copies of an entry are rows of their own: side, wallet owner, time and refID decide.
TEST_P(WalletJournal, AnEntryIsStoredOncePerSideOwnerTimeAndRefID) {
    // One ParseXML call: which character, which side (1 personal, 2 corporation) and which rows.
    struct Parse {
        int character;
        int charOrCorp;
        QStringList rows;
    };
    // A named set of parses and the number of journal rows they must leave stored.
    struct Case {
        const char* name;
        QList<Parse> parses;
        int rows;
    };
    const QString t1 = u"2011-05-01 12:34:56"_qs;
    const QString t2 = u"2011-05-01 12:34:57"_qs;
    // A refID beyond the 32-bit range, so the key and the lookup must carry wide values.
    const qint64 r = 5000000000;
    // The corporation journal seen through two members stores one row, because characterID does
    // not separate corporation copies. Two personal journals store two rows. Parsing the same
    // document twice stores one.
    const QList<Case> cases = {
        {"personal and corporation copy", {{0, 1, {entry(t1, r)}}, {0, 2, {entry(t1, r)}}}, 2},
        {"same refID at another time", {{0, 1, {entry(t1, r), entry(t2, r)}}}, 2},
        {"same time, another refID", {{0, 1, {entry(t1, r), entry(t1, r + 1)}}}, 2},
        {"personal journals of two characters",
         {{0, 1, {entry(t1, r)}}, {1, 1, {entry(t1, r)}}},
         2},
        {"corporation journal through two members",
         {{0, 2, {entry(t1, r)}}, {1, 2, {entry(t1, r)}}},
         1},
        {"the same document again", {{0, 1, {entry(t1, r)}}, {0, 1, {entry(t1, r)}}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(appDB().Execute(u"DELETE * FROM twnav_tWalletJournal;"_qs));
        for (const Parse& p : c.parses) {
            // A new object per parse, so only the database's existence tests, not in-memory state,
            // prevent duplicates.
            cEVEWalletJournals journals;
            std::int32_t rows = 0;
            journals.ParseXML(character(p.character), entries(p.rows), p.charOrCorp, 1000, rows);
            // `rows` counts every row of the rowset, whether or not it was stored.
            EXPECT_EQ(rows, p.rows.size());
        }
        EXPECT_EQ(count(kJournal), c.rows);
    }
}

TEST_P(WalletJournal, StoredEntryReadsBackAndItsLookupQuotesTheText) {
    cEVEWalletJournals journals;
    std::int32_t rows = 0;
    // ParseXML returns the smallest refID of the rowset, which the page walk uses as the next
    // fromID.
    const Money smallest = journals.ParseXML(
        character(), entries({entry(u"2011-05-01 12:34:56"_qs, 3960734566, 2, u"-1.50"_qs)}), 1,
        1000, rows);
    EXPECT_EQ(smallest, Money::fromWhole(3960734566));
    // Count() is the number of entries this object stored; the log is printed when it is not 1.
    ASSERT_EQ(journals.Count(), 1) << logText().toStdString();

    cEVEWalletJournal loaded;
    // The unique key is the time's digits followed by the refID: "2011-05-01 12:34:56" and
    // 3960734566 give 20110501123456 followed by 3960734566.
    ASSERT_TRUE(loaded.LoadByRefIDUnique(u"201105011234563960734566"_qs));
    EXPECT_TRUE(journals.Contains(loaded.Key()));
    EXPECT_EQ(loaded.refID(), Money::fromWhole(3960734566));
    // "-1.50" reads back as the same Money as "-1.5".
    EXPECT_EQ(loaded.amount(), Money::parse(u"-1.5"));
    EXPECT_EQ(loaded.journalDateTimeStr(), u"2011-05-01 12:34:56"_qs);
    EXPECT_EQ(loaded.journalDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_qs),
              u"2011-05-01 12:34:56"_qs);
    EXPECT_EQ(loaded.characterID(), character().EVEcharID());
    // A personal entry is stored with corpID -1.
    EXPECT_EQ(loaded.corpID(), -1);
    // The entry carries the same HexID as the character it was downloaded for.
    EXPECT_EQ(loaded.HexID(), character().HexID());

    // Text from outside reaches the statement only as a quoted literal.
    cEVEWalletJournal other;
    // The text contains a quote and an always-true condition. As a quoted literal it matches no
    // key, so the load fails.
    EXPECT_FALSE(other.LoadByRefIDUnique(u"x' OR 'a'='a"_qs));
    // The log must not show that event line, so the lookup text ran as a literal and not as part
    // of the statement.
    EXPECT_FALSE(logText().contains(u"EventID  : 105"_qs)) << logText().toStdString();
}

// The date as sent is kept as text; the stored time and the key come from the date read, with
// the spaces around it dropped; a date that does not exist is refused.
TEST_P(WalletJournal, AnEntrysDateGivesItsStoredTimeAndKey) {
    struct Case {
        const char* name;
        QString date;
        qint64 refID;
        // An empty key marks a case whose entry ParseXML must refuse.
        QString key;  // empty: the entry is refused
    };
    // Two dates must be refused: 29 February 2011 is not a date, and hour 24 is past the day.
    const QList<Case> cases = {
        {"as the server sends it", u"2011-05-01 12:34:56"_qs, 101, u"20110501123456101"_qs},
        {"with spaces around it", u"  2011-12-31 23:59:59 "_qs, 102, u"20111231235959102"_qs},
        {"the last day of a leap February", u"2012-02-29 00:00:00"_qs, 103,
         u"20120229000000103"_qs},
        {"a day February does not have", u"2011-02-29 00:00:00"_qs, 104, QString()},
        {"an hour past the day", u"2011-05-01 24:00:00"_qs, 105, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cEVEWalletJournals journals;
        std::int32_t rows = 0;
        // Side 1 and wallet 1000, as the personal journal is parsed.
        journals.ParseXML(character(), entries({entry(c.date, c.refID)}), 1, 1000, rows);
        cEVEWalletJournal loaded;
        if (c.key.isEmpty()) {
            EXPECT_EQ(journals.Count(), 0);
            // The refusal is checked in the table as well as in the object's Count().
            EXPECT_EQ(count(kJournal, u"refID = %1"_qs.arg(c.refID)), 0);
            continue;
        }
        ASSERT_EQ(journals.Count(), 1) << logText().toStdString();
        ASSERT_TRUE(loaded.LoadByRefIDUnique(c.key));
        // The text column keeps the date exactly as sent, spaces included.
        EXPECT_EQ(loaded.journalDateTimeStr(), c.date);
        // The stored time, read back, equals the trimmed date.
        EXPECT_EQ(loaded.journalDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_qs), c.date.trimmed());
    }
}

// A page's text reaches the stored entries as sent, whatever its characters.
TEST_P(WalletJournal, TextOutsideAsciiOfADownloadedPageIsStoredUnchanged) {
    // Built from UTF-8 bytes, so the expected name holds characters outside ASCII, including one
    // beyond the 16-bit range.
    const QString owner =
        QString::fromUtf8("\xc3\x86rin \xce\xa9mega \xe2\x9c\x93 \xf0\x9d\x84\x9e");
    // The reason as it reads once parsed. In the row it is written with the ampersand escaped as
    // &amp;.
    const QString reason = QString::fromUtf8("Caf\xc3\xa9 \xc2\xab & \xc2\xbb \xe6\x97\xa5");
    const QString row =
        entry(u"2011-05-01 12:34:56"_qs, 3960734566)
            .replace(u"ownerName1=\"A\""_qs, u"ownerName1=\""_qs + owner + u'"')
            .replace(u"reason=\"\""_qs, u"reason=\"Caf\u00e9 \u00ab &amp; \u00bb \u65e5\""_qs);
    // The simulator serves this document in place of the world's page, so the download goes
    // through the HTTP path and the cache.
    sim.setDocument(kJournalChar, ApiDocument(u"entries"_qs, {row}));
    ASSERT_TRUE(downloader()->GetWalletJournalCharXML(key(), character()));

    cEVEWalletJournal loaded;
    ASSERT_TRUE(loaded.LoadByRefIDUnique(u"201105011234563960734566"_qs))
        << logText().toStdString();
    EXPECT_EQ(loaded.ownerName1(), owner);
    EXPECT_EQ(loaded.reason(), reason);
}

TEST_P(WalletJournal, ParseXMLTellsNoDocumentFromAnEmptyRowset) {
    struct Case {
        const char* name;
        QString xml;
        Money result;
    };
    // A body that is not XML, and one without a rowset, both give a default Money. An empty rowset
    // gives -1, so a caller can tell "no document" from "no rows".
    const QList<Case> cases = {
        {"not XML", u"<html><body>busy"_qs, Money()},
        {"no rowset", u"<eveapi><result/></eveapi>"_qs, Money()},
        {"empty rowset", entries({}), Money::fromWhole(-1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cEVEWalletJournals journals;
        // 77 is a value ParseXML must leave untouched in these cases.
        std::int32_t rows = 77;
        EXPECT_EQ(journals.ParseXML(character(), c.xml, 1, 1000, rows), c.result);
        EXPECT_EQ(rows, 77);  // set only when the rowset has rows
    }
    EXPECT_EQ(count(kJournal), 0);
}

TEST_P(WalletJournal, TaxEntrySetsSalesTaxOfTheSellRowOnly) {
    const QString t = u"2011-05-01 12:00:00"_qs;
    cEVEWalletTransactions transactions;
    std::int32_t rows = 0;
    // Transaction 777 has a sell row and a buy row; 778 has only a buy row.
    transactions.ParseXML(
        character(),
        QString::fromUtf8(ApiDocument(
            u"transactions"_qs, {saleRow(777, "sell"), saleRow(777, "buy"), saleRow(778, "buy")})),
        1, 1000, rows);
    ASSERT_EQ(count(kTransactions), 3);

    cEVEWalletJournals journals;
    // Each tax entry (refTypeID 54) has the refID one above its sale entry (refTypeID 2), whose
    // argName1 names the transaction. 7000 names transaction 779, which has no row, and has no tax
    // entry.
    journals.ParseXML(
        character(),
        entries({entry(t, 5001, 54, u"-12.34"_qs), entry(t, 5000, 2, u"1000"_qs, u"777"_qs),
                 entry(t, 6001, 54, u"-3.00"_qs), entry(t, 6000, 2, u"-10"_qs, u"778"_qs),
                 entry(t, 7000, 2, u"5"_qs, u"779"_qs)}),
        1, 1000, rows);
    ASSERT_EQ(count(kJournal), 5);
    // Only the sell row of 777 takes the tax, as a positive 12.34 from the -12.34 entry. The buy
    // row of 777 and the buy row of 778 stay 0.
    EXPECT_EQ(count(kTransactions, u"TransactionType = 1 AND SalesTax = 12.34"_qs), 1);
    EXPECT_EQ(count(kTransactions, u"TransactionType = 2 AND SalesTax = 0"_qs), 2);

    // Through the simulator: transactions first, then the journal.
    cEVEWalletTransactions wts;
    // Against the simulator the tables still hold the parsed rows; the check is that buys stay
    // untaxed and some sale is taxed.
    ASSERT_TRUE(wts.GetWalletTransactionCharXML(key(), character()));
    ASSERT_TRUE(downloader()->GetWalletJournalCharXML(key(), character()));
    EXPECT_GT(count(kTransactions, u"TransactionType = 1 AND SalesTax > 0"_qs), 0);
    EXPECT_EQ(count(kTransactions, u"TransactionType = 2 AND SalesTax <> 0"_qs), 0);
}

TEST_P(WalletJournal, SalesTaxIsLinkedFromWhicheverSideIsStoredSecond) {
    // The journal first: the sale takes its tax when it is stored.
    const QString t = u"2011-05-01 12:00:00"_qs;
    std::int32_t rows = 0;
    cEVEWalletJournals journals;
    // The journal is parsed before any transaction exists, so the tax must be applied when the
    // transaction rows arrive.
    journals.ParseXML(
        character(),
        entries({entry(t, 5001, 54, u"-12.34"_qs), entry(t, 5000, 2, u"1000"_qs, u"777"_qs),
                 entry(t, 6001, 54, u"-3.00"_qs), entry(t, 6000, 2, u"-10"_qs, u"778"_qs)}),
        1, 1000, rows);
    cEVEWalletTransactions transactions;
    transactions.ParseXML(character(),
                          QString::fromUtf8(ApiDocument(
                              u"transactions"_qs, {saleRow(777, "sell"), saleRow(777, "buy"),
                                                   saleRow(778, "buy"), saleRow(779, "sell")})),
                          1, 1000, rows);
    // 779 is a sell with no journal entry, so it is stored without tax.
    ASSERT_EQ(count(kTransactions), 4);
    EXPECT_EQ(count(kTransactions,
                    u"TransactionID = 777 AND TransactionType = 1 AND SalesTax = 12.34"_qs),
              1);
    // Exactly one row is taxed: the sell row of 777.
    EXPECT_EQ(count(kTransactions, u"SalesTax <> 0"_qs), 1);

    // Through the simulator, either order of the two downloads gives the same sales their tax.
    QList<qint64> taxed;
    for (const bool journalFirst : {false, true}) {
        SCOPED_TRACE(journalFirst ? "journal first" : "transactions first");
        for (const QString& table : {kJournal, kTransactions, cXMLCacheFile::TableName()}) {
            // The cache is cleared too, so each order downloads both documents from the simulator.
            ASSERT_TRUE(appDB().Execute(u"DELETE * FROM "_qs + table + u';'));
        }
        cEVEWalletTransactions wts;
        if (!journalFirst) {
            ASSERT_TRUE(wts.GetWalletTransactionCharXML(key(), character()));
        }
        ASSERT_TRUE(downloader()->GetWalletJournalCharXML(key(), character()));
        if (journalFirst) {
            ASSERT_TRUE(wts.GetWalletTransactionCharXML(key(), character()));
        }
        // The number of taxed sales for each order. The two are compared after the loop, so the
        // order of the downloads must not change it.
        taxed << count(kTransactions, u"TransactionType = 1 AND SalesTax > 0"_qs);
        EXPECT_EQ(count(kTransactions, u"TransactionType = 2 AND SalesTax <> 0"_qs), 0);
    }
    EXPECT_GT(taxed.first(), 0);
    EXPECT_EQ(taxed.last(), taxed.first());
}

TEST_P(WalletJournal, PageCutShortOrNotCommittedIsFetchedAgainAndTheRestStored) {
    // 60 rows fit on one page, so all of them sit on the page being cut short.
    setWorld(60, 0);
    struct Case {
        const char* name;
        bool stop;    // a stop request after the 30th row
        bool result;  // of the interrupted download
        qint64 kept;  // rows the interrupted download leaves
    };
    // Neither leaves half of the page stored: a stop rolls the page back as a refused commit
    // does.
    const Case cases[] = {{"a stop in the middle of the page", true, true, 0},
                          {"a commit the database refuses", false, false, 0}};
    int requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& table : {kJournal, cXMLCacheFile::TableName()}) {
            ASSERT_TRUE(appDB().Execute(u"DELETE * FROM "_qs + table + u';'));
        }
        if (!c.stop) {
            // From here the database refuses commits after an insert into the journal table; an
            // empty QString means the setup worked.
            ASSERT_EQ(RefuseCommitsAfterInsert(appDB(), kJournal), QString());
        }
        {
            cEVEWalletJournals journals;
            // Asks for a pause when the 30th row of the page has been parsed.
            journals.setWJCountHandler([&c](std::int32_t eType, std::int32_t lValue) {
                if (c.stop && eType == 2 && lValue == 30) {
                    RunState.Request = RunStateRecord::Pause;
                }
            });
            // The stop ends the walk with a success; the refused commit makes it fail.
            EXPECT_EQ(journals.GetWalletJournalCharXML(key(), character()), c.result);
        }
        // Clears the stop request, or the next download would stop at once.
        RunState.Request = RunStateRecord::Run;
        if (!c.stop) {
            ASSERT_EQ(AllowCommits(appDB(), kJournal), QString());
        }
        EXPECT_EQ(count(kJournal), c.kept);
        // Neither case leaves a transaction open on the connection.
        EXPECT_FALSE(appDB().InTransaction());

        // The page's cache row stayed pending: the next call fetches it again and the existence
        // tests store the rest.
        ASSERT_TRUE(downloader()->GetWalletJournalCharXML(key(), character()));
        // Each case adds the interrupted request and the one that fetches the page again.
        requests += 2;
        EXPECT_EQ(sim.requestCount(kJournalChar), requests);
        EXPECT_EQ(count(kJournal), 60);
        // Now the page is cached with its rows.
        ASSERT_TRUE(downloader()->GetWalletJournalCharXML(key(), character()));
        // A further call within the cache time sends no request.
        EXPECT_EQ(sim.requestCount(kJournalChar), requests);
    }
}

// A newer page that is still cached does not end the walk: an older page that a stop left
// pending is fetched at the next call, past the cached one, and then both are served.
TEST_P(WalletJournal, OlderPageLeftPendingIsFetchedPastTheCachedNewerOne) {
    // 2600 rows: a full first page of 2560 rows, then a second page of 40.
    setWorld(2600, 0);
    {
        cEVEWalletJournals journals;
        std::int32_t page = 0;
        // `page` follows the page events, so the pause hits only row 20 of the second page.
        journals.setWJCountHandler([&page](std::int32_t eType, std::int32_t lValue) {
            if (eType == 1) {
                page = lValue;
            } else if (eType == 2 && page == 2 && lValue == 20) {
                RunState.Request = RunStateRecord::Pause;
            }
        });
        EXPECT_TRUE(journals.GetWalletJournalCharXML(key(), character()));
    }
    RunState.Request = RunStateRecord::Run;
    // The stop rolled back the second page.
    EXPECT_EQ(count(kJournal), 2560);
    EXPECT_EQ(sim.requestCount(kJournalChar), 2);

    ASSERT_TRUE(downloader()->GetWalletJournalCharXML(key(), character()));
    // The next call serves page one from the cache and still walks on to the pending second page.
    EXPECT_EQ(sim.requestCount(kJournalChar), 3) << "the second page only";
    EXPECT_EQ(count(kJournal), 2600);
    ASSERT_TRUE(downloader()->GetWalletJournalCharXML(key(), character()));
    // Now both pages are cached, and a further call sends no request.
    EXPECT_EQ(sim.requestCount(kJournalChar), 3);
}

TEST_P(WalletJournal, CorporationKeyWalksSevenWalletsAndASecondMemberStoresNothingNew) {
    // 12 journal rows in each of the seven corporation wallets.
    setWorld(12, 5);
    ASSERT_TRUE(downloader()->GetWalletJournalCorpXML(key(), character(0)));
    const QStringList sent = bodies(kJournalCorp);
    ASSERT_EQ(sent.size(), 7);
    for (int k = 0; k < 7; ++k) {
        // Wallets are walked in order, with accountKey 1000 to 1006 and the corporation key pair.
        EXPECT_EQ(sent[k], QStringLiteral("keyID=%1&vCode=%2&characterID=%3&accountKey=%4"
                                          "&rowCount=2560&fromID=0")
                               .arg(key().KeyIDCorp())
                               .arg(key().VCodeCorp())
                               .arg(character(0).EVEcharID())
                               .arg(1000 + k));
    }
    EXPECT_EQ(count(kJournal, u"CharOrCorp = 2"_qs), 7 * 12);
    // Corporation entries are stored with the corporation ID as characterID too, which is why a
    // second member finds them already present.
    EXPECT_EQ(count(kJournal, QStringLiteral("characterID = %1 AND corpID = %1 AND WalletID = 1006")
                                  .arg(character(0).EVECorpID())),
              12);
    // Event (0,0) appears once per wallet.
    EXPECT_EQ(events.count(CountEvent(0, 0)), 7);
    EXPECT_TRUE(statusLines().contains(u"Attempting to download "_qs + sim.baseUrl() +
                                       kJournalCorp + u" for wallet #1003 ..."_qs));

    // The second member sends all seven requests again but stores no row.
    ASSERT_TRUE(downloader()->GetWalletJournalCorpXML(key(), character(1)));
    EXPECT_EQ(sim.requestCount(kJournalCorp), 14);
    EXPECT_EQ(count(kJournal), 7 * 12);
}

TEST_P(WalletJournal, StopDuringTheThirdCorporationWalletLeavesTheLaterWalletsUntouched) {
    setWorld(12, 5);
    auto journals = downloader();
    int wallet = 0;
    // `wallet` follows the wallet events (type 3), so the exit request hits row 3 of wallet 1002.
    journals->setWJCountHandler([&wallet](std::int32_t eType, std::int32_t lValue) {
        if (eType == 3) {
            wallet = lValue;
        } else if (eType == 2 && wallet == 1002 && lValue == 3) {
            RunState.Request = RunStateRecord::Exit;
        }
    });
    ASSERT_TRUE(journals->GetWalletJournalCorpXML(key(), character()));
    // Three requests: wallets 1000, 1001 and the one that was cut short; none after the stop.
    EXPECT_EQ(bodies(kJournalCorp).size(), 3);
    // The stop rolls back the page it cut short.
    EXPECT_EQ(count(kJournal, u"WalletID = 1002"_qs), 0);
    // The two wallets before the stop keep their 12 rows each.
    EXPECT_EQ(count(kJournal, u"WalletID < 1002"_qs), 2 * 12);
    EXPECT_EQ(count(kJournal, u"WalletID > 1002"_qs), 0);
}

TEST_P(WalletJournal, BadServerInputFailsTheDownloadAndStoresNothingOfItsPage) {
    // One entry stored by an earlier download.
    cEVEWalletJournals earlier;
    std::int32_t rows = 0;
    // An entry from an earlier run, which no failed page may remove.
    earlier.ParseXML(character(), entries({entry(u"2011-04-01 00:00:00"_qs, 4000)}), 1, 1000, rows);
    ASSERT_EQ(count(kJournal), 1);

    const QString t = u"2011-05-01 12:00:00"_qs;
    struct Case {
        const char* name;
        QByteArray body;
        bool result;
        int stored;
        QString failure;
    };
    // Each bad row comes after good rows of the same page, so a refusal must take back the rows
    // parsed before it. A body that is not XML is no failure but stores nothing.
    const QList<Case> cases = {
        {"a 32-bit attribute beyond its range",
         ApiDocument(u"entries"_qs,
                     {entry(t, 5003), entry(t, 5002),
                      entry(t, 5001).replace(u"ownerID1=\"1\""_qs, u"ownerID1=\"4294967296\""_qs)}),
         false, 0, u"cEVEWalletJournals:GetWalletJournalCharXML->6, Foxfetch, Overflow"_qs},
        {"an empty date",
         ApiDocument(u"entries"_qs, {entry(t, 6002), entry(QString(), 6001), entry(t, 6000)}),
         false, 0, u"cEVEWalletJournals:GetWalletJournalCharXML->13, Foxfetch, Type mismatch"_qs},
        {"a page that is not XML", "<html><body>Service unavailable", true, 0, QString()},
    };
    qint64 expected = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the cache makes each case fetch its own document.
        ASSERT_TRUE(appDB().Execute(u"DELETE * FROM twnav_tXMLCache;"_qs));
        sim.setDocument(kJournalChar, c.body);
        EXPECT_EQ(downloader()->GetWalletJournalCharXML(key(), character()), c.result);
        // No case adds rows, so `expected` stays 1, the earlier entry.
        expected += c.stored;
        EXPECT_EQ(count(kJournal), expected);
        if (!c.failure.isEmpty()) {
            EXPECT_TRUE(logText().contains(c.failure)) << logText().toStdString();
        }
    }
    EXPECT_EQ(count(kJournal, u"refID = 4000"_qs), 1);

    // A failed request shows its status text.
    sim.clearDocuments();
    // The simulator answers with HTTP status 500 from here on.
    sim.setFault(kJournalChar, Fault::Status(500));
    ASSERT_TRUE(appDB().Execute(u"DELETE * FROM twnav_tXMLCache;"_qs));
    EXPECT_TRUE(downloader()->GetWalletJournalCharXML(key(), character()));
    // The status line shows "API error: " followed by some text, not an empty reason.
    EXPECT_FALSE(statusLines().filter(QRegularExpression(u"^API error: \\S"_qs)).isEmpty())
        << statusLines().join(u'\n').toStdString();

    // An API error shows its code and text, not the status text of the answer.
    sim.setFault(kJournalChar, Fault::ApiError(203));
    ASSERT_TRUE(appDB().Execute(u"DELETE * FROM twnav_tXMLCache;"_qs));
    EXPECT_TRUE(downloader()->GetWalletJournalCharXML(key(), character()));
    // The last status line carries the code and the text of the API's error element.
    EXPECT_EQ(statusLines().last(), u"API error: 203, Authentication failure."_qs);
}

// A number no column holds refuses its row as an unreadable one does: the walk fails, nothing of
// its page is stored, and it is never stored as another number (1e400 as 1.00, NaN as 0.00).
TEST_P(WalletJournal, ANumberNoColumnHoldsRefusesItsRow) {
    const QString t = u"2011-05-01 12:00:00"_qs;
    struct Case {
        const char* from;
        const char* to;
        const char* failure;
    };
    // Each case swaps one attribute of the third row for a value out of range or not a number. The
    // last case puts the refID at the top of the range, so the tax entry of the sale, one refID
    // later, cannot be formed.
    const Case cases[] = {
        {"amount=\"-1.00\"", "amount=\"1e400\"", "6, Foxfetch, Overflow"},
        {"amount=\"-1.00\"", "amount=\"-1e400\"", "6, Foxfetch, Overflow"},
        {"amount=\"-1.00\"", "amount=\"NaN\"", "13, Foxfetch, Type mismatch"},
        {"balance=\"100.00\"", "balance=\"Infinity\"", "6, Foxfetch, Overflow"},
        {"balance=\"100.00\"", "balance=\"922337203685477.5808\"", "6, Foxfetch, Overflow"},
        {"ownerID1=\"1\"", "ownerID1=\"1e10\"", "6, Foxfetch, Overflow"},
        {"refID=\"5002\"", "refID=\"1e400\"", "6, Foxfetch, Overflow"},
        // The top of the range: the sale's tax entry, one refID later, is beyond it.
        {"refID=\"5002\" refTypeID=\"10\"", "refID=\"922337203685477.5807\" refTypeID=\"2\"",
         "6, Foxfetch, Overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        ASSERT_TRUE(appDB().Execute(u"DELETE * FROM twnav_tWalletJournal;"_qs));
        ASSERT_TRUE(appDB().Execute(u"DELETE * FROM twnav_tXMLCache;"_qs));
        // The swapped row is third of four, after 5004 and 5003, which must be taken back with it.
        QString hostile = entry(t, 5002);
        ASSERT_TRUE(hostile.contains(QLatin1String(c.from)));
        hostile.replace(QLatin1String(c.from), QLatin1String(c.to));
        sim.setDocument(kJournalChar, ApiDocument(u"entries"_qs, {entry(t, 5004), entry(t, 5003),
                                                                  hostile, entry(t, 5001)}));
        EXPECT_FALSE(downloader()->GetWalletJournalCharXML(key(), character()));
        EXPECT_EQ(count(kJournal), 0);
        // No row of any refID remains, including 5001, the row after the bad one.
        EXPECT_EQ(count(kJournal, u"refID < 5003 OR refID > 5004"_qs), 0);
        EXPECT_FALSE(appDB().InTransaction());
        EXPECT_TRUE(logText().contains(u"cEVEWalletJournals:GetWalletJournalCharXML->"_qs +
                                       QLatin1String(c.failure)))
            << logText().toStdString();
        // The page stays pending: the next walk asks for it again.
        const int asked = sim.requestCount(kJournalChar);
        EXPECT_FALSE(downloader()->GetWalletJournalCharXML(key(), character()));
        EXPECT_EQ(sim.requestCount(kJournalChar), asked + 1);
    }
}

// Counts the turns the walk gives the user interface, and asks for a stop after `limit`: a walk
// that never ends would otherwise hang the suite.
class TurnLimit final : public UiPump {
public:
    // Installs itself as the pump the walk calls for each UI turn; the destructor removes it, so
    // the pump is gone once the scope ends.
    explicit TurnLimit(int limit) : m_limit(limit) { UiPump::install(this); }
    ~TurnLimit() override { UiPump::install(nullptr); }
    void processEvents() override {
        // At exactly `limit` turns it asks for a pause, which ends even a walk that would never
        // stop.
        if (++turns == m_limit) {
            RunState.Request = RunStateRecord::Pause;
        }
    }
    int turns = 0;

private:
    int m_limit;
};

// A server that answers the newest page whatever fromID asks for: the page asked below the
// newest page's smallest id brings no older row, and the walk ends there with one line, a
// success that keeps the rows stored; within the cache time the next walk ends the same way
// from the cached copies (it read them over and over before).
TEST_P(WalletJournal, AWalkWhoseAnswersIgnoreFromIDEndsWithOneLine) {
    // 3000 rows need two pages, so the walk asks below the first page's smallest id.
    setWorld(3000, 3000);
    struct Kind {
        const QString& path;
        QString table;
        std::function<bool()> download;
    };
    const Kind kinds[] = {
        {kJournalChar, kJournal,
         [this] { return downloader()->GetWalletJournalCharXML(key(), character()); }},
        {kTransactionsChar, kTransactions,
         [this] {
             return cEVEWalletTransactions().GetWalletTransactionCharXML(key(), character());
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.path.toStdString());
        // The simulator answers every fromID with the newest page.
        sim.setFault(kind.path, Fault::IgnoreFromId());
        const QString line = u"modWallet:WalkPages-> The page of "_qs + sim.baseUrl() + kind.path +
                             u" asked below fromID "_qs;
        for (int walk = 1; walk <= 2; ++walk) {
            SCOPED_TRACE(walk);
            const qsizetype linesBefore = logText().count(line);
            {
                // 2000 turns is the bound a walk must end within; a walk that ends by the stop
                // fails the check that follows.
                TurnLimit limit(2000);
                EXPECT_TRUE(kind.download());
                EXPECT_LT(limit.turns, 2000) << "the walk did not end";
            }
            // Clears any pause the limit set before the next walk.
            RunState.Request = RunStateRecord::Run;
            // Each walk, including the one served from the cache, logs the line exactly once.
            EXPECT_EQ(logText().count(line), linesBefore + 1) << logText().toStdString();
            // Only the newest page's 2560 rows are ever stored.
            EXPECT_EQ(count(kind.table), 2560);
        }
        const QStringList sent = bodies(kind.path);
        // Two requests in all: the second walk sends none, because both pages are cached.
        ASSERT_EQ(sent.size(), 2);
        EXPECT_TRUE(sent[0].endsWith(u"&fromID=0"_qs));
        EXPECT_FALSE(sent[1].endsWith(u"&fromID=0"_qs));
    }
}

TEST_P(WalletJournal, KeyWithoutTheNeededPairRequestsNothing) {
    // -1 key IDs mark a key without a character pair or a corporation pair.
    key().setKeyIDChar(-1);
    key().setKeyIDCorp(-1);
    EXPECT_FALSE(downloader()->GetWalletJournalCharXML(key(), character()));
    EXPECT_FALSE(downloader()->GetWalletJournalCorpXML(key(), character()));
    // No request is sent to any path.
    EXPECT_EQ(sim.requestCount(), 0);
}

// Of a page whose entries are partly stored, exactly the missing ones are stored, a key the page
// repeats once.
TEST_P(WalletJournal, APageStoresExactlyItsMissingEntries) {
    const QString t = u"2011-05-01 12:00:00"_qs;
    std::int32_t rows = 0;
    cEVEWalletJournals earlier;
    // Entries 100 and 101 are stored first, with the first IDs of the table.
    earlier.ParseXML(character(), entries({entry(t, 101), entry(t, 100)}), 1, 1000, rows);
    ASSERT_EQ(count(kJournal), 2);
    // The IDs of the stored rows; they must not change when the page repeats them.
    const qint64 firstIds = count(kJournal, u"ID <= 2"_qs);

    cEVEWalletJournals journals;
    const Money smallest = journals.ParseXML(
        character(),
        entries({entry(t, 103), entry(t, 101), entry(t, 102), entry(t, 100), entry(t, 102)}), 1,
        1000, rows);
    // All five rows of the rowset are counted, the repeated 102 too.
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(smallest, Money::fromWhole(100));
    // Only 102 and 103 are new, and the repeated 102 is stored once.
    EXPECT_EQ(journals.Count(), 2);
    EXPECT_EQ(count(kJournal), 4);
    // The rows stored before keep their IDs, so they were not deleted and inserted again.
    EXPECT_EQ(count(kJournal, u"ID <= 2"_qs), firstIds);
    for (const int refID : {100, 101, 102, 103}) {
        EXPECT_EQ(count(kJournal, u"refID = "_qs + QString::number(refID)), 1) << refID;
    }
}

// The tax entry of a market transaction may be stored before the page that holds the
// transaction, by this owner or another one.
TEST_P(WalletJournal, TaxEntryStoredOnAnotherPageOrByAnotherOwnerLinksTheSale) {
    const QString t = u"2011-05-01 12:00:00"_qs;
    struct Case {
        const char* name;
        int taxSide;
        int taxWallet;
    };
    // The tax entry is stored first, on its own page, either on the same personal wallet or on
    // corporation wallet 1003.
    const Case cases[] = {{"an earlier page of the same wallet", 1, 1000},
                          {"the corporation's wallet", 2, 1003}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& table : {kJournal, kTransactions}) {
            ASSERT_TRUE(appDB().Execute(u"DELETE * FROM "_qs + table + u';'));
        }
        std::int32_t rows = 0;
        cEVEWalletTransactions transactions;
        // The sell transaction exists before either journal page.
        transactions.ParseXML(
            character(), QString::fromUtf8(ApiDocument(u"transactions"_qs, {saleRow(777, "sell")})),
            1, 1000, rows);
        cEVEWalletJournals taxPage;
        taxPage.ParseXML(character(), entries({entry(t, 5001, 54, u"-12.34"_qs)}), c.taxSide,
                         c.taxWallet, rows);
        cEVEWalletJournals salePage;
        // The sale entry arrives last, on another page, and must still find the earlier tax entry.
        salePage.ParseXML(character(), entries({entry(t, 5000, 2, u"1000"_qs, u"777"_qs)}), 1, 1000,
                          rows);
        EXPECT_EQ(count(kJournal), 2);
        EXPECT_EQ(count(kTransactions, u"TransactionID = 777 AND SalesTax = 12.34"_qs), 1);
    }
}

// An insert the database refuses in the middle of a page takes the page back whole: the walk
// fails, and the next one fetches the page again.
TEST_P(WalletJournal, AnInsertRefusedInTheMiddleOfAPageLeavesThePageUnstored) {
    const QString t = u"2011-05-01 12:00:00"_qs;
    // 300 characters is longer than the column for ownerName1, so the database refuses that
    // insert.
    const QString tooLong = u"ownerName1=\""_qs + QString(300, u'x') + u'"';
    struct Case {
        const char* name;
        int rows;
        int refused;  // the position of the entry the database refuses
    };
    // A long page also goes in by statements of many rows each where the backend takes them.
    const Case cases[] = {{"a short page", 4, 2}, {"a long page", 150, 100}};
    int requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(appDB().Execute(u"DELETE * FROM twnav_tWalletJournal;"_qs));
        QStringList good;
        for (int i = 0; i < c.rows; ++i) {
            // Descending refIDs, newest first, as the server orders a page.
            good << entry(t, 9000 - i);
        }
        QStringList bad = good;
        // Only the refused row differs from the good page.
        bad[c.refused].replace(u"ownerName1=\"A\""_qs, tooLong);
        sim.setDocument(kJournalChar, ApiDocument(u"entries"_qs, bad));
        EXPECT_FALSE(downloader()->GetWalletJournalCharXML(key(), character()));
        EXPECT_EQ(count(kJournal), 0);
        EXPECT_FALSE(appDB().InTransaction());
        EXPECT_TRUE(logText().contains(u"cEVEWalletJournals:GetWalletJournalCharXML->"_qs))
            << logText().toStdString();

        // The page's cache row stayed pending: the next walk fetches it again.
        sim.setDocument(kJournalChar, ApiDocument(u"entries"_qs, good));
        // The good page is fetched again because its cache row stayed pending, and then it is
        // stored whole.
        EXPECT_TRUE(downloader()->GetWalletJournalCharXML(key(), character()));
        requests += 2;
        EXPECT_EQ(sim.requestCount(kJournalChar), requests);
        EXPECT_EQ(count(kJournal), c.rows);
        // Clears the cache so the next case starts with nothing cached.
        ASSERT_TRUE(appDB().Execute(u"DELETE * FROM twnav_tXMLCache;"_qs));
    }
}

// Instantiates every WalletJournal test once for each database backend.
FOXFETCH_ON_BOTH_BACKENDS(WalletJournal);

}  // namespace
