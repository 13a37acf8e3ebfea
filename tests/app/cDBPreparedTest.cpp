/*
 * Checks cDBPrepared against the same inserts done through cDBCommand, on the database the
 * DatabaseTest fixture opens with db(). Each test prepares a statement on db() and binds its
 * parameters by zero-based position. It then executes and checks the stored rows, the connection's
 * error list and its condition. The helpers count and stored read rows back through OpenRecordset.
 * After each failure a test expects, it calls ClearErrors, so that later checks of the error count
 * start from an empty list.
 */
#include <gtest/gtest.h>

#include <QVariant>
#include <functional>
#include <memory>

#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBPrepared.h"
#include "app/db/cDBRecordset.h"
#include "tests/support/TestDatabase.h"

namespace {

// Twelve placeholders in the order of the column list. The prepared statement binds them by
// position 0 to 11 in this order, while the command names each column.
const QString kInsert = QStringLiteral(
    "INSERT INTO twnav_tWalletJournal (journalDateTimeStr, journalDateTime, refID, refIDUnique, "
    "refTypeID, argName1, amount, balance, reason, ownerName2, corpID, WalletID) VALUES (?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?);");
// The first eleven columns of kInsert, leaving out WalletID. The two rows being compared differ in
// WalletID on purpose, since stored finds each row by it.
const char* const kColumns[] = {"journalDateTimeStr",
                                "journalDateTime",
                                "refID",
                                "refIDUnique",
                                "refTypeID",
                                "argName1",
                                "amount",
                                "balance",
                                "reason",
                                "ownerName2",
                                "corpID"};

// One case's inputs. text fills both journalDateTimeStr and refIDUnique, and amount is stored as
// amount while its negation is stored as balance.
struct Values {
    QString text;
    QDateTime when;
    Money refID;
    int refTypeID;
    QString argName1;
    Money amount;
    QString reason;
    int corpID;
};

const QString kLongKey = QString(60, u'9');  // beyond the column's check of 50 characters

class DBPrepared : public DatabaseTest {
protected:
    // Returns -1 when the recordset has no row, so a failed count can be told apart from 0. where
    // is appended right after the table name, so it must be empty or begin with WHERE.
    int count(const QString& where = {}) {
        cDBRecordset rs = db().OpenRecordset(
            QStringLiteral("SELECT COUNT(*) AS RecCount FROM twnav_tWalletJournal ") + where);
        return rs.AtEnd() ? -1 : rs.GetInt32(QStringLiteral("RecCount"));
    }
    // The stored row of a wallet, column by column as the backend hands it out.
    QVariantList stored(int wallet) {
        QVariantList row;
        cDBRecordset rs =
            db().OpenRecordset(QStringLiteral("SELECT * FROM twnav_tWalletJournal WHERE WalletID "
                                              "= ") +
                               QString::number(wallet));
        // When no row has this WalletID, every entry is the text "<no row>". A row missing on only
        // one side then fails both the type check and the value check.
        for (const char* column : kColumns) {
            row << (rs.AtEnd() ? QVariant(QStringLiteral("<no row>"))
                               : rs.Value(QString::fromLatin1(column)));
        }
        return row;
    }
};

}  // namespace

