// The XML cache on a real database (SQLite always, PostgreSQL when configured), fetching from the
// local simulator and from a fake market service.
#include <gtest/gtest.h>

#include "ApiTestEnvironment.h"
#include "EveApiSim.h"
#include "api/cEVEAPICore.h"
#include "api/cXMLCacheFile.h"
#include "api/modXMLUtil.h"
#include "app/Clock.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/db/modSQL.h"
#include "tests/support/TestDatabase.h"

namespace {

// Wallet journal pages of the simulator, always requested with query type 3; the tests treat such
// a page as valid for 30 minutes.
const QString kJournalPath = QStringLiteral("/char/WalletJournal.xml.aspx");
// Taken from the class, so the test queries read the same table the cache writes to.
const QString kTable = cXMLCacheFile::TableName();

// Stands in for a market service: each call is counted in the shared Calls, and the request
// parameters are echoed into a marketstat document, so each request gives its own text.
class FakePriceSource final : public IPriceSource {
public:
    // Owned by the test and handed in by pointer, so the count and the fail switch outlive every
    // source the factory creates.
    struct Calls {
        int count = 0;
        bool fail = false;
    };
    explicit FakePriceSource(Calls* calls) : m_calls(calls) {}
    bool GetXML(const QString&, const QString& params, QString& XML) override {
        ++m_calls->count;
        XML = QStringLiteral("<evec_api version=\"2.0\"><marketstat>%1</marketstat></evec_api>")
                  .arg(params);
        // XML is filled before this; the test relies only on the false result, with the table left
        // as it was.
        return !m_calls->fail;
    }

private:
    Calls* m_calls;
};

class cXMLCacheFileTest : public DatabaseTest {
protected:
    // Order matters: the database fixture first, then the clock, then the simulator's world, then
    // the environment that points the application at both.
    void SetUp() override {
        DatabaseTest::SetUp();
        // A backend that is not configured skips the test here, before the simulator is started.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        QDateTime start = QDateTime::currentDateTime();
        // Drops the milliseconds, so times that go through the table or through a seconds-only
        // string still compare equal to Now().
        start.setTime(QTime(start.time().hour(), start.time().minute(), start.time().second()));
        clock = std::make_unique<ManualClock>(start);
        // From here on Now() and every expiry check follow the manual clock, which only
        // advanceSeconds moves.
        Clock::install(clock.get());
        WorldConfig world;
        // The simulator works in UTC, and the cache turns its times into local time.
        world.now = start.toUTC();
        sim.setWorld(world);
        ASSERT_TRUE(sim.listen()) << sim.errorString().toStdString();
        // The base URL sends the cache's HTTP fetches to the simulator, and the connection string
        // gives the application the same database as the fixture.
        env = std::make_unique<ApiTestEnvironment>(QMap<QString, QString>{
            {QStringLiteral("EVEApi/EVEApiBaseURL"), sim.baseUrl()},
            {QStringLiteral("EVEApi/XMLConnectTO"), QStringLiteral("5")},
            {QStringLiteral("EVEApi/XMLReceiveTO"), QStringLiteral("5")},
            {QStringLiteral("Database/Connection"), database().connectionString()},
            {QStringLiteral("Database/DatabasePath"), QStringLiteral("/tmp")},
            {QStringLiteral("Foxfetch/UpdateChars"), QStringLiteral("90000001,3")},
        });
        ASSERT_EQ(env->initResult(), 0);
        const SimAccount& account = sim.world().accounts().first();
        vCode = account.vCodeChar;
        // vCode is also kept on its own, so the masked URL in the table can be checked by
        // replacing it.
        keyParams = QStringLiteral("keyID=%1&vCode=%2&characterID=%3")
                        .arg(account.keyIDChar)
                        .arg(vCode)
                        .arg(account.characterIDs.first());
    }
    void TearDown() override {
        env.reset();
        Clock::install(nullptr);
        DatabaseTest::TearDown();
    }

