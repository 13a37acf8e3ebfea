/*
 * Checks JetSql::Translate, which rewrites Jet SQL text for SQLite or PostgreSQL. A table of
 * statements gives each backend either the expected text or a refusal, and every row runs against
 * both backends with literal lifting switched off. Further tests use the default, which lifts
 * literals that stand alone in a comparison into "?" placeholders. Each placeholder records either
 * its value or the index of a "?" the caller wrote, in text order. SplitScript, which cuts a
 * script into statements, is checked to ignore semicolons inside a comment line or a quoted value.
 */
#include <gtest/gtest.h>

#include "app/db/JetSql.h"

using JetSql::Backend;

namespace {

// One Jet statement with its expected text per backend. The name becomes the suffix of the
// instance name through the naming lambda, so it holds only letters.
struct Case {
    const char* name;
    const char* jet;
    // A null sqlite or postgres entry means Translate must refuse the statement on that backend.
    // In this table, each refusing row has both entries null.
    const char* sqlite;  // nullptr: refused
    const char* postgres;
};

// Translations without lifting literals: the rewriting itself.
const Case kCases[] = {
    {"DeleteStar", "DELETE * FROM twnav_tXMLCache WHERE UrlHash = 'AB';",
     "DELETE FROM twnav_tXMLCache WHERE UrlHash = 'AB'",
     "DELETE FROM twnav_tXMLCache WHERE UrlHash = 'AB'"},
    {"DateLiteral", "SELECT ID FROM t WHERE d < #2024-01-31 09:30:05#",
     "SELECT ID FROM t WHERE d < '2024-01-31 09:30:05'",
     "SELECT ID FROM t WHERE d < TIMESTAMP '2024-01-31 09:30:05'"},
    {"DateOnly", "SELECT ID FROM t WHERE d >= #2024-1-5#",
     "SELECT ID FROM t WHERE d >= '2024-01-05 00:00:00'",
     "SELECT ID FROM t WHERE d >= TIMESTAMP '2024-01-05 00:00:00'"},
    {"Top", "SELECT TOP 1 URLHash FROM c WHERE d < #2024-01-31 09:30:05#;",
     "SELECT URLHash FROM c WHERE d < '2024-01-31 09:30:05' LIMIT 1",
     "SELECT URLHash FROM c WHERE d < TIMESTAMP '2024-01-31 09:30:05' LIMIT 1"},
    {"TopWithOrder", "SELECT DISTINCT TOP 5 a FROM t ORDER BY a",
     "SELECT DISTINCT a FROM t ORDER BY a LIMIT 5", "SELECT DISTINCT a FROM t ORDER BY a LIMIT 5"},
    {"TopInSubquery", "SELECT a FROM t WHERE a IN (SELECT TOP 2 a FROM u)",
     "SELECT a FROM t WHERE a IN (SELECT a FROM u LIMIT 2)",
     "SELECT a FROM t WHERE a IN (SELECT a FROM u LIMIT 2)"},
    {"Identity", "SELECT @@IDENTITY AS ID FROM twnav_tAssets;", "SELECT last_insert_rowid() AS ID",
     "SELECT lastval() AS ID"},
    {"DerivedTable",
     "SELECT COUNT(typeID) AS RecCount FROM (SELECT DISTINCT typeID FROM twnav_tAssets);",
     "SELECT COUNT(typeID) AS RecCount FROM (SELECT DISTINCT typeID FROM twnav_tAssets) AS fxdt1",
     "SELECT COUNT(typeID) AS RecCount FROM (SELECT DISTINCT typeID FROM twnav_tAssets) AS fxdt1"},
    {"DerivedTableWithAlias", "SELECT COUNT(*) FROM (SELECT a FROM t) x",
     "SELECT COUNT(*) FROM (SELECT a FROM t) x", "SELECT COUNT(*) FROM (SELECT a FROM t) x"},
    {"QuotedTextUntouched",
     "INSERT INTO t (a) VALUES ('DELETE * FROM #2024-01-01# SELECT TOP 1 @@IDENTITY [x] & ?')",
     "INSERT INTO t (a) VALUES ('DELETE * FROM #2024-01-01# SELECT TOP 1 @@IDENTITY [x] & ?')",
     "INSERT INTO t (a) VALUES ('DELETE * FROM #2024-01-01# SELECT TOP 1 @@IDENTITY [x] & ?')"},
    {"DoubleQuotedIsText", "SELECT a FROM t WHERE b = \"O'Brien\"",
     "SELECT a FROM t WHERE b = 'O''Brien'", "SELECT a FROM t WHERE b = 'O''Brien'"},
    {"Brackets", "SELECT [refID] FROM [twnav_tWalletJournal]",
     "SELECT refID FROM twnav_tWalletJournal", "SELECT refID FROM twnav_tWalletJournal"},
    {"IdentifiersKeepTheirCase", "select EVEcharID from twnav_tEVEChar where EVEuserID = 7",
     "select EVEcharID from twnav_tEVEChar where EVEuserID = 7",
     "select EVEcharID from twnav_tEVEChar where EVEuserID = 7"},
    {"TopPercent", "SELECT TOP 10 PERCENT a FROM t", nullptr, nullptr},
    {"Distinctrow", "SELECT DISTINCTROW a FROM t", nullptr, nullptr},
    {"Iif", "SELECT IIF(a > 1, 1, 0) FROM t", nullptr, nullptr},
    {"Ampersand", "SELECT a & b FROM t", nullptr, nullptr},
    {"BadDate", "SELECT a FROM t WHERE d < #31/01/2024#", nullptr, nullptr},
    {"UnterminatedQuote", "SELECT a FROM t WHERE b = 'x", nullptr, nullptr},
    {"TwoStatements", "DELETE * FROM t; DELETE * FROM u", nullptr, nullptr},
    {"OtherAtAt", "SELECT @@ROWCOUNT", nullptr, nullptr},
    {"BracketNeedsQuoting", "SELECT [my column] FROM t", nullptr, nullptr},
};

// An empty fixture, present only so that TEST_P receives a Case as its parameter.
class JetSqlCase : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(JetSqlCase, TranslatesOrRefuses) {
    const Case& c = GetParam();
    // Every row runs on both backends. A date literal, for example, becomes a bare quoted string
    // for SQLite and a TIMESTAMP literal for PostgreSQL.
    for (const Backend backend : {Backend::SQLite, Backend::PostgreSQL}) {
        const char* expected = backend == Backend::SQLite ? c.sqlite : c.postgres;
        const JetSql::Translation tr =
            JetSql::Translate(QString::fromUtf8(c.jet), backend, /*liftLiterals=*/false);
        // A refusal must carry an error text and leave sql empty, so no partial translation is
        // returned.
        if (!expected) {
            EXPECT_FALSE(tr.ok) << "translated to " << tr.sql.toStdString();
            EXPECT_FALSE(tr.error.isEmpty());
            EXPECT_TRUE(tr.sql.isEmpty());
        } else {
            EXPECT_TRUE(tr.ok) << tr.error.toStdString();
            EXPECT_EQ(tr.sql.toStdString(), expected);
        }
    }
}

// The lambda names each instance after Case::name, for example
// Cases/JetSqlCase.TranslatesOrRefuses/DeleteStar.
INSTANTIATE_TEST_SUITE_P(Cases, JetSqlCase, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Two reads that differ only in the values they compare must produce the same text. Each of the
// four comparison literals becomes "?", and the values are kept aside in order.
TEST(JetSql, ReadsThatDifferOnlyInLiteralsShareOneText) {
    const auto a = JetSql::Translate(
        QStringLiteral("SELECT COUNT(ID) AS RecCount FROM twnav_tWalletJournal WHERE refIDUnique = "
                       "'2011050112345601' AND CharOrCorp = 1 AND WalletID = 1000 AND "
                       "characterID = -5;"),
        Backend::SQLite);
    const auto b = JetSql::Translate(
        QStringLiteral("SELECT COUNT(ID) AS RecCount FROM twnav_tWalletJournal WHERE refIDUnique = "
                       "'2011050112345602' AND CharOrCorp = 2 AND WalletID = 1006 AND "
                       "characterID = 98000001;"),
        Backend::SQLite);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.sql, b.sql);
    EXPECT_EQ(a.sql.count(u'?'), 4);
    ASSERT_EQ(a.placeholders.size(), 4);
    EXPECT_EQ(a.placeholders[0].literal, QVariant(QStringLiteral("2011050112345601")));
    // The sign of "-5" is lifted together with its number, and the value is held as qlonglong. The
    // string literal in the first placeholder is held as a QString.
    EXPECT_EQ(a.placeholders[3].literal, QVariant(qlonglong(-5)));
}

TEST(JetSql, LiftsOnlyLiteralsThatStandAloneInAComparison) {
    // Arithmetic, IN lists, SET clauses and the select list keep their literals.
    const char* kept[] = {
        "SELECT a FROM t WHERE b = 5 + c",
        "SELECT a FROM t WHERE b IN (1, 2)",
        "SELECT 1 AS One FROM t",
        "UPDATE t SET a = 5 WHERE b = c",
    };
    // Each kept statement has a literal that is not the sole operand of a comparison: the operand
    // of "5 + c", an IN list, the select list, or a SET clause. None of them may gain a "?".
    for (const char* jet : kept) {
        const auto tr = JetSql::Translate(QString::fromUtf8(jet), Backend::PostgreSQL);
        ASSERT_TRUE(tr.ok) << jet;
        EXPECT_FALSE(tr.sql.contains(u'?')) << tr.sql.toStdString();
    }
    // The caller's own placeholders and the lifted ones are numbered in text order.
    const auto tr = JetSql::Translate(
        QStringLiteral("SELECT ID FROM t WHERE a = ? AND d < #2024-01-01 00:00:00# AND b = ?"),
        Backend::SQLite);
    ASSERT_TRUE(tr.ok);
    // The three placeholders follow text order. First comes the caller's first "?" (callerIndex
    // 0), then the lifted date as the text "2024-01-01 00:00:00", then the caller's second "?"
    // (callerIndex 1). callerParameters counts only the caller's two.
    ASSERT_EQ(tr.placeholders.size(), 3);
    EXPECT_EQ(tr.placeholders[0].callerIndex, 0);
    EXPECT_EQ(tr.placeholders[1].literal, QVariant(QStringLiteral("2024-01-01 00:00:00")));
    EXPECT_EQ(tr.placeholders[2].callerIndex, 1);
    EXPECT_EQ(tr.callerParameters, 2);
}

// The semicolon in the comment line must not split the script, and neither must the one inside
// 'x;y'. The trailing blank lines add no empty part, so exactly two statements come back, without
// their final semicolons.
TEST(JetSql, SplitScriptKeepsSemicolonsInsideQuotes) {
    const QStringList parts = JetSql::SplitScript(
        QStringLiteral("-- a comment; still a comment\nCREATE TABLE a (x TEXT);\n"
                       "INSERT INTO a VALUES ('x;y');\n\n"));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[1], QStringLiteral("INSERT INTO a VALUES ('x;y')"));
}