// The same values written through a command and through a prepared statement are stored alike:
// same types, same bytes.
TEST_P(DBPrepared, StoresEveryValueAsTheCommandDoes) {
    // The first case mixes non-ASCII and an emoji (a surrogate pair in UTF-16) with a refID above
    // 2^31. The second uses null strings, 1899-12-30, 922337203685477 (that is, (2^63−1) / 10000
    // rounded down) and INT_MAX. The third puts a quote and a question mark inside a value and has
    // an empty but non-null reason. The fourth writes INT_MIN as -2147483647 - 1, because
    // 2147483648 is not an int literal.
    const Values cases[] = {
        {QStringLiteral("2011-05-01 12:34:56"), QDateTime(QDate(2011, 5, 1), QTime(12, 34, 56)),
         Money::fromWhole(3960734566LL), 2, QStringLiteral("Zoë 東京 😀"),
         Money::parse(u"1234.5679"), QStringLiteral("DESC: trade"), -1},
        {QString(), QDateTime(QDate(1899, 12, 30), QTime(0, 0, 0)),
         Money::fromWhole(922337203685477LL), 54, QString(), Money::parse(u"12345678901234.5678"),
         QString(), 2147483647},
        {QStringLiteral("x"), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)), Money(), 0,
         QStringLiteral("'quoted' ?"), Money::fromWhole(-100), QStringLiteral(""), 0},
        {QStringLiteral("y"), QDateTime(QDate(2011, 1, 1), QTime(1, 2, 3)), Money::fromWhole(-1),
         -2147483647 - 1, QStringLiteral("a"), Money::parse(u"-0.0001"), QStringLiteral("r"), 7},
    };
    // Prepared once and reused for every case. Only the bindings change from run to run.
    cDBPrepared insert(db(), kInsert);
    ASSERT_TRUE(insert.IsPrepared()) << ErrorText(db()).toStdString();
    ASSERT_EQ(insert.ParameterCount(), 12);
    int wallet = 0;
    for (const Values& v : cases) {
        // A new command is built for each case. Its AddNull gives ownerName2 a Text type, while
        // the prepared BindNull below gives none, and the type comparison checks that both store
        // the same thing.
        cDBCommand command(&db(), kInsert);
        command.AddText(QStringLiteral("journalDateTimeStr"), v.text);
        command.AddDate(QStringLiteral("journalDateTime"), v.when);
        command.AddDecimal(QStringLiteral("refID"), v.refID);
        command.AddText(QStringLiteral("refIDUnique"), v.text);
        command.AddInteger(QStringLiteral("refTypeID"), v.refTypeID);
        command.AddText(QStringLiteral("argName1"), v.argName1);
        command.AddCurrency(QStringLiteral("amount"), v.amount);
        command.AddCurrency(QStringLiteral("balance"), -v.amount);
        command.AddText(QStringLiteral("reason"), v.reason);
        command.AddNull(QStringLiteral("ownerName2"), DBType::Text);
        command.AddInteger(QStringLiteral("corpID"), v.corpID);
        // Command rows get WalletID 1 to 4, and prepared rows get 101 to 104, so that stored can
        // fetch each of them on its own.
        command.AddInteger(QStringLiteral("WalletID"), ++wallet);
        ASSERT_TRUE(command.Execute()) << ErrorText(db()).toStdString();

        ASSERT_TRUE(insert.BindText(0, v.text, 100));
        ASSERT_TRUE(insert.BindDate(1, v.when));
        ASSERT_TRUE(insert.BindDecimal(2, v.refID));
        // The same text goes in again as UTF-8 bytes, so the UTF-8 binding must store exactly what
        // the text binding stores.
        ASSERT_TRUE(insert.BindUtf8(3, v.text.toUtf8(), 100));
        ASSERT_TRUE(insert.BindInteger(4, v.refTypeID));
        ASSERT_TRUE(insert.BindText(5, v.argName1));
        ASSERT_TRUE(insert.BindCurrency(6, v.amount));
        ASSERT_TRUE(insert.BindCurrency(7, -v.amount));
        ASSERT_TRUE(insert.BindText(8, v.reason));
        ASSERT_TRUE(insert.BindNull(9));
        ASSERT_TRUE(insert.BindInteger(10, v.corpID));
        ASSERT_TRUE(insert.BindInteger(11, 100 + wallet));
        ASSERT_TRUE(insert.Execute()) << ErrorText(db()).toStdString();
        // Each case inserts the command row first and the prepared row second into an empty table.
        // Case 1 therefore produces IDs 1 and 2, and case 2 produces 3 and 4.
        EXPECT_EQ(insert.LastInsertId(), 2 * wallet);

        const QVariantList byCommand = stored(wallet);
        const QVariantList byPrepared = stored(100 + wallet);
        // The type is compared before the value, so a value that only compares equal after a
        // conversion still fails.
        for (qsizetype i = 0; i < byCommand.size(); ++i) {
            EXPECT_EQ(byPrepared[i].typeId(), byCommand[i].typeId())
                << kColumns[i] << " of case " << wallet;
            EXPECT_EQ(byPrepared[i], byCommand[i]) << kColumns[i] << " of case " << wallet << ": "
                                                   << byCommand[i].toString().toStdString();
        }
    }
    // Successful runs must not have logged anything either.
    EXPECT_TRUE(db().Errors().isEmpty()) << ErrorText(db()).toStdString();
}