    QString url(const QString& path) const { return sim.baseUrl() + path; }
    // Each fromID makes another URL and therefore another key; the loops use i + 1 so their cases
    // never share a row.
    QString journalParams(qint64 fromID) const {
        return keyParams + QStringLiteral("&rowCount=50&fromID=%1").arg(fromID);
    }
    cDBConnection& appDB() { return *env->application().DBCon(); }
    int count(const QString& where = QString()) {
        cDBRecordset rs =
            appDB().OpenRecordset(QStringLiteral("SELECT COUNT(*) AS N FROM ") + kTable +
                                  (where.isEmpty() ? u""_qs : u" WHERE "_qs) + where + u';');
        // COUNT(*) always yields a row, so -1 only appears when the query gives none back; an
        // empty where counts the whole table.
        return rs.AtEnd() ? -1 : rs.GetInt32(QStringLiteral("N"));
    }
    // A cache object that writes down the events it raises.
    std::unique_ptr<cXMLCacheFile> listeningCache() {
        auto cache = std::make_unique<cXMLCacheFile>();
        cache->setCacheStateHandler(
            [this](std::int32_t state) { events << QStringLiteral("CacheState %1").arg(state); });
        cache->setAPIErrorHandler([this](std::int32_t result, const QString& message) {
            events << QStringLiteral("APIError %1 %2").arg(result).arg(message);
        });
        return cache;
    }
    // Stores a row the way the cache does, `minutes` from now (negative: expired).
    void storeRow(const QString& fullURL, int queryType, qint64 minutes) {
        cXMLCacheFile row;
        row.setURL(fullURL);
        row.setXMLFile(u"<eveapi/>"_qs);
        row.setXMLQueryType(queryType);
        row.setDateCachedUntil(Now().addSecs(minutes * 60));
        ASSERT_TRUE(row.Save(true));
    }

