// The start-up pieces that read the accounts: the character list with its "Char Info" entries,
// the default account and character, the default of "UpdateChars" and a character's API key.
#include <gtest/gtest.h>

#include "AccountsFixture.h"
#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChars.h"
#include "app/modApp.h"
#include "app/modGlobal.h"

namespace {

class modAppAccounts : public AccountsTest {
protected:
    void TearDown() override {
        modApp::Shutdown();
        AccountsTest::TearDown();
    }
};

TEST_P(modAppAccounts, LoadCharactersWritesOneCharInfoEntryPerCharacter) {
    addAccount(1);
    addAccount(2);
    addChar(1, 900, QStringLiteral("Ann"), 0, 0, 98000001);
    addChar(2, 901, QStringLiteral("Bob"), 0, 0, 98000002);
    const int group = addChar(1, 5, QStringLiteral("Both"), 0, 1);
    addMember(group, 900, 1);
    addMember(group, 901, 2);
    modApp::LoadCharacters();
    ASSERT_NE(EVEChars, nullptr);
    ASSERT_EQ(EVEChars->Count(), 3);
    const QString log = app->logText();
    EXPECT_TRUE(log.contains(
        QStringLiteral("Char Info\r\nCharName: Ann\r\nCharacterID: 900\r\nEVEUserID: 1, (1)\r\n"
                       "CorpID: 98000001\r\nCorpName: Corp 98000001")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Char Info\r\nCharName: Both\r\nCharacterID: 5\r\nEVEUserID: 1, (1,2)\r\n")));
    EXPECT_EQ(log.count(QStringLiteral("Char Info")), 3);
}

TEST_P(modAppAccounts, FailedLoadLeavesAnEmptyListAndTheErrorLine) {
    addAccount(1);
    addChar(1, 900);
    addChar(3, 903);  // no account: the list does not load
    modApp::LoadCharacters();
    ASSERT_NE(EVEChars, nullptr);
    EXPECT_EQ(EVEChars->Count(), 0);
    const QString log = app->logText();
    EXPECT_TRUE(log.contains(QStringLiteral("Error loading characters from database")));
    EXPECT_FALSE(log.contains(QStringLiteral("Char Info")));
}

TEST_P(modAppAccounts, DefaultUpdateCharsListsRealCharactersWithAKey) {
    EXPECT_EQ(modApp::DefaultUpdateChars(), QString());
    addAccount(1);
    addAccount(2);
    const int a = addChar(1, 900);
    const int group = addChar(1, 5, QStringLiteral("Group"), 0, 1);
    addMember(group, 900, 1);
    const int b = addChar(2, 901);
    EXPECT_EQ(modApp::DefaultUpdateChars(), QStringLiteral("%1,3|%2,3").arg(a).arg(b));
}

TEST_P(modAppAccounts, TheCharacterListAndItsDefaultFollowTheRowOrderOnEveryBackend) {
    addAccount(1);
    const int a = addChar(1, 900, QStringLiteral("Ann"));
    const int b = addChar(1, 901, QStringLiteral("Bob"));
    const int c = addChar(1, 902, QStringLiteral("Cid"));
    // A changed row moves to the end of PostgreSQL's table, and an unordered read with it.
    exec(QStringLiteral("UPDATE twnav_tEVEChar SET EVECorpName = 'Moved' WHERE ID = %1").arg(a));
    modApp::LoadCharacters();
    ASSERT_NE(EVEChars, nullptr);
    QList<int> rows;
    for (const auto& character : EVEChars->Items()) {
        rows << character->ID();
    }
    EXPECT_EQ(rows, (QList<int>{a, b, c}));
    EXPECT_EQ(modApp::DefaultUpdateChars().toStdString(),
              QStringLiteral("%1,3|%2,3|%3,3").arg(a).arg(b).arg(c).toStdString());
}

TEST_P(modAppAccounts, DefaultAccountAndCharacterAndTheCharacterKey) {
    addAccount(1, 0);
    const int second = addAccount(2, 1);
    addChar(2, 901, QStringLiteral("First"));
    addChar(2, 902, QStringLiteral("Chosen"), 1);
    modApp::LoadDefaultAccount();
    ASSERT_NE(modApp::DefaultAccount(), nullptr);
    EXPECT_EQ(modApp::DefaultAccount()->EVEUserID(), 2);
    ASSERT_NE(modApp::DefaultChar(), nullptr);
    EXPECT_EQ(modApp::DefaultChar()->EVECharName(), QStringLiteral("Chosen"));

    cEVEChar character;
    ASSERT_TRUE(character.LoadByCharID(901));
    const auto key = modApp::GetCharAPIKey(character);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->IDAPIKey(), second);
    EXPECT_EQ(key->KeyIDChar(), 1);

    cEVEChar stranger;  // IDAPIKey 0: no such account row
    EXPECT_EQ(modApp::GetCharAPIKey(stranger), nullptr);
}

FOXFETCH_ON_BOTH_BACKENDS(modAppAccounts);

}  // namespace