TEST_P(DBPrepared, ValuesBeyondTheirTypeOrSizeAreRefusedAndNothingIsStored) {
    cDBPrepared insert(db(), QStringLiteral("INSERT INTO twnav_tWalletJournal (refTypeID, "
                                            "refIDUnique, refID, journalDateTime) VALUES (?, ?, "
                                            "?, ?);"));
    const QDateTime when(QDate(2011, 5, 1), QTime(1, 2, 3));
    // Each case first binds a good row and then overwrites one position with a bad value. The bind
    // must fail, and Execute must then refuse as well instead of running with the earlier good
    // value. "abcdef" at size 10 is refused while "abcde" at size 10 passes further down, which
    // fits a count of two bytes per UTF-16 unit. The UTF-8 bytes of "é😀" come to six, against a
    // limit of 4.
    const struct Case {
        const char* name;
        std::function<bool(cDBPrepared&)> bindBad;
        std::int64_t number;
    } cases[] = {
        {"32-bit", [](cDBPrepared& p) { return p.BindInteger(0, 2147483648LL); },
         cDBConnection::kErrOverflow},
        {"16-bit", [](cDBPrepared& p) { return p.BindInteger(0, 40000, DBType::SmallInt); },
         cDBConnection::kErrOverflow},
        {"8-bit", [](cDBPrepared& p) { return p.BindInteger(0, 256, DBType::UnsignedTinyInt); },
         cDBConnection::kErrOverflow},
        {"unsigned", [](cDBPrepared& p) { return p.BindInteger(0, -1, DBType::UnsignedTinyInt); },
         cDBConnection::kErrOverflow},
        {"text size", [](cDBPrepared& p) { return p.BindText(1, u"abcdef", 10); },
         cDBConnection::kErrParameter},
        {"UTF-8 size", [](cDBPrepared& p) { return p.BindUtf8(1, "\xc3\xa9\xf0\x9f\x98\x80", 4); },
         cDBConnection::kErrParameter},
        {"fraction", [](cDBPrepared& p) { return p.BindDecimal(2, Money::parse(u"1.5")); },
         cDBConnection::kErrTypeMismatch},
        {"date", [](cDBPrepared& p) { return p.BindDate(3, QDateTime()); },
         cDBConnection::kErrTypeMismatch},
    };
    for (const Case& c : cases) {
        // The good values are bound again at the start of every case, so the only difference
        // between cases is that case's own bad binding.
        insert.BindInteger(0, 2);
        insert.BindText(1, u"key", 100);
        insert.BindDecimal(2, Money::fromWhole(5));
        insert.BindDate(3, when);
        EXPECT_FALSE(c.bindBad(insert)) << c.name;
        EXPECT_FALSE(insert.Execute()) << c.name;
        // The failed bind and the refused Execute together leave exactly one entry, and it carries
        // the prepared statement's text.
        ASSERT_EQ(db().Errors().size(), 1) << c.name << ": " << ErrorText(db()).toStdString();
        EXPECT_EQ(db().Errors()[0].Number, c.number) << c.name;
        EXPECT_EQ(db().Errors()[0].Statement, insert.CommandText()) << c.name;
        db().ClearErrors();
    }
    // None of the eight refused runs stored a row.
    EXPECT_EQ(count(), 0);
    // Within its limits the same statement runs; a parameter left unbound is refused.
    EXPECT_TRUE(insert.BindInteger(0, 255, DBType::UnsignedTinyInt));
    EXPECT_TRUE(insert.BindText(1, u"abcde", 10));
    EXPECT_TRUE(insert.BindDecimal(2, Money::fromWhole(5)));
    EXPECT_TRUE(insert.BindDate(3, when));
    EXPECT_TRUE(insert.Execute()) << ErrorText(db()).toStdString();
    insert.BindInteger(0, 1);
    EXPECT_FALSE(insert.Execute());
    EXPECT_EQ(db().Errors().size(), 1);
    db().ClearErrors();
    // Only the run within the limits stored a row.
    EXPECT_EQ(count(), 1);
}