    EveApiSim sim;
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<ApiTestEnvironment> env;
    QString vCode;
    QString keyParams;
    QStringList events;
};

TEST_P(cXMLCacheFileTest, RequestWithinCachedUntilIsServedFromTheTableWithoutHttp) {
    const auto cache = listeningCache();
    ASSERT_TRUE(cache->GetXML(url(kJournalPath), journalParams(0), 3));
    // CacheState is raised only when a stored row exists: 1 when it is served, 0 when it has
    // expired and is fetched again.
    EXPECT_TRUE(events.isEmpty());  // no stored row: no CacheState
    const QString fetched = cache->XMLFile();
    EXPECT_TRUE(fetched.contains(u"<rowset name=\"entries\""_qs));
    EXPECT_EQ(sim.requestCount(), 1);

    // The table keeps the URL with the code masked; the key hashes the full text.
    const QString fullURL = url(kJournalPath) + u'?' + journalParams(0);
    const QString key = cXMLCacheFile::CacheKey(fullURL, false);
    EXPECT_EQ(cache->URLHash(), key);
    cDBRecordset rs = appDB().OpenRecordset(u"SELECT URL, XMLQueryType, ImportFile FROM "_qs +
                                            kTable + u" WHERE URLHash = "_qs + SQLText(key, true));
    ASSERT_FALSE(rs.AtEnd());
    // The stored URL has the vCode replaced by ***, while the key is computed over the unmasked
    // text.
    EXPECT_EQ(rs.GetText(u"URL"_qs), QString(fullURL).replace(vCode, u"***"_qs));
    EXPECT_EQ(rs.GetInt32(u"XMLQueryType"_qs), 3);
    EXPECT_EQ(rs.GetInt32(u"ImportFile"_qs), 0);
    rs.Close();

    // Journal pages stay valid 30 minutes; the alternative MD5 routine finds the same row.
    clock->advanceSeconds(29 * 60);
    // The alternative MD5 routine must give the same key; otherwise this would miss and the
    // simulator would count a second request.
    env->application().setUseAltMD5(true);
    const auto again = listeningCache();
    ASSERT_TRUE(again->GetXML(url(kJournalPath), journalParams(0), 3));
    EXPECT_EQ(events, QStringList{u"CacheState 1"_qs});
    EXPECT_EQ(again->XMLFile(), fetched);
    EXPECT_EQ(sim.requestCount(), 1);

    // Expired: fetched again, and the new copy replaces the old row.
    events.clear();
    // At 31 minutes the copy has expired, so the request goes to the simulator again and the row
    // is replaced rather than doubled.
    clock->advanceSeconds(2 * 60);
    ASSERT_TRUE(again->GetXML(url(kJournalPath), journalParams(0), 3));
    EXPECT_EQ(events, QStringList{u"CacheState 0"_qs});
    EXPECT_EQ(sim.requestCount(), 2);
    EXPECT_EQ(count(u"URLHash = "_qs + SQLText(key, true)), 1);
}

TEST_P(cXMLCacheFileTest, HeldDocumentIsAMissUntilItsOwnerStoresIt) {
    const QString fullURL = url(kJournalPath) + u'?' + journalParams(0);
    const QString key = cXMLCacheFile::CacheKey(fullURL, false);
    // Expired by one minute, so both held fetches below find a stale row and raise CacheState 0.
    storeRow(fullURL, 3, -1);
    const auto holding = [this] {
        auto cache = listeningCache();
        // A held document is handed back to the caller, but it is written to the table only when
        // StoreFetched is called.
        cache->setHoldFetched(true);
        return cache;
    };

    // Fetched and handed back, but the table keeps the expired row: the next request (a cycle
    // after a crash or a stop before the import committed) fetches again.
    const auto first = holding();
    ASSERT_TRUE(first->GetXML(url(kJournalPath), journalParams(0), 3));
    EXPECT_TRUE(first->FetchedHeld());
    EXPECT_TRUE(first->XMLFile().contains(u"<rowset name=\"entries\""_qs));
    const auto second = holding();
    ASSERT_TRUE(second->GetXML(url(kJournalPath), journalParams(0), 3));
    EXPECT_EQ(events, QStringList({u"CacheState 0"_qs, u"CacheState 0"_qs}));
    EXPECT_EQ(sim.requestCount(), 2);
    // The placeholder row is still the only row for this key after two fetches.
    EXPECT_EQ(count(u"URLHash = "_qs + SQLText(key, true) + u" AND XMLFile = '<eveapi/>'"_qs), 1);

    // Stored by its owner, it replaces the old row and is served.
    ASSERT_TRUE(second->StoreFetched());
    EXPECT_FALSE(second->FetchedHeld());
    EXPECT_FALSE(second->StoreFetched());  // nothing held any more
    EXPECT_EQ(count(u"URLHash = "_qs + SQLText(key, true)), 1);
    events.clear();
    const auto third = holding();
    ASSERT_TRUE(third->GetXML(url(kJournalPath), journalParams(0), 3));
    EXPECT_EQ(events, QStringList{u"CacheState 1"_qs});
    EXPECT_FALSE(third->FetchedHeld());
    EXPECT_EQ(sim.requestCount(), 2);
}

TEST_P(cXMLCacheFileTest, AnotherFromIDIsAnotherKeyAndAnotherRow) {
    // One object is reused, and URLHash follows the latest request: fromID 0 and 2000000000 give
    // two keys, two requests and two rows.
    cXMLCacheFile cache;
    ASSERT_TRUE(cache.GetXML(url(kJournalPath), journalParams(0), 3));
    const QString first = cache.URLHash();
    ASSERT_TRUE(cache.GetXML(url(kJournalPath), journalParams(2000000000), 3));
    EXPECT_NE(cache.URLHash(), first);
    EXPECT_EQ(sim.requestCount(), 2);
    EXPECT_EQ(count(), 2);
}

// Stored with the zero date-time, the copy is expired from the start: the purge that follows the
// download already finds it older than 90 days, and the next request fetches again.
TEST_P(cXMLCacheFileTest, DocumentWithoutCachedUntilExpiresAtOnce) {
    // The document has no cachedUntil, so the copy is stored with the zero date-time.
    sim.setDocument(kJournalPath, "<eveapi version=\"2\"><result/></eveapi>");
    const auto cache = listeningCache();
    ASSERT_TRUE(cache->GetXML(url(kJournalPath), journalParams(0), 3));
    EXPECT_EQ(cache->DateCachedUntil(), ZeroDateTime());
    EXPECT_EQ(cache->XMLFile(), u"<eveapi version=\"2\"><result/></eveapi>"_qs);
    ASSERT_TRUE(cache->GetXML(url(kJournalPath), journalParams(0), 3));
    EXPECT_FALSE(events.contains(u"CacheState 1"_qs));
    EXPECT_EQ(sim.requestCount(), 2);
    // At most one row remains, whether the purge removed the copy or the refetch replaced it.
    EXPECT_LE(count(), 1);
}

TEST_P(cXMLCacheFileTest, FailedFetchOfAnExpiredKeyReportsAndKeepsTheOldRow) {
    const auto cache = listeningCache();
    ASSERT_TRUE(cache->GetXML(url(kJournalPath), journalParams(0), 3));
    const QString stored = cache->XMLFile();
    // One hour is past the 30-minute window, so the next request has to fetch again.
    clock->advanceSeconds(3600);

    // An HTML 503 answer: the event carries the status code and its text, and the expired copy
    // stays loaded and in the table.
    sim.setFault(kJournalPath, Fault::Html(503));
    EXPECT_FALSE(cache->GetXML(url(kJournalPath), journalParams(0), 3));
    EXPECT_EQ(events,
              (QStringList{u"CacheState 0"_qs, u"APIError 503 503, Service Unavailable"_qs}));
    EXPECT_EQ(cache->XMLFile(), stored);  // the expired copy, nothing new
    EXPECT_EQ(count(), 1);

    // An API error document: the HTTP status of the answer travels with the event, and the
    // error's code and text with it.
    events.clear();
    // The API error document arrives with HTTP 200, so the event holds 200 together with the
    // error's code and text.
    sim.setFault(kJournalPath, Fault::ApiError(203));
    EXPECT_FALSE(cache->GetXML(url(kJournalPath), journalParams(0), 3));
    EXPECT_EQ(events,
              (QStringList{u"CacheState 0"_qs, u"APIError 200 203, Authentication failure."_qs}));
    EXPECT_EQ(count(), 1);

    // The next request tries again and replaces the row.
    sim.clearFaults();
    events.clear();
    EXPECT_TRUE(cache->GetXML(url(kJournalPath), journalParams(0), 3));
    EXPECT_EQ(count(), 1);
    // Four requests in all: the first fetch, the 503, the API error and this retry.
    EXPECT_EQ(sim.requestCount(), 4);
}

// However the server encodes its answer, the cache keeps and stores one UTF-8 text: the compact
// document without its declaration, every character as sent, with the cachedUntil of the answer.
TEST_P(cXMLCacheFileTest, AnswerInAnyEncodingIsStoredAsTheSameUtf8Text) {
    const QString wide =
        QString::fromUtf8("Caf\xc3\xa9 \xce\xa9mega \xe2\x9c\x93 \xf0\x9d\x84\x9e");
    const QString document =
        u"<eveapi version=\"2\"><result><n a=\"%1\">%1 &amp; &lt;</n>"
        u"</result><cachedUntil>2030-01-02 03:04:05</cachedUntil></eveapi>"_qs;
    const auto declared = [&](const char* encoding, const QString& text) {
        return u"<?xml version=\"1.0\" encoding=\"%1\"?>\n"_qs.arg(QLatin1String(encoding)) +
               document.arg(text);
    };
    // A UTF-16 byte order mark, followed by the text's UTF-16 code units, two bytes for each.
    QByteArray utf16 = "\xff\xfe";
    const QString utf16Text = declared("UTF-16", wide);
    utf16.append(reinterpret_cast<const char*>(utf16Text.utf16()), utf16Text.size() * 2);
    struct Case {
        const char* name;
        QByteArray body;
        QString text;
    };
    // The Latin-1 case carries only Café, since that encoding cannot hold the other characters.
    const QList<Case> cases = {
        {"UTF-8, declared", declared("UTF-8", wide).toUtf8(), wide},
        {"UTF-8 with a byte order mark", "\xef\xbb\xbf" + document.arg(wide).toUtf8(), wide},
        {"ISO-8859-1, declared", declared("ISO-8859-1", u"Caf\u00e9"_qs).toLatin1(),
         u"Caf\u00e9"_qs},
        {"UTF-16 with a byte order mark", utf16, wide},
    };
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        sim.setDocument(kJournalPath, c.body);
        cXMLCacheFile cache;
        ASSERT_TRUE(cache.GetXML(url(kJournalPath), journalParams(i + 1), 3));
        const QString expected = document.arg(c.text);
        // The expected bytes are the document without its XML declaration and without a byte order
        // mark, in UTF-8, whatever the answer's encoding was.
        EXPECT_EQ(cache.XMLBytes(), expected.toUtf8());
        // The answer's cachedUntil is read as UTC and turned into local time.
        EXPECT_EQ(cache.DateCachedUntil(), APITimeToLocal(u"2030-01-02 03:04:05"));
        cDBRecordset rs =
            appDB().OpenRecordset(u"SELECT XMLFile FROM "_qs + kTable + u" WHERE URLHash = "_qs +
                                  SQLText(cache.URLHash(), true));
        ASSERT_FALSE(rs.AtEnd());
        EXPECT_EQ(rs.GetText(u"XMLFile"_qs), expected);
        rs.Close();

        // The stored copy is served as the same bytes.
        cXMLCacheFile served;
        ASSERT_TRUE(served.GetXML(url(kJournalPath), journalParams(i + 1), 3));
        EXPECT_EQ(served.XMLBytes(), expected.toUtf8());
    }
    EXPECT_EQ(sim.requestCount(), cases.size());
}

