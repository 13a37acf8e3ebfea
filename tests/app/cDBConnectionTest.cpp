/*
 * Tests of the database layer built on cDBConnection, cDBCommand, cDBRecordset and cDBTransaction.
 * They cover opening from a provider string, the SQLite session settings, running Jet-dialect
 * statements on the backend, reusing compiled statements, binding and checking parameters, reading
 * fields, transactions, and the refused-write and lost-session conditions. Failures do not throw:
 * each lands as a DBError in the connection's Errors() list, which the tests inspect and then
 * empty with ClearErrors() so that the next step starts clean. The DBLayer fixture's tests run
 * once per backend, and isPostgreSQL() selects the steps that differ between backends. The helpers
 * in the anonymous namespaces reach the Qt connection registered under ConnectionName() to see or
 * change state beside the layer.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "app/cAppLog.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/db/cDBTransaction.h"
#include "app/db/modSQL.h"
#include "app/modGlobal.h"
#include "tests/support/TestDatabase.h"

namespace {

QString pragma(const cDBConnection& db, const QString& name) {
    QSqlQuery q(QSqlDatabase::database(db.ConnectionName(), false));
    if (!q.exec(QStringLiteral("PRAGMA ") + name) || !q.next()) {
        return {};
    }
    return q.value(0).toString();
}

// Scans the whole list because a step may add several entries and the wanted number need not come
// first.
bool hasError(const cDBConnection& db, std::int64_t number) {
    for (const DBError& e : db.Errors()) {
        if (e.Number == number) {
            return true;
        }
    }
    return false;
}

// Flushes the log first so that buffered lines are in the file before it is read; a file that
// cannot be opened gives an empty string.
QString logText() {
    AppLog->Flush();
    QFile file(AppLog->LogFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

// Each case must fail with exactly one kErrConnection entry whose text names the offending part:
// an unsupported provider, no Provider key, a file that does not exist, or no Data Source. The
// lower-case keys of the third case are still recognised, since its error names the missing path
// rather than "no Provider".
TEST(cDBConnection, OpenFailsWithTheCauseAndNeverCreatesADatabase) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.db"));
    const struct {
        QString connection;
        QString named;
    } cases[] = {
        {QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb"),
         QStringLiteral("Microsoft.Jet.OLEDB.4.0")},
        {QStringLiteral("Data Source=x.db"), QStringLiteral("no Provider")},
        {QStringLiteral("provider=sqlite;data source=") + missing, missing},
        {QStringLiteral("Provider=SQLite"), QStringLiteral("no Data Source")},
    };
    for (const auto& c : cases) {
        cDBConnection db;
        EXPECT_FALSE(db.Open(c.connection));
        EXPECT_FALSE(db.IsOpen());
        ASSERT_EQ(db.Errors().size(), 1) << c.connection.toStdString();
        EXPECT_EQ(db.Errors()[0].Number, cDBConnection::kErrConnection);
        EXPECT_TRUE(db.Errors()[0].Description.contains(c.named))
            << db.Errors()[0].Description.toStdString();
    }
    // SQLite normally creates a missing file when it opens one, so Open has to refuse the
    // missing-file case before the driver gets the chance.
    EXPECT_FALSE(QFile::exists(missing));
}

// 4096 bytes of 'x' carry no SQLite header; the failure must appear at Open itself, leaving the
// connection closed with an entry in the list.
TEST(cDBConnection, AFileThatIsNoDatabaseFailsToOpen) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("text.db")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    cDBConnection db;
    EXPECT_FALSE(db.Open(QStringLiteral("Provider=SQLite;Data Source=") + file.fileName()));
    EXPECT_FALSE(db.Errors().isEmpty());
    EXPECT_FALSE(db.IsOpen());
}

// SQLite reports synchronous as a number, where 1 means NORMAL, and busy_timeout in milliseconds.
// The second connection must get its own Qt connection name, or the two objects would share one
// registered QSqlDatabase.
TEST(cDBConnection, SQLiteRunsInWalWithNormalSyncAndAFiveSecondBusyTimeout) {
    TestDatabase database(TestDatabase::Backend::SQLite);
    ASSERT_TRUE(database.ok()) << database.error().toStdString();
    cDBConnection& db = database.connection();
    EXPECT_EQ(pragma(db, QStringLiteral("journal_mode")), QStringLiteral("wal"));
    EXPECT_EQ(pragma(db, QStringLiteral("synchronous")), QStringLiteral("1"));  // NORMAL
    EXPECT_GE(pragma(db, QStringLiteral("busy_timeout")).toInt(), 5000);
    cDBConnection second;
    ASSERT_TRUE(second.Open(database.connectionString()));
    EXPECT_NE(db.ConnectionName(), second.ConnectionName());
}

// The waiter's 200 ms timeout lets its blocked write give up quickly. The 3000 ms bound is below
// the 5000 ms default, so passing shows that setBusyTimeout took effect.
TEST(cDBConnection, AWriteLockHeldPastTheTimeoutIsAnErrorNotAHang) {
    TestDatabase database(TestDatabase::Backend::SQLite);
    ASSERT_TRUE(database.ok()) << database.error().toStdString();
    cDBConnection& holder = database.connection();
    cDBConnection waiter;
    ASSERT_TRUE(waiter.Open(database.connectionString()));
    waiter.setBusyTimeout(200);
    const QString insert =
        QStringLiteral("INSERT INTO twnav_tRefType (refTypeID, refTypeName) VALUES (%1, 'x')");

    // The holder's open transaction, with one row written, keeps SQLite's write lock until it
    // commits.
    ASSERT_TRUE(holder.BeginTrans());
    ASSERT_TRUE(holder.Execute(insert.arg(1)));
    QElapsedTimer timer;
    timer.start();
    // The waiter's insert waits for the lock for at most 200 ms and then fails with a "locked"
    // message instead of hanging.
    EXPECT_FALSE(waiter.Execute(insert.arg(2)));
    EXPECT_LT(timer.elapsed(), 3000);
    ASSERT_FALSE(waiter.Errors().isEmpty());
    EXPECT_TRUE(waiter.Errors()[0].Description.contains(QStringLiteral("locked")))
        << waiter.Errors()[0].Description.toStdString();
    EXPECT_FALSE(waiter.BeginTrans());  // the write lock of a transaction is refused as well
    EXPECT_FALSE(waiter.InTransaction());
    waiter.ClearErrors();

    // Once the commit releases the lock, the same insert from the waiter succeeds.
    ASSERT_TRUE(holder.CommitTrans());
    EXPECT_TRUE(waiter.Execute(insert.arg(2))) << ErrorText(waiter).toStdString();
}

// Fixture for tests that run on each backend through db(), the connection of the test database.
class DBLayer : public DatabaseTest {
protected:
    // Returns -1 when the count query yields no row, so a failed query can be told apart from an
    // empty table; a where clause is appended after a space.
    int count(const QString& table, const QString& where = {}) {
        cDBRecordset rs = db().OpenRecordset(QStringLiteral("SELECT COUNT(*) AS RecCount FROM ") +
                                             table + (where.isEmpty() ? QString() : u' ' + where));
        return rs.AtEnd() ? -1 : rs.GetInt32(QStringLiteral("RecCount"));
    }
    // Values are bound by name in the order of the three placeholders. The default userId of 1 is
    // the user the nested-walk test selects on.
    bool insertChar(const QString& name, int charId, int userId = 1) {
        cDBCommand cmd(&db(), QStringLiteral("INSERT INTO twnav_tEVEChar (EVEUserID, EVECharName, "
                                             "EVEcharID) VALUES (?, ?, ?);"));
        cmd.AddInteger(QStringLiteral("EVEUserID"), userId);
        cmd.AddText(QStringLiteral("EVECharName"), name);
        cmd.AddInteger(QStringLiteral("EVEcharID"), charId);
        return cmd.Execute();
    }
};

// Jet statements of the data code, run on the backend and checked by their effect.
TEST_P(DBLayer, JetStatementsRunOnTheBackend) {
    // Jet writes date literals between # signs; the backend has to receive them as dates.
    ASSERT_TRUE(db().Execute(QStringLiteral(
        "INSERT INTO twnav_tXMLCache (URL, XMLFile, DateCachedUntil, XMLQueryType, ImportFile, "
        "URLHash) VALUES ('u1', 'x', #2024-01-01 10:00:00#, 3, 0, 'AA');")));
    // Quoted text holding Jet keywords, # dates, @@IDENTITY and brackets must pass through
    // untouched. "O'Brien" in double quotes is a Jet string literal, not an identifier, as the
    // read-back below confirms.
    ASSERT_TRUE(db().Execute(QStringLiteral(
        "INSERT INTO twnav_tXMLCache (URL, XMLFile, DateCachedUntil, XMLQueryType, ImportFile, "
        "URLHash) VALUES ('DELETE * FROM #2024-01-01# SELECT TOP 1 @@IDENTITY [x]', \"O'Brien\", "
        "#2024-03-01 10:00:00#, 100, 0, 'BB');")));

    // The identity of the row just inserted, on the same connection.
    cDBRecordset id =
        db().OpenRecordset(QStringLiteral("SELECT @@IDENTITY AS ID FROM twnav_tXMLCache;"));
    ASSERT_FALSE(id.AtEnd()) << ErrorText(db()).toStdString();
    // @@IDENTITY answers the id of the last insert on this connection, so newId is the 'BB' row.
    const std::int64_t newId = id.GetInt64(QStringLiteral("ID"));
    id.Close();
    // Table and column names written in any case, and a field read as "url", still match, so name
    // lookup is case-insensitive.
    cDBRecordset row = db().OpenRecordset(
        QStringLiteral("select urlhash, xmlfile, URL, crc from TWNAV_TXMLCACHE where id = ") +
        QString::number(newId));
    ASSERT_FALSE(row.AtEnd()) << ErrorText(db()).toStdString();
    EXPECT_EQ(row.GetText(QStringLiteral("URLHash")), QStringLiteral("BB"));
    EXPECT_EQ(row.GetText(QStringLiteral("XMLFile")), QStringLiteral("O'Brien"));
    EXPECT_EQ(row.GetText(QStringLiteral("url")),
              QStringLiteral("DELETE * FROM #2024-01-01# SELECT TOP 1 @@IDENTITY [x]"));
    EXPECT_EQ(row.GetInt32(QStringLiteral("CRC")), 0);  // the default the cache's count needs
    row.Close();

    // TOP with a date literal, as the cache purge asks.
    cDBRecordset top = db().OpenRecordset(QStringLiteral(
        "SELECT TOP 1 URLHash FROM twnav_tXMLCache WHERE DateCachedUntil < #2024-02-01 00:00:00#"));
    // Only 'AA' (1 January) falls before 1 February; 'BB' is 1 March, so TOP 1 gives 'AA' and no
    // further row.
    ASSERT_FALSE(top.AtEnd());
    EXPECT_EQ(top.GetText(QStringLiteral("URLHash")), QStringLiteral("AA"));
    EXPECT_FALSE(top.MoveNext());
    top.Close();

    // A derived table without alias.
    cDBRecordset distinct = db().OpenRecordset(QStringLiteral(
        "SELECT COUNT(XMLQueryType) AS RecCount FROM (SELECT DISTINCT XMLQueryType FROM "
        "twnav_tXMLCache);"));
    ASSERT_FALSE(distinct.AtEnd()) << ErrorText(db()).toStdString();
    // The two rows have XMLQueryType 3 and 100, so there are 2 distinct values, and the subquery
    // must run even though it has no alias.
    EXPECT_EQ(distinct.GetInt32(QStringLiteral("RecCount")), 2);
    distinct.Close();

    // Jet's DELETE * form removes 'AA', leaving only 'BB'.
    EXPECT_TRUE(db().Execute(QStringLiteral(
        "DELETE * FROM twnav_tXMLCache WHERE UrlHash = 'AA' AND XMLQueryType = 3;")));
    EXPECT_EQ(count(QStringLiteral("twnav_tXMLCache")), 1);
    EXPECT_TRUE(db().Errors().isEmpty()) << ErrorText(db()).toStdString();
}

// IIF has no translation, so the statement fails with a single kErrStatement entry, and the row
// inserted first shows that nothing ran.
TEST_P(DBLayer, AStatementThatCannotBeTranslatedRunsNothing) {
    ASSERT_TRUE(insertChar(QStringLiteral("A"), 1));
    EXPECT_FALSE(db().Execute(
        QStringLiteral("DELETE * FROM twnav_tEVEChar WHERE EVEcharID = IIF(1 = 1, 1, 2);")));
    ASSERT_EQ(db().Errors().size(), 1);
    EXPECT_EQ(db().Errors()[0].Number, cDBConnection::kErrStatement);
    db().ClearErrors();
    EXPECT_TRUE(db().Errors().isEmpty());
    EXPECT_EQ(count(QStringLiteral("twnav_tEVEChar")), 1);
    // TOP n PERCENT has no translation either: the recordset comes back closed, at its end and
    // empty, and adds exactly one entry.
    cDBRecordset rs =
        db().OpenRecordset(QStringLiteral("SELECT TOP 5 PERCENT * FROM twnav_tEVEChar"));
    EXPECT_FALSE(rs.IsOpen());
    EXPECT_TRUE(rs.AtEnd());
    EXPECT_TRUE(rs.IsEmpty());
    EXPECT_EQ(db().Errors().size(), 1);
}

// The warm-up run compiles the statement. If none of the 200 rounds raises CompiledStatements(),
// statements that differ only in their literals share that one compiled statement.
TEST_P(DBLayer, ReadsThatDifferOnlyInLiteralsAreCompiledOnce) {
    ASSERT_TRUE(insertChar(QStringLiteral("A"), 90000001));
    ASSERT_TRUE(insertChar(QStringLiteral("B"), 90000002));
    const QString jet = QStringLiteral(
        "SELECT COUNT(ID) AS RecCount FROM twnav_tEVEChar WHERE EVECharName = %1 AND EVEcharID = "
        "%2;");
    // Warm up: the statement's first run compiles it.
    db().OpenRecordset(jet.arg(SQLText(QStringLiteral("A"), true)).arg(1)).Close();
    const int compiled = db().CompiledStatements();
    int found = 0;
    for (int i = 0; i < 200; ++i) {
        // Odd rounds ask for A (90000001), even ones for B (90000002), every fourth with a
        // wrong id.
        const QString name = i % 2 ? QStringLiteral("A") : QStringLiteral("B");
        // Worked rounds: i=0 gives B with 7 (0 rows), i=1 gives A with 90000001 (1), i=2 gives B
        // with 90000002 (1), i=3 gives A (1). The 50 rounds with i%4==0 find nothing, so 200 - 50
        // = 150.
        const int id = i % 4 == 0 ? 7 : i % 2 ? 90000001 : 90000002;
        cDBRecordset rs = db().OpenRecordset(jet.arg(SQLText(name, true)).arg(id));
        found += rs.GetInt32(QStringLiteral("RecCount"));
    }
    EXPECT_EQ(found, 150);
    EXPECT_EQ(db().CompiledStatements(), compiled);
    EXPECT_TRUE(db().Errors().isEmpty()) << ErrorText(db()).toStdString();
}

// A write that carries a whole document does not stay compiled, so that neither the driver nor
// the engine holds copies of the document until the statement runs again: the next write
// compiles it anew. Every row reads back whole and the identity of each is answered.
TEST_P(DBLayer, AWriteCarryingADocumentIsNotKeptCompiled) {
    // 2^21 copies of é (two bytes each in UTF-8) make a text of about 4 MiB. The small write
    // compiles once and is then reused (1, 0). The document write adds no compiled statement, and
    // the small write after it compiles again (1), so the cached statement was dropped.
    const QString small = QStringLiteral("<eveapi/>");
    const QString document = QString(1 << 21, QChar(0x00e9)) + QStringLiteral("<eveapi/>");
    const struct {
        const char* name;
        QString text;
        int compiled;  // statements compiled by the write
    } cases[] = {
        {"a small text", small, 1},        {"a small text again", small, 0},
        {"a document", document, 0},       {"a small text after the document", small, 1},
        {"a document again", document, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // H1 to H5 give each case's row its own hash to check on read-back.
        const QString hash = QStringLiteral("H%1").arg(++n);
        const int before = db().CompiledStatements();
        cDBCommand cmd(&db(), QStringLiteral("INSERT INTO twnav_tXMLCache (URL, XMLFile, "
                                             "DateCachedUntil, XMLQueryType, ImportFile, URLHash) "
                                             "VALUES (?, ?, ?, ?, ?, ?);"));
        cmd.AddLongText(QStringLiteral("URL"), QStringLiteral("u"));
        cmd.AddLongText(QStringLiteral("XMLFile"), c.text);
        cmd.AddDate(QStringLiteral("DateCachedUntil"), QDateTime(QDate(2030, 1, 2), QTime(3, 4)));
        cmd.AddInteger(QStringLiteral("XMLQueryType"), 3);
        cmd.AddByte(QStringLiteral("ImportFile"), 0);
        cmd.AddText(QStringLiteral("URLHash"), hash);
        ASSERT_TRUE(cmd.Execute()) << ErrorText(db()).toStdString();
        EXPECT_EQ(db().CompiledStatements() - before, c.compiled);

        cDBRecordset id =
            db().OpenRecordset(QStringLiteral("SELECT @@IDENTITY AS ID FROM twnav_tXMLCache;"));
        ASSERT_FALSE(id.AtEnd()) << ErrorText(db()).toStdString();
        const std::int64_t newId = id.GetInt64(QStringLiteral("ID"));
        id.Close();
        cDBRecordset row = db().OpenRecordset(
            QStringLiteral("SELECT URLHash, XMLFile FROM twnav_tXMLCache WHERE ID = ") +
            QString::number(newId));
        ASSERT_FALSE(row.AtEnd()) << ErrorText(db()).toStdString();
        EXPECT_EQ(row.GetText(QStringLiteral("URLHash")), hash);
        // EXPECT_TRUE with == keeps a failure from printing the multi-megabyte text that EXPECT_EQ
        // would show.
        EXPECT_TRUE(row.GetText(QStringLiteral("XMLFile")) == c.text);
    }
    EXPECT_TRUE(db().Errors().isEmpty()) << ErrorText(db()).toStdString();
}

// Outer and inner walks run the identical statement; if they shared one cursor, the inner walk
// would move the outer row and the pairs would not come out as 3×3 in order.
TEST_P(DBLayer, ANestedWalkOverTheSameStatementKeepsBothPositions) {
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(insertChar(QStringLiteral("C%1").arg(i), i));
    }
    const QString jet = QStringLiteral(
        "SELECT EVEcharID FROM twnav_tEVEChar WHERE EVEUserID = 1 "
        "ORDER BY EVEcharID");
    QStringList pairs;
    for (cDBRecordset outer = db().OpenRecordset(jet); !outer.AtEnd(); outer.MoveNext()) {
        for (cDBRecordset inner = db().OpenRecordset(jet); !inner.AtEnd(); inner.MoveNext()) {
            pairs << QStringLiteral("%1%2")
                         .arg(outer.GetInt32(QStringLiteral("EVEcharID")))
                         .arg(inner.GetInt32(QStringLiteral("EVEcharID")));
        }
    }
    EXPECT_EQ(pairs.join(u','), QStringLiteral("11,12,13,21,22,23,31,32,33"));
    EXPECT_TRUE(db().Errors().isEmpty()) << ErrorText(db()).toStdString();
}

// The amounts use four decimal places, which is the scale of a currency value.
TEST_P(DBLayer, CurrencyAndLargeIdsRoundTripExactly) {
    const QString amounts[] = {QStringLiteral("1234.5679"), QStringLiteral("12345678901234.5678"),
                               QStringLiteral("-0.0001"), QStringLiteral("0"),
                               QStringLiteral("-922337203685.4775")};
    // 922337203685477 is the largest whole value when a signed 64-bit integer counts
    // ten-thousandths: (2^63−1)/10000 is 922337203685477.5807.
    const std::int64_t refIds[] = {922337203685477LL, 3960734566LL, 1, 0, -1};  // Money's range
    for (int i = 0; i < 5; ++i) {
        cDBCommand cmd(&db(), QStringLiteral("INSERT INTO twnav_tWalletJournal (refID, amount, "
                                             "balance, WalletID) VALUES (?, ?, ?, ?);"));
        cmd.AddDecimal(QStringLiteral("refID"), Money::fromWhole(refIds[i]));
        cmd.AddCurrency(QStringLiteral("amount"), Money::parse(amounts[i]));
        cmd.AddCurrency(QStringLiteral("balance"), Money::parse(amounts[i]));
        cmd.AddInteger(QStringLiteral("WalletID"), i);
        ASSERT_TRUE(cmd.Execute()) << ErrorText(db()).toStdString();
    }
    cDBRecordset rs = db().OpenRecordset(QStringLiteral(
        "SELECT refID, amount, WalletID FROM twnav_tWalletJournal ORDER BY WalletID"));
    for (int i = 0; i < 5; ++i) {
        ASSERT_FALSE(rs.AtEnd());
        EXPECT_EQ(rs.GetMoney(QStringLiteral("amount")), Money::parse(amounts[i]))
            << amounts[i].toStdString() << " read as "
            << rs.GetMoney(QStringLiteral("amount")).toString().toStdString();
        // refID must read back exactly both as a 64-bit integer and as Money, with no
        // floating-point rounding on the way.
        EXPECT_EQ(rs.GetInt64(QStringLiteral("refID")), refIds[i]);
        EXPECT_EQ(rs.GetMoney(QStringLiteral("refID")), Money::fromWhole(refIds[i]));
        rs.MoveNext();
    }
    rs.Close();
    // A stored id is found again by a statement that writes it as a literal.
    cDBRecordset hit = db().OpenRecordset(QStringLiteral(
        "SELECT COUNT(ID) AS RecCount FROM twnav_tWalletJournal WHERE refID = 922337203685477"));
    EXPECT_EQ(hit.GetInt32(QStringLiteral("RecCount")), 1);
    EXPECT_TRUE(db().Errors().isEmpty()) << ErrorText(db()).toStdString();
}

// ZeroDateTime() is stored as the fourth row, WalletID 3, and must read back as itself.
TEST_P(DBLayer, DateTimesRoundTripAndOrderLikeTheirLiterals) {
    const QDateTime times[] = {QDateTime(QDate(2011, 5, 1), QTime(12, 34, 56)),
                               QDateTime(QDate(2011, 5, 1), QTime(9, 0, 0)),
                               QDateTime(QDate(2010, 12, 31), QTime(23, 59, 59)), ZeroDateTime()};
    for (int i = 0; i < 4; ++i) {
        cDBCommand cmd(&db(), QStringLiteral("INSERT INTO twnav_tWalletJournal (journalDateTime, "
                                             "WalletID) VALUES (?, ?);"));
        cmd.AddDate(QStringLiteral("journalDateTime"), times[i]);
        cmd.AddInteger(QStringLiteral("WalletID"), i);
        ASSERT_TRUE(cmd.Execute()) << ErrorText(db()).toStdString();
    }
    // 9:00 sorts before 12:34 (a text compare of "9:00" would not).
    cDBRecordset rs = db().OpenRecordset(
        QStringLiteral("SELECT journalDateTime, WalletID FROM twnav_tWalletJournal WHERE "
                       "journalDateTime >= #2011-05-01 09:00:00# ORDER BY journalDateTime"));
    // The filter leaves out 2010-12-31 and the zero date, so the ordered rows are WalletID 1
    // (9:00) and then WalletID 0 (12:34).
    ASSERT_FALSE(rs.AtEnd()) << ErrorText(db()).toStdString();
    EXPECT_EQ(rs.GetInt32(QStringLiteral("WalletID")), 1);
    EXPECT_EQ(rs.GetDate(QStringLiteral("journalDateTime")), times[1]);
    ASSERT_TRUE(rs.MoveNext());
    EXPECT_EQ(rs.GetDate(QStringLiteral("journalDateTime")), times[0]);
    EXPECT_FALSE(rs.MoveNext());
    cDBRecordset zero = db().OpenRecordset(
        QStringLiteral("SELECT journalDateTime FROM twnav_tWalletJournal WHERE WalletID = 3"));
    EXPECT_EQ(zero.GetDate(QStringLiteral("journalDateTime")), ZeroDateTime());
}

// A second BeginTrans is refused with kErrTransaction but leaves the first one open; after the
// rollback, CommitTrans has nothing to commit and fails.
TEST_P(DBLayer, TransactionsDoNotNestAndTheGuardRollsBackUnlessCommitted) {
    ASSERT_TRUE(db().BeginTrans());
    EXPECT_FALSE(db().BeginTrans());
    EXPECT_TRUE(hasError(db(), cDBConnection::kErrTransaction));
    EXPECT_TRUE(db().InTransaction());  // the running transaction is neither committed nor lost
    db().ClearErrors();
    ASSERT_TRUE(insertChar(QStringLiteral("rolled back"), 1));
    ASSERT_TRUE(db().RollbackTrans());
    EXPECT_EQ(count(QStringLiteral("twnav_tEVEChar")), 0);
    EXPECT_FALSE(db().CommitTrans());  // nothing to commit
    db().ClearErrors();

    {
        // The inner guard finds a transaction already running and stays inactive. At scope end it
        // is destroyed first, and the outer guard, never committed, rolls back; the empty list
        // checked at the end shows that neither step adds an entry.
        cDBTransaction guard(&db());
        ASSERT_TRUE(guard.Active());
        cDBTransaction nested(&db());
        EXPECT_FALSE(nested.Active());
        db().ClearErrors();
        ASSERT_TRUE(insertChar(QStringLiteral("left without commit"), 2));
    }
    EXPECT_FALSE(db().InTransaction());
    EXPECT_EQ(count(QStringLiteral("twnav_tEVEChar")), 0);
    {
        cDBTransaction guard(&db());
        ASSERT_TRUE(insertChar(QStringLiteral("committed"), 3));
        EXPECT_TRUE(guard.Commit());
    }
    EXPECT_EQ(count(QStringLiteral("twnav_tEVEChar")), 1);
    EXPECT_TRUE(db().Errors().isEmpty()) << ErrorText(db()).toStdString();
}

// Both inserts outside the failures are committed, so a failed statement must not spoil the
// transaction. On PostgreSQL an error otherwise aborts the whole transaction until it ends.
TEST_P(DBLayer, AFailedStatementInATransactionLosesOnlyItself) {
    ASSERT_TRUE(db().BeginTrans());
    ASSERT_TRUE(insertChar(QStringLiteral("before"), 1));
    // 300 characters are more than the EVECharName column holds.
    EXPECT_FALSE(insertChar(QString(300, u'x'), 2));  // longer than the column
    EXPECT_FALSE(db().Errors().isEmpty());
    db().ClearErrors();
    EXPECT_FALSE(db().Execute(QStringLiteral("SELECT nosuchcolumn FROM twnav_tEVEChar")));
    db().ClearErrors();
    ASSERT_TRUE(insertChar(QStringLiteral("after"), 3)) << ErrorText(db()).toStdString();
    ASSERT_TRUE(db().CommitTrans()) << ErrorText(db()).toStdString();
    EXPECT_EQ(count(QStringLiteral("twnav_tEVEChar")), 2);
}

// The lookup below matches the row stored from "  O'Brien ", so SQLText with true drops the
// surrounding spaces as well as quoting the apostrophe.
TEST_P(DBLayer, ApostrophesGoThroughSQLTextAndParameters) {
    ASSERT_TRUE(db().Execute(
        QStringLiteral("INSERT INTO twnav_tEVEChar (EVECharName, EVEcharID) VALUES (%1, 1)")
            .arg(SQLText(QStringLiteral("  O'Brien "), true))));
    ASSERT_TRUE(insertChar(QStringLiteral("O'Brien"), 2));
    cDBRecordset rs = db().OpenRecordset(
        QStringLiteral("SELECT EVEcharID FROM twnav_tEVEChar WHERE EVECharName = ") +
        SQLText(QStringLiteral("O'Brien"), true) + QStringLiteral(" ORDER BY EVEcharID"));
    ASSERT_FALSE(rs.AtEnd()) << ErrorText(db()).toStdString();
    EXPECT_EQ(rs.GetInt32(QStringLiteral("EVEcharID")), 1);
    ASSERT_TRUE(rs.MoveNext());
    EXPECT_EQ(rs.GetInt32(QStringLiteral("EVEcharID")), 2);
}

// Each bad value must make Execute fail with exactly one entry, and no row may be stored. A
// declared size of 4 refuses "ABCDEF", 3000000000 exceeds 2147483647, 256 exceeds a byte, -40000
// is below -32768, and 1.5 is no whole id.
TEST_P(DBLayer, BadValuesAreErrorsInTheListAndTheLogNeverStoredSilently) {
    struct Case {
        const char* name;
        std::function<void(cDBCommand&)> bind;
        std::int64_t number;  // 0: any error of the database
    };
    const Case cases[] = {
        {"text longer than its column",
         [](cDBCommand& c) { c.AddText(QStringLiteral("HexID"), QString(33, u'A')); }, 0},
        {"text longer than its declared size",
         [](cDBCommand& c) { c.AddText(QStringLiteral("HexID"), QStringLiteral("ABCDEF"), 4); },
         cDBConnection::kErrParameter},
        {"number beyond 32 bits",
         [](cDBCommand& c) { c.AddInteger(QStringLiteral("HexID"), 3000000000LL); },
         cDBConnection::kErrOverflow},
        {"byte beyond 255", [](cDBCommand& c) { c.AddByte(QStringLiteral("HexID"), 256); },
         cDBConnection::kErrOverflow},
        {"16-bit beyond its range",
         [](cDBCommand& c) { c.AddSmallInt(QStringLiteral("HexID"), -40000); },
         cDBConnection::kErrOverflow},
        {"fraction as a decimal id",
         [](cDBCommand& c) { c.AddDecimal(QStringLiteral("HexID"), Money::parse(u"1.5")); },
         cDBConnection::kErrTypeMismatch},
    };
    for (const Case& c : cases) {
        cDBCommand cmd(&db(),
                       QStringLiteral("INSERT INTO twnav_tWalletJournal (HexID) VALUES (?)"));
        c.bind(cmd);
        EXPECT_FALSE(cmd.Execute()) << c.name;
        ASSERT_EQ(db().Errors().size(), 1) << c.name;
        if (c.number != 0) {
            EXPECT_EQ(db().Errors()[0].Number, c.number) << c.name;
        }
        // The entry keeps its statement for the walk that logs it; the connection logs nothing.
        EXPECT_EQ(db().Errors()[0].Statement,
                  u"INSERT INTO twnav_tWalletJournal (HexID) VALUES (?)"_qs)
            << c.name;
        // The entry's description must not already be in the log file, since logging is left to
        // whoever walks the list.
        EXPECT_FALSE(logText().contains(db().Errors()[0].Description)) << c.name;
        db().ClearErrors();
    }
    // None of the six statements stored a row.
    EXPECT_EQ(count(QStringLiteral("twnav_tWalletJournal")), 0);

    // A parameter count that does not match the placeholders.
    cDBCommand missing(
        &db(), QStringLiteral("INSERT INTO twnav_tWalletJournal (HexID, WalletID) VALUES (?, ?)"));
    missing.AddText(QStringLiteral("HexID"), QStringLiteral("A"));
    EXPECT_FALSE(missing.Execute());
    EXPECT_TRUE(hasError(db(), cDBConnection::kErrParameter));
    db().ClearErrors();

    // A number out of a column's range written into the statement text: PostgreSQL refuses it;
    // SQLite has no 32-bit columns, which is why parameters are checked.
    if (isPostgreSQL()) {
        EXPECT_FALSE(db().Execute(
            QStringLiteral("INSERT INTO twnav_tWalletJournal (WalletID) VALUES (3000000000)")));
        EXPECT_FALSE(db().Errors().isEmpty());
        db().ClearErrors();
    }
}

// The row has keyIDChar NULL, and vCodeChar and keyIDCorp were never set. Each reader given a
// value for null returns that value without an entry.
TEST_P(DBLayer, ReadingNullOrAMissingFieldIsAnErrorUnlessTheReaderNamesAValueForNull) {
    ASSERT_TRUE(db().Execute(
        QStringLiteral("INSERT INTO twnav_tEVEAPIKeys (EVEUserID, keyIDChar) VALUES (1, NULL)")));
    cDBRecordset rs = db().OpenRecordset(QStringLiteral("SELECT * FROM twnav_tEVEAPIKeys"));
    ASSERT_FALSE(rs.AtEnd());
    EXPECT_TRUE(rs.IsNull(QStringLiteral("keyIDChar")));
    EXPECT_EQ(rs.GetInt32(QStringLiteral("keyIDChar"), -1), -1);
    EXPECT_EQ(rs.GetText(QStringLiteral("vCodeChar"), QString()), QString());
    EXPECT_EQ(rs.GetDate(QStringLiteral("keyIDCorp"), ZeroDateTime()), ZeroDateTime());
    EXPECT_TRUE(db().Errors().isEmpty()) << ErrorText(db()).toStdString();

    // Without such a value, a null integer reads 0 with kErrInvalidNull, a missing column reads
    // empty with kErrNoSuchField, and a null Money adds a third entry. Each entry names its field
    // and keeps its statement.
    EXPECT_EQ(rs.GetInt32(QStringLiteral("keyIDChar")), 0);
    EXPECT_EQ(rs.GetText(QStringLiteral("NoSuchColumn")), QString());
    EXPECT_EQ(rs.GetMoney(QStringLiteral("vCodeCorp")), Money());
    ASSERT_EQ(db().Errors().size(), 3);
    EXPECT_EQ(db().Errors()[0].Number, cDBConnection::kErrInvalidNull);
    EXPECT_EQ(db().Errors()[1].Number, cDBConnection::kErrNoSuchField);
    EXPECT_TRUE(db().Errors()[0].Description.contains(QStringLiteral("keyIDChar")));
    EXPECT_EQ(db().Errors()[0].Statement, QStringLiteral("SELECT * FROM twnav_tEVEAPIKeys"));
    db().ClearErrors();

    // The table holds one row, so MoveNext fails, and a read past the end returns 0 with one
    // entry.
    EXPECT_FALSE(rs.MoveNext());
    EXPECT_EQ(rs.GetInt32(QStringLiteral("EVEUserID")), 0);  // past the end
    EXPECT_EQ(db().Errors().size(), 1);
    db().ClearErrors();

    // A query that matches no row is both empty and at its end as soon as it opens.
    cDBRecordset none =
        db().OpenRecordset(QStringLiteral("SELECT ID FROM twnav_tEVEAPIKeys WHERE ID = -1"));
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_TRUE(none.AtEnd());
}

// Closing the connection also closes a recordset opened on it; later statements fail with
// kErrClosed, and no transaction can begin.
TEST_P(DBLayer, AClosedConnectionRefusesWork) {
    cDBRecordset open = db().OpenRecordset(QStringLiteral("SELECT ID FROM twnav_tEVEChar"));
    db().Close();
    EXPECT_FALSE(open.IsOpen());
    EXPECT_FALSE(db().Execute(QStringLiteral("DELETE * FROM twnav_tEVEChar")));
    EXPECT_TRUE(hasError(db(), cDBConnection::kErrClosed));
    EXPECT_FALSE(db().BeginTrans());
}

FOXFETCH_ON_BOTH_BACKENDS(DBLayer);

namespace {

// Runs a backend-native statement on the connection itself, beside the layer.
bool native(const cDBConnection& db, const QString& statement) {
    QSqlQuery q(QSqlDatabase::database(db.ConnectionName(), false));
    return q.exec(statement);
}

// The entries of the error list that reached the database: a statement the connection held back
// after a refusal or a lost session is listed with the condition's text and costs no round trip.
int reachedDatabase(const cDBConnection& db) {
    // Entries are told apart by the two description prefixes the layer gives to held-back
    // statements; every other entry counts as reaching the database.
    int reached = 0;
    for (const DBError& error : db.Errors()) {
        if (!error.Description.startsWith(QStringLiteral("The database refuses writes: ")) &&
            !error.Description.startsWith(
                QStringLiteral("The connection to the database is lost: "))) {
            ++reached;
        }
    }
    return reached;
}

}  // namespace

// A database that refuses writes (read-only, full, a table missing) is known by the backend's
// own code at the first refused write: later writes fail at once, with an entry in the list but
// no line in the log, while reads still run; a cleared condition lets writes reach it again.
TEST_P(DBLayer, AWriteTheDatabaseRefusesStopsTheWritesThatFollowItWithoutALineEach) {
    struct Case {
        const char* name;
        // Each case ends in a state the loop's last steps undo, except the dropped table, which
        // the disk-full case does not touch because it writes to the cache table.
        QStringList setup;  // native statements that make the database refuse
        bool sqliteOnly;
    };
    // A 200000-character row cannot fit once max_page_count is 1, so the write fails for lack of
    // space.
    const QString bigRow = QStringLiteral(
                               "INSERT INTO twnav_tXMLCache (URL, XMLFile, URLHash) VALUES ('u', "
                               "'%1', 'H')")
                               .arg(QString(200000, u'x'));
    const Case cases[] = {
        {"read-only",
         {isPostgreSQL() ? QStringLiteral("SET default_transaction_read_only = on")
                         : QStringLiteral("PRAGMA query_only = 1")},
         false},
        {"no such table", {QStringLiteral("DROP TABLE twnav_tRefType")}, false},
        {"disk full", {QStringLiteral("PRAGMA max_page_count = 1")}, true},
    };
    for (const Case& c : cases) {
        if (c.sqliteOnly && isPostgreSQL()) {
            continue;
        }
        // Each case must start Usable; the previous case ends with ClearCondition().
        ASSERT_EQ(db().condition(), cDBConnection::Condition::Usable) << c.name;
        // A statement that fails for a reason of its own refuses nothing.
        db().OpenRecordset(QStringLiteral("SELECT NoSuchColumn FROM twnav_tEVEChar"));
        EXPECT_EQ(db().condition(), cDBConnection::Condition::Usable) << c.name;
        db().ClearErrors();
        for (const QString& statement : c.setup) {
            ASSERT_TRUE(native(db(), statement)) << c.name;
        }
        int handlerCalls = 0;
        // The handler counts how often the layer reports a change of condition.
        db().setConditionHandler([&handlerCalls] { ++handlerCalls; });
        const QString write =
            QString::fromLatin1(c.name) == QLatin1String("disk full")
                ? bigRow
                : QStringLiteral(
                      "INSERT INTO twnav_tRefType (refTypeID, refTypeName) VALUES (1, "
                      "'x')");
        // The first refused write reaches the database and sets WritesRefused, with a text naming
        // the cause.
        EXPECT_FALSE(db().Execute(write)) << c.name;
        EXPECT_EQ(db().condition(), cDBConnection::Condition::WritesRefused)
            << c.name << ": " << ErrorText(db()).toStdString();
        EXPECT_FALSE(db().ConditionText().isEmpty()) << c.name;
        db().ClearErrors();

        // 100 further writes fail without reaching the database, each adding an entry, and the
        // handler has been called only once, for the first refusal.
        for (int i = 0; i < 100; ++i) {
            EXPECT_FALSE(insertChar(QStringLiteral("refused"), 100 + i)) << c.name;
        }
        EXPECT_EQ(db().Errors().size(), 100) << c.name;
        EXPECT_EQ(reachedDatabase(db()), 0) << c.name << ": a refused write is held back";
        EXPECT_EQ(handlerCalls, 1) << c.name;
        EXPECT_EQ(count(QStringLiteral("twnav_tEVEChar")), 0) << c.name << ": reads still run";
        db().ClearErrors();

        // The next attempt reaches the database again (and it still refuses); so does every
        // write of a connection without a handler, which may try another way.
        db().ClearCondition();
        // Errors are not cleared between the two writes, so the count rises from 1 to 2, showing
        // that each write reached the database.
        EXPECT_FALSE(db().Execute(write)) << c.name;
        EXPECT_EQ(reachedDatabase(db()), 1) << c.name;
        db().setConditionHandler(nullptr);
        EXPECT_FALSE(db().Execute(write)) << c.name;
        EXPECT_EQ(reachedDatabase(db()), 2) << c.name;
        db().ClearErrors();
        db().ClearCondition();
        // Only the read-only setting has to be undone before the next case; the session stays
        // read-only otherwise.
        if (QString::fromLatin1(c.name) == QLatin1String("read-only")) {
            ASSERT_TRUE(native(db(), isPostgreSQL()
                                         ? QStringLiteral("SET default_transaction_read_only = off")
                                         : QStringLiteral("PRAGMA query_only = 0")));
        }
    }
}

// PostgreSQL: a session the server ends is Lost at the next statement (and at a probe); every
// statement then fails at once, quietly, until Reopen() opens the connection again.
TEST_P(DBLayer, ALostServerConnectionFailsQuietlyUntilItIsOpenedAgain) {
    // Skipped on SQLite because losing a session only applies to a server connection.
    if (!isPostgreSQL()) {
        GTEST_SKIP() << "a SQLite file has no server connection to lose";
    }
    struct Case {
        const char* name;
        bool probeFirst;
    };
    // The loss is found once by an ordinary statement and once by Probe().
    for (const Case c : {Case{"statement", false}, Case{"probe", true}}) {
        // The session must be alive at the start of each case, including the second one after the
        // Reopen.
        ASSERT_TRUE(db().Probe()) << c.name;
        // The admin connection ends every other session on this database, including the one behind
        // db(), but not its own.
        cDBConnection admin;
        ASSERT_TRUE(admin.Open(database().connectionString())) << ErrorText(admin).toStdString();
        ASSERT_TRUE(admin.ExecuteNative(
            QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                           "current_database() AND pid <> pg_backend_pid()")))
            << ErrorText(admin).toStdString();
        if (c.probeFirst) {
            EXPECT_FALSE(db().Probe()) << c.name;
        } else {
            EXPECT_FALSE(insertChar(QStringLiteral("lost"), 1)) << c.name;
        }
        EXPECT_EQ(db().condition(), cDBConnection::Condition::Lost)
            << c.name << ": " << ErrorText(db()).toStdString();
        db().ClearErrors();

        // Every statement now fails without reaching the server: count() gets no row and returns
        // -1, and RollbackTrans has no transaction to end.
        EXPECT_FALSE(db().BeginTrans()) << c.name;
        EXPECT_FALSE(insertChar(QStringLiteral("lost"), 2)) << c.name;
        EXPECT_EQ(count(QStringLiteral("twnav_tEVEChar")), -1) << c.name;
        EXPECT_FALSE(db().RollbackTrans()) << c.name;
        EXPECT_FALSE(db().Errors().isEmpty()) << c.name;
        EXPECT_EQ(reachedDatabase(db()), 0) << c.name << ": statements are held back";
        db().ClearErrors();

        // Reopen() opens a new session, so the condition is Usable again and writes succeed.
        ASSERT_TRUE(db().Reopen()) << c.name << ": " << ErrorText(db()).toStdString();
        EXPECT_EQ(db().condition(), cDBConnection::Condition::Usable) << c.name;
        EXPECT_TRUE(insertChar(QStringLiteral("back"), 3)) << ErrorText(db()).toStdString();
        // The row inserted as "back" is removed so that the next case starts with an empty table.
        EXPECT_TRUE(db().Execute(QStringLiteral("DELETE * FROM twnav_tEVEChar")));
    }
}