// A statement the database refuses is an entry in the error list; inside a transaction only that
// statement is lost.
TEST_P(DBPrepared, AFailingStatementIsReportedAndLosesOnlyItself) {
    cDBPrepared insert(db(), QStringLiteral("INSERT INTO twnav_tWalletJournal (refIDUnique, "
                                            "WalletID) VALUES (?, ?);"));
    // Every insert below runs inside one transaction.
    ASSERT_TRUE(db().BeginTrans());
    // The middle key is the one the database refuses, placed between two good keys.
    const QString keys[] = {QStringLiteral("a"), kLongKey, QStringLiteral("b")};
    int wallet = 0;
    for (const QString& key : keys) {
        insert.BindText(0, key);
        insert.BindInteger(1, ++wallet);
        EXPECT_EQ(insert.Execute(), key != kLongKey) << ErrorText(db()).toStdString();
    }
    ASSERT_EQ(db().Errors().size(), 1);
    EXPECT_EQ(db().Errors()[0].Statement, insert.CommandText());
    // The refusal leaves the connection usable, so the commit goes ahead and keeps "a" and "b",
    // which gives a count of 2.
    EXPECT_EQ(db().condition(), cDBConnection::Condition::Usable);
    db().ClearErrors();
    ASSERT_TRUE(db().CommitTrans()) << ErrorText(db()).toStdString();
    EXPECT_EQ(count(), 2);

    // An unknown table is refused while preparing, so the error is already logged before any
    // Execute.
    cDBPrepared missing(db(), QStringLiteral("SELECT ID FROM twnav_tNoSuchTable WHERE ID = ?;"));
    EXPECT_FALSE(missing.IsPrepared());
    EXPECT_FALSE(db().Errors().isEmpty());
}

// A statement the database refuses right after a write (on PostgreSQL it travels with the
// renewal of the statement savepoint) loses only itself; the writes around it are kept.
TEST_P(DBPrepared, AStatementRefusedAfterAWriteLosesOnlyItself) {
    cDBPrepared insert(db(), QStringLiteral("INSERT INTO twnav_tRefType (refTypeID, "
                                            "refTypeName) VALUES (?, ?);"));
    ASSERT_TRUE(db().BeginTrans());
    const struct {
        int refTypeID;
        bool stored;
    } rows[] = {{1, true}, {1, false}, {2, true}, {3, true}, {2, false}, {2, false}, {4, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.refTypeID);
        insert.BindInteger(0, row.refTypeID);
        insert.BindText(1, u"type");
        EXPECT_EQ(insert.Execute(), row.stored) << ErrorText(db()).toStdString();
        EXPECT_EQ(db().condition(), cDBConnection::Condition::Usable);
    }
    // One error for each refused row.
    EXPECT_EQ(db().Errors().size(), 3);
    db().ClearErrors();
    ASSERT_TRUE(db().CommitTrans()) << ErrorText(db()).toStdString();
    cDBRecordset rs = db().OpenRecordset(
        QStringLiteral("SELECT COUNT(*) AS N, SUM(refTypeID) AS S FROM twnav_tRefType;"));
    ASSERT_FALSE(rs.AtEnd());
    // Four rows whose IDs sum to 1+2+3+4 = 10, so each stored refTypeID is present exactly once.
    EXPECT_EQ(rs.GetInt64(QStringLiteral("N"), 0), 4);
    EXPECT_EQ(rs.GetInt64(QStringLiteral("S"), 0), 10);
}