// A stored copy is served with the time of its row: its text is handed over as stored, without
// being read, even when it names another time or is no document at all.
TEST_P(cXMLCacheFileTest, StoredCopyIsServedWithTheTimeOfItsRowWithoutReadingTheText) {
    const QDateTime rowTime = Now().addSecs(10 * 60);
    const QList<QString> texts = {
        u"<eveapi><cachedUntil>2001-01-01 00:00:00</cachedUntil></eveapi>"_qs,
        u"<eveapi><cachedUntil>2001-01-01 00:00:00</cachedUntil"_qs,
    };
    for (int i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].toStdString());
        cXMLCacheFile row;
        row.setURL(url(kJournalPath) + u'?' + journalParams(i + 1));
        row.setXMLFile(texts[i]);
        row.setXMLQueryType(3);
        row.setDateCachedUntil(rowTime);
        ASSERT_TRUE(row.Save(true));

        events.clear();
        const auto cache = listeningCache();
        ASSERT_TRUE(cache->GetXML(url(kJournalPath), journalParams(i + 1), 3));
        EXPECT_EQ(events, QStringList{u"CacheState 1"_qs});
        // The row's time wins over the 2001 cachedUntil inside the text.
        EXPECT_EQ(cache->DateCachedUntil(), rowTime);
        EXPECT_EQ(cache->XMLFile(), texts[i]);
    }
    EXPECT_EQ(sim.requestCount(), 0);
}

