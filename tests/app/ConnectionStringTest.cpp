// ADO connection strings: quoted values, doubled quotes, blanks, repeated keys, and a quoted
// value reaching the database it names.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/db/ConnectionString.h"
#include "app/db/cDBConnection.h"
#include "tests/support/TestDatabase.h"

// Each row parses one text and looks up one key. Keys match without regard to case or the blanks
// around them, as the "user id" and "host" rows show. A key that is absent reads as an empty
// value, just like "Password=" does.
TEST(ConnectionString, ValuesFollowTheAdoQuotingRules) {
    const struct {
        const char* text;
        const char* key;
        const char* value;
    } cases[] = {
        {"Provider=PostgreSQL;Password=plain;Host=h", "Password", "plain"},
        {"Password=\"a;b\";Host=h", "Password", "a;b"},
        {"Password='a;b';Host=h", "Password", "a;b"},
        {"Password=\"say \"\"hi\"\";x\";Host=h", "Password", "say \"hi\";x"},
        {"Password='it''s;ok';Host=h", "Password", "it's;ok"},
        {"Password=\"it's\";Host=h", "Password", "it's"},
        {"Password='a\"b'", "Password", "a\"b"},
        {"Password=\" padded \"", "Password", " padded "},
        {"Password=ab\"c;Host=h", "Password", "ab\"c"},  // a quote inside is plain text
        {"Password=a=b=c", "Password", "a=b=c"},
        {"  user id =  fox  ; Password=", "User ID", "fox"},
        {"Password=;Host=h", "Password", ""},
        {"Password=\"unterminated;Host=h", "Password", "unterminated;Host=h"},
        {"Host=a;junk;Host=b", "host", "b"},  // the last of a key counts
        {"Data Source=\"C:\\Data\\Ledger fox.db\"", "data source", "C:\\Data\\Ledger fox.db"},
        {"Password=x", "Missing", ""},
    };
    for (const auto& c : cases) {
        const auto entries = ConnectionString::Parse(QString::fromUtf8(c.text));
        // Value returns the value of the last matching entry. For "Host=a;junk;Host=b" that is
        // "b", and the piece "junk", which has no "=", is not an entry for Host.
        EXPECT_EQ(ConnectionString::Value(entries, QString::fromUtf8(c.key)).toStdString(), c.value)
            << c.text;
    }
}

// Join must quote any value holding semicolons, quotes or edge blanks so that Parse returns it
// unchanged. Plain values such as "PostgreSQL" are written bare, which the prefix check confirms.
TEST(ConnectionString, AJoinedStringReadsBackTheSameValues) {
    const QList<ConnectionString::Entry> entries{
        {QStringLiteral("Provider"), QStringLiteral("PostgreSQL")},
        {QStringLiteral("Database"), QStringLiteral("postgres")},
        {QStringLiteral("Password"), QStringLiteral("a;\"b\"'c ")},
        {QStringLiteral("User ID"), QStringLiteral("'fox")},
        {QStringLiteral("Host"), QString()},
    };
    const QString joined = ConnectionString::Join(entries);
    EXPECT_TRUE(joined.startsWith(QStringLiteral("Provider=PostgreSQL;Database=postgres;")))
        << joined.toStdString();
    const auto back = ConnectionString::Parse(joined);
    // The empty Host value must come back as an entry of its own, so the entry counts are compared
    // before the key and value pairs.
    ASSERT_EQ(back.size(), entries.size()) << joined.toStdString();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(back[i].key, entries[i].key);
        EXPECT_EQ(back[i].value, entries[i].value) << joined.toStdString();
    }
}

// The folder name holds both a semicolon and a single quote, so its path needs quoting as well as
// doubling of the inner quote.
TEST(ConnectionString, AQuotedDataSourceHoldingSemicolonsOpensThatFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("a;b'c")));
    const QString file = dir.filePath(QStringLiteral("a;b'c/Ledgerfox.db"));
    QFile created(file);
    ASSERT_TRUE(created.open(QIODevice::WriteOnly));
    created.close();
    QString doubled = file;
    // Inside a single-quoted value a literal single quote is written twice, so "a;b'c" appears as
    // "a;b''c" in the connection string.
    doubled.replace(u'\'', QStringLiteral("''"));
    cDBConnection db;
    ASSERT_TRUE(db.Open(QStringLiteral("Provider=SQLite;Data Source='") + doubled +
                        QStringLiteral("';Mode=Share Deny None")))
        << ErrorText(db).toStdString();
    // DataSource returns the path with the doubling undone, so the quoting was removed before the
    // file was opened.
    EXPECT_EQ(db.DataSource(), file);
}
