/*
 * Checks EsiCharacterRows::Store against a real database on each backend. Storing an unknown
 * character creates a character row and an account row with the character's id. That account has
 * negative XML key ids. Storing the same character again updates its name and corporation in place
 * and adds no rows. A character already tied to an account that has an XML key keeps that account,
 * and only its name changes.
 */
#include <gtest/gtest.h>

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBRecordset.h"
#include "esi/EsiCharacterRows.h"
#include "tests/support/DatabaseApplication.h"
#include "tests/support/TestDatabase.h"

namespace {

class EsiCharacterRowsTest : public DatabaseTest {};

// Returns column N of the first row, or -1 when the query yields no row, so a failed count cannot
// pass as zero.
int countOf(cDBConnection& db, const QString& sql) {
    cDBRecordset rs = db.OpenRecordset(sql);
    return rs.AtEnd() ? -1 : rs.GetInt32(QStringLiteral("N"));
}

TEST_P(EsiCharacterRowsTest, NewCharacterGetsAnAccountWithoutXmlKeys) {
    DatabaseApplication app(database().connectionString());
    ASSERT_EQ(app.initResult(), 0);
    cDBConnection& db = *app.application().DBCon();

    EsiCharacterRows::Stored stored;
    QString error;
    ASSERT_TRUE(EsiCharacterRows::Store(
        db, {91000007, QStringLiteral("Ssoa Walker"), 98000003, QStringLiteral("Walkers Inc")},
        &stored, &error))
        << error.toStdString();
    EXPECT_TRUE(stored.created);
    EXPECT_EQ(stored.account, 91000007);

    cEVEChar character;
    ASSERT_TRUE(character.LoadByCharID(91000007));
    EXPECT_EQ(character.EVECharName(), QStringLiteral("Ssoa Walker"));
    EXPECT_EQ(character.EVECorpID(), 98000003);
    EXPECT_EQ(character.EVECorpName(), QStringLiteral("Walkers Inc"));
    EXPECT_TRUE(character.IsDefault());
    EXPECT_FALSE(character.IsVirtualChar());
    EXPECT_TRUE(character.HasAPIKey());
    cEVEAPIKey account;
    ASSERT_TRUE(account.LoadByEVEUserID(stored.account));
    // Negative key ids are what an account created by Store holds in place of XML keys.
    EXPECT_LT(account.KeyIDChar(), 0);
    EXPECT_LT(account.KeyIDCorp(), 0);

    // A second login of the same character changes its names, not its rows.
    ASSERT_TRUE(EsiCharacterRows::Store(
        db, {91000007, QStringLiteral("Ssoa Walker II"), 98000004, QStringLiteral("Runners")},
        &stored, &error));
    EXPECT_FALSE(stored.created);
    EXPECT_EQ(countOf(db, QStringLiteral("SELECT COUNT(*) AS N FROM twnav_tEVEChar")), 1);
    EXPECT_EQ(countOf(db, QStringLiteral("SELECT COUNT(*) AS N FROM twnav_tEVEAPIKeys")), 1);
    ASSERT_TRUE(character.LoadByCharID(91000007));
    EXPECT_EQ(character.EVECharName(), QStringLiteral("Ssoa Walker II"));
    EXPECT_EQ(character.EVECorpID(), 98000004);
}

TEST_P(EsiCharacterRowsTest, CharacterWithAnXmlKeyKeepsItsAccount) {
    DatabaseApplication app(database().connectionString());
    ASSERT_EQ(app.initResult(), 0);
    cDBConnection& db = *app.application().DBCon();
    // Seeds, in one native batch, account 5 with a character key and a default, non-virtual
    // character under it, so Store must find and reuse that account.
    ASSERT_TRUE(db.ExecuteNative(QStringLiteral(
        "INSERT INTO twnav_tEVEAPIKeys (EVEUserID, DefaultAccount, AccountName, vCodeChar, "
        "keyIDChar) VALUES (5, 1, 'Main', 'abcdef', 17);"
        "INSERT INTO twnav_tEVEChar (EVEUserID, EVECharName, EVEcharID, DefaultChar, IsVirtual) "
        "VALUES (5, 'Old Name', 90000001, 1, 0);")))
        << ErrorText(db).toStdString();

    EsiCharacterRows::Stored stored;
    QString error;
    ASSERT_TRUE(EsiCharacterRows::Store(
        db, {90000001, QStringLiteral("New Name"), 98000001, QStringLiteral("Corp")}, &stored,
        &error));
    EXPECT_FALSE(stored.created);
    // The existing account id comes back rather than the character id, and the key count stays at
    // one.
    EXPECT_EQ(stored.account, 5);
    EXPECT_EQ(countOf(db, QStringLiteral("SELECT COUNT(*) AS N FROM twnav_tEVEAPIKeys")), 1);
    cEVEChar character;
    ASSERT_TRUE(character.LoadByCharID(90000001));
    EXPECT_EQ(character.EVECharName(), QStringLiteral("New Name"));
    EXPECT_EQ(character.EVEUserID(), 5);
}

// Registers the parameterized tests above for each backend the macro covers.
FOXFETCH_ON_BOTH_BACKENDS(EsiCharacterRowsTest);

}  // namespace