TEST_P(cXMLCacheFileTest, MarketServiceDocumentStaysValidOneHourInLocalTime) {
    FakePriceSource::Calls calls;
    const auto cache = listeningCache();
    // Only types 100 and 101 get a source; any other type gets nullptr and fetches nothing.
    cache->setPriceSourceFactory([&calls](int type) -> std::unique_ptr<IPriceSource> {
        return type == 100 || type == 101 ? std::make_unique<FakePriceSource>(&calls) : nullptr;
    });
    const QString central = u"http://central.example/api/marketstat"_qs;
    ASSERT_TRUE(cache->GetXML(central, u"typeid=34&hours=24"_qs, 100));
    // One hour ahead in local time, both as the seconds-only string and as the date-time.
    EXPECT_EQ(cache->CachedUntil(), Now().addSecs(3600).toString(u"yyyy-MM-dd HH:mm:ss"_qs));
    EXPECT_EQ(cache->DateCachedUntil(), Now().addSecs(3600));
    // The status line names the service that matches the query type.
    EXPECT_EQ(env->status().lines.last(),
              u"Saving downloaded EVE Central API file "_qs + central + u" ..."_qs);
    EXPECT_TRUE(events.isEmpty());

    // At 59 minutes the copy is served without calling the source.
    clock->advanceSeconds(59 * 60);
    ASSERT_TRUE(cache->GetXML(central, u"typeid=34&hours=24"_qs, 100));
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(events, QStringList{u"CacheState 1"_qs});

    // A failed market fetch: false, no event beyond the expiry, the table unchanged.
    clock->advanceSeconds(2 * 60);
    events.clear();
    calls.fail = true;
    EXPECT_FALSE(cache->GetXML(central, u"typeid=34&hours=24"_qs, 100));
    EXPECT_EQ(events, QStringList{u"CacheState 0"_qs});
    EXPECT_EQ(count(), 1);

    calls.fail = false;
    ASSERT_TRUE(
        cache->GetXML(u"http://md.example/api/item_orders2.xml"_qs, u"type_ids=34"_qs, 101));
    EXPECT_EQ(
        env->status().lines.last(),
        u"Saving downloaded EVE Marketdata API file http://md.example/api/item_orders2.xml ..."_qs);
    EXPECT_EQ(count(u"XMLQueryType = 101"_qs), 1);

    // Other types of 100 and more fetch nothing.
    const int before = calls.count;
    EXPECT_FALSE(cache->GetXML(central, u"x=1"_qs, 102));
    EXPECT_EQ(calls.count, before);
    // No market request ever reaches the simulator.
    EXPECT_EQ(sim.requestCount(), 0);
}