TEST_P(DBPrepared, ReadsRowsAndTheNewIdentity) {
    // With Identity::Returned the insert reports its new ID. On the empty table the three runs
    // give 1, 2 and 3.
    cDBPrepared insert(db(),
                       QStringLiteral("INSERT INTO twnav_tWalletJournal (refIDUnique, amount, "
                                      "WalletID) VALUES (?, ?, ?);"),
                       cDBPrepared::Identity::Returned);
    const Money amounts[] = {Money::parse(u"1.25"), Money::parse(u"12345678901234.5678"),
                             Money::fromWhole(-3)};
    for (int i = 0; i < 3; ++i) {
        insert.BindText(0, QString::number(i));
        insert.BindCurrency(1, amounts[i]);
        insert.BindInteger(2, 1000);
        ASSERT_TRUE(insert.Execute()) << ErrorText(db()).toStdString();
        EXPECT_EQ(insert.LastInsertId(), i + 1);
    }
    // A lifted literal (WalletID = 1000) stays bound from run to run, planned once or per run.
    for (const auto plan : {cDBPrepared::Plan::Once, cDBPrepared::Plan::EachRun}) {
        // Identity::Read is passed, and each plan is tried on a separate statement.
        cDBPrepared select(db(),
                           QStringLiteral("SELECT ID, refIDUnique, amount FROM "
                                          "twnav_tWalletJournal WHERE refIDUnique IN (?, ?) "
                                          "AND WalletID = 1000 ORDER BY ID;"),
                           cDBPrepared::Identity::Read, plan);
        // Running twice checks that binding again and executing again return the same rows. Each
        // row is formatted as ID:refIDUnique:amount.
        for (int run = 0; run < 2; ++run) {
            select.BindText(0, u"0");
            select.BindText(1, u"1");
            ASSERT_TRUE(select.Execute()) << ErrorText(db()).toStdString();
            QStringList rows;
            for (; !select.AtEnd(); select.MoveNext()) {
                rows << QStringLiteral("%1:%2:%3")
                            .arg(select.GetInt64(0))
                            .arg(select.GetText(1), select.GetMoney(2).toString());
            }
            // Only keys "0" and "1" match, so IDs 1 and 2 come back in ID order. The large amount
            // is read back unchanged.
            EXPECT_EQ(rows.join(u' '), QStringLiteral("1:0:1.25 2:1:12345678901234.5678"));
        }
        // Rows left unread end with the next run.
        select.BindText(0, u"2");
        select.BindText(1, u"2");
        ASSERT_TRUE(select.Execute());
        // Execute already positions on the first row, so it can be read without calling MoveNext.
        EXPECT_EQ(select.GetMoney(2), Money::fromWhole(-3));
        EXPECT_FALSE(select.MoveNext());
    }
    EXPECT_TRUE(db().Errors().isEmpty()) << ErrorText(db()).toStdString();
}

// The connection finalizes its prepared statements when it closes; after a reopen they are
// prepared again, and a statement that outlives its connection fails without touching it.
TEST_P(DBPrepared, CloseAndReopenFinalizeTheStatements) {
    // Held through a unique_ptr so that the statement can be replaced and destroyed at a chosen
    // point.
    auto insert = std::make_unique<cDBPrepared>(
        db(), QStringLiteral("INSERT INTO twnav_tWalletJournal (WalletID) VALUES (?);"));
    // Captures insert by reference, so each call uses whichever statement insert holds at that
    // moment.
    auto run = [&](int wallet) {
        insert->BindInteger(0, wallet);
        return insert->Execute();
    };
    ASSERT_TRUE(run(1)) << ErrorText(db()).toStdString();
    // run(2) succeeds after Reopen, so the statement works again on the reopened connection.
    ASSERT_TRUE(db().Reopen()) << ErrorText(db()).toStdString();
    EXPECT_TRUE(run(2)) << ErrorText(db()).toStdString();
    // After Close, the statement reports itself unprepared and a run fails with kErrClosed as the
    // only error.
    db().Close();
    EXPECT_FALSE(insert->IsPrepared());
    EXPECT_FALSE(run(3));
    ASSERT_EQ(db().Errors().size(), 1) << ErrorText(db()).toStdString();
    EXPECT_EQ(db().Errors()[0].Number, cDBConnection::kErrClosed);
    db().ClearErrors();
    ASSERT_TRUE(db().Reopen()) << ErrorText(db()).toStdString();
    // Wallets 1 and 2 are stored; run 3 was refused.
    EXPECT_EQ(count(), 2);

    {
        cDBConnection other;
        ASSERT_TRUE(other.Open(database().connectionString())) << ErrorText(other).toStdString();
        // insert is replaced with a statement on the second connection, and the one on db() is
        // destroyed here.
        insert = std::make_unique<cDBPrepared>(
            other, QStringLiteral("INSERT INTO twnav_tWalletJournal (WalletID) VALUES (?);"));
        EXPECT_TRUE(run(4)) << ErrorText(other).toStdString();
    }
    // other was destroyed at the closing brace, so this run fails.
    EXPECT_FALSE(run(5));
    insert.reset();
    // other opened the same connection string, so count through db() sees wallets 1, 2 and 4.
    EXPECT_EQ(count(), 3);
}

FOXFETCH_ON_BOTH_BACKENDS(DBPrepared);