TEST_P(cXMLCacheFileTest, RecordOperationsFindRowsByTheirUpperCaseKey) {
    cXMLCacheFile row;
    row.setURL(u"http://x/a.xml.aspx?keyID=1&vCode=secret"_qs);
    row.setXMLFile(u"<eveapi>one</eveapi>"_qs);
    row.setXMLQueryType(7);
    row.setDateCachedUntil(QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)));
    ASSERT_TRUE(row.Save(true));
    const QString key = row.URLHash();
    EXPECT_EQ(key, cXMLCacheFile::CacheKey(u"http://x/a.xml.aspx?keyID=1&vCode=secret"_qs, false));

    cXMLCacheFile loaded;
    // A lower-case key still finds the row the cache stored under its upper-case key.
    ASSERT_TRUE(loaded.Load(key.toLower()));
    EXPECT_EQ(loaded.URLHash(), key);
    EXPECT_EQ(loaded.XMLFile(), u"<eveapi>one</eveapi>"_qs);
    // The URL is stored with its vCode masked, as in the fetched rows.
    EXPECT_EQ(loaded.URL(), u"http://x/a.xml.aspx?keyID=1&vCode=***"_qs);
    EXPECT_EQ(loaded.XMLQueryType(), 7);
    EXPECT_EQ(loaded.DateCachedUntil(), QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)));

    loaded.setXMLFile(u"<eveapi>two</eveapi>"_qs);
    // Save(false) rewrites the existing row for the key instead of adding another one.
    ASSERT_TRUE(loaded.Save(false));
    cXMLCacheFile reloaded;
    ASSERT_TRUE(reloaded.Load(key));
    EXPECT_EQ(reloaded.XMLFile(), u"<eveapi>two</eveapi>"_qs);

    // Delete also accepts the lower-case key; after it, Load fails and the table is empty.
    EXPECT_TRUE(reloaded.Delete(key.toLower()));
    EXPECT_FALSE(reloaded.Load(key));
    EXPECT_EQ(count(), 0);
}

TEST_P(cXMLCacheFileTest, PurgeWithoutExpiredRowsDeletesNothing) {
    storeRow(u"http://x/a"_qs, 3, 30);
    storeRow(u"http://x/b"_qs, 100, 30);
    cXMLCacheFile cache;
    // Both rows are valid for another 30 minutes, so neither step of the purge finds anything to
    // delete.
    cache.ClearXMLCache(-1, 1);
    EXPECT_EQ(count(), 2);
}

// The first step deletes the key it finds only when its rows are of the requested type.
TEST_P(cXMLCacheFileTest, PurgeOfAnotherTypeLeavesTheExpiredRowOfType3) {
    storeRow(u"http://x/journal"_qs, 3, -10);
    storeRow(u"http://x/central"_qs, 100, 30);
    cXMLCacheFile cache;
    // The expired row is of type 3, so a purge for type 100 keeps it and a purge for type 3
    // removes it.
    cache.ClearXMLCache(100, 1);
    EXPECT_EQ(count(), 2);
    cache.ClearXMLCache(3, 1);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(count(u"XMLQueryType = 100"_qs), 1);
}

TEST_P(cXMLCacheFileTest, PurgeDeletesEveryRowOfTheKeyItPicks) {
    storeRow(u"http://x/central"_qs, 100, -5);
    // Both rows share one URL and so one key; the purge picks that key and deletes both rows, the
    // fresh one included.
    storeRow(u"http://x/central"_qs, 100, 55);  // the fresh copy beside the expired one
    storeRow(u"http://x/other"_qs, 100, 30);
    cXMLCacheFile cache;
    cache.ClearXMLCache(-1, 1);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(count(u"URL = 'http://x/other'"_qs), 1);
}

// The second step removes a key expired for 90 days whatever its type, even when the first
// step kept it.
TEST_P(cXMLCacheFileTest, PurgeRemovesKeysExpiredForNinetyDaysOfAnyType) {
    // 91 days past goes whatever the type and even in a purge for type 100; 89 days past stays.
    storeRow(u"http://x/ancient"_qs, 5, -91 * 24 * 60);
    storeRow(u"http://x/recent"_qs, 5, -89 * 24 * 60);
    cXMLCacheFile cache;
    cache.ClearXMLCache(100, 1);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(count(u"URL = 'http://x/recent'"_qs), 1);
}

TEST_P(cXMLCacheFileTest, CharacterListGoesThroughTheCache) {
    const SimAccount& account = sim.world().accounts().first();
    cEVEAPICore api;
    // A keyID of -1 fails before any request is made.
    EXPECT_FALSE(api.GetCharsAsXML(-1, account.vCodeChar));
    EXPECT_EQ(sim.requestCount(), 0);
    ASSERT_TRUE(api.GetCharsAsXML(account.keyIDChar, account.vCodeChar));
    EXPECT_TRUE(api.CharsXML().contains(u"<rowset name=\"characters\""_qs));
    // The character list is cached under query type 0, and the second call is served from the
    // table.
    EXPECT_EQ(count(u"XMLQueryType = 0"_qs), 1);
    ASSERT_TRUE(api.GetCharsAsXML(account.keyIDChar, account.vCodeChar));
    EXPECT_EQ(sim.requestCount(), 1);
}

// Runs every test on SQLite and, when it is configured, on PostgreSQL.
FOXFETCH_ON_BOTH_BACKENDS(cXMLCacheFileTest);

}  // namespace
