// The start-up pieces that read the accounts: the character list with its "Char Info" entries,
// the default account and character, the default of "UpdateChars" and a character's API key.
#include <gtest/gtest.h>

#include "AccountsFixture.h"
#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChars.h"
#include "app/modGlobal.h"
#include "start/modAppStart.h"
#include "tests/support/CycleFixture.h"

namespace {

class modAppAccounts : public AccountsTest {
protected:
    void TearDown() override {
        // modApp is shut down while the application it was started on still exists.
        modApp::Shutdown();
        AccountsTest::TearDown();
    }
};

TEST_P(modAppAccounts, LoadCharactersWritesOneCharInfoEntryPerCharacter) {
    addAccount(1);
    addAccount(2);
    addChar(1, 900, QStringLiteral("Ann"), 0, 0, 98000001);
    addChar(2, 901, QStringLiteral("Bob"), 0, 0, 98000002);
    // Group is virtual under account 1, with members from accounts 1 and 2.
    const int group = addChar(1, 5, QStringLiteral("Both"), 0, 1);
    addMember(group, 900, 1);
    addMember(group, 901, 2);
    modApp::LoadCharacters();
    ASSERT_NE(EVEChars, nullptr);
    ASSERT_EQ(EVEChars->Count(), 3);
    const QString log = app->logText();
    // Lines end in CR LF; after EVEUserID come the character's own user number and, in brackets,
    // the user numbers of its members, which for a real character is only itself.
    EXPECT_TRUE(log.contains(
        QStringLiteral("Char Info\r\nCharName: Ann\r\nCharacterID: 900\r\nEVEUserID: 1, (1)\r\n"
                       "CorpID: 98000001\r\nCorpName: Corp 98000001")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Char Info\r\nCharName: Both\r\nCharacterID: 5\r\nEVEUserID: 1, (1,2)\r\n")));
    // One entry per character, the virtual one included.
    EXPECT_EQ(log.count(QStringLiteral("Char Info")), 3);
}

TEST_P(modAppAccounts, CharacterWithoutAccountIsLeftOutAndNamedTheOthersStay) {
    addAccount(1);
    addChar(1, 900, QStringLiteral("Ann"));
    const int orphan = addChar(3, 903);  // no account row
    addChar(1, 904, QStringLiteral("Bob"));
    // The sink records status lines, so the test can check that exactly one was sent.
    RecordingSink sink;
    StatusSink::install(&sink);
    modApp::LoadCharacters();
    StatusSink::install(nullptr);
    ASSERT_NE(EVEChars, nullptr);
    ASSERT_EQ(EVEChars->Count(), 2);
    EXPECT_NE(EVEChars->Item(QStringLiteral("CHAR900")), nullptr);
    EXPECT_NE(EVEChars->Item(QStringLiteral("CHAR904")), nullptr);
    const QString line = QStringLiteral(
                             "Character ID %1 could not be loaded (is its account row missing?); "
                             "it is left out of the downloads.")
                             .arg(orphan);
    // The orphan gets one status line, prefixed with "history: ", and it names the row ID.
    EXPECT_EQ(sink.lines, QStringList{QStringLiteral("history: ") + line});
    const QString log = app->logText();
    // The general error line and the specific one both reach the log, and only the two loaded
    // characters get a Char Info entry.
    EXPECT_TRUE(log.contains(QStringLiteral("Error loading characters from database")));
    EXPECT_TRUE(log.contains(line));
    EXPECT_EQ(log.count(QStringLiteral("Char Info")), 2);
    // Named once: its UpdateChars entry is not said again as matching nothing.
    app->application().AddUpdateChar(orphan, 3);
    EXPECT_FALSE(modApp::UnmatchedUpdateChars().contains(QStringLiteral("%1,3").arg(orphan)));
}

TEST_P(modAppAccounts, UpdateCharsEntriesWithoutACharacterAreNamed) {
    addAccount(1);
    const int ann = addChar(1, 900, QStringLiteral("Ann"));
    // An ID 1000 past Ann's, which no row has.
    const int unknown = ann + 1000;
    cApplication& settings = app->application();
    settings.AddUpdateChar(ann, 3);
    settings.AddUpdateChar(90000001, 3);  // an EVE character id in place of the row ID
    settings.AddUpdateChar(unknown, 1);
    modApp::LoadCharacters();
    // The fixture's own entry counts too, when it names no character.
    QStringList expected;
    // UpdateChars may hold entries besides the three added here; every one that is not Ann's row
    // ID is expected among the unmatched.
    for (const cApplication::UpdateChar& entry : settings.UpdateChars()) {
        if (entry.id != ann) {
            expected << QStringLiteral("%1,%2").arg(entry.id).arg(entry.flags);
        }
    }
    EXPECT_TRUE(expected.contains(QStringLiteral("90000001,3")));
    EXPECT_TRUE(expected.contains(QStringLiteral("%1,1").arg(unknown)));
    // The comparison is of whole lists, so the unmatched entries keep the order they have in
    // UpdateChars.
    EXPECT_EQ(modApp::UnmatchedUpdateChars(), expected);

    RecordingSink sink;
    StatusSink::install(&sink);
    modApp::ReportUnmatchedUpdateChars();
    StatusSink::install(nullptr);
    // Entries are joined with '|', the same separator DefaultUpdateChars uses.
    const QString line = QStringLiteral("UpdateChars entries that match no stored character: ") +
                         expected.join(u'|');
    ASSERT_EQ(sink.lines.size(), 1);
    // startsWith, since the status line may carry more after the list.
    EXPECT_TRUE(sink.lines[0].startsWith(QStringLiteral("history: ") + line))
        << sink.lines[0].toStdString();
    EXPECT_TRUE(app->logText().contains(line));
}

TEST_P(modAppAccounts, DefaultUpdateCharsListsRealCharactersWithAKey) {
    // With no characters stored, the default is an empty string.
    EXPECT_EQ(modApp::DefaultUpdateChars(), QString());
    addAccount(1);
    addAccount(2);
    const int a = addChar(1, 900);
    const int group = addChar(1, 5, QStringLiteral("Group"), 0, 1);
    addMember(group, 900, 1);
    const int b = addChar(2, 901);
    // Each real character with an account becomes "rowID,3", joined with '|'; the virtual Group is
    // left out even though its member has a key.
    EXPECT_EQ(modApp::DefaultUpdateChars(), QStringLiteral("%1,3|%2,3").arg(a).arg(b));
}

TEST_P(modAppAccounts, TheCharacterListAndItsDefaultFollowTheRowOrderOnEveryBackend) {
    addAccount(1);
    const int a = addChar(1, 900, QStringLiteral("Ann"));
    const int b = addChar(1, 901, QStringLiteral("Bob"));
    const int c = addChar(1, 902, QStringLiteral("Cid"));
    // A changed row moves to the end of PostgreSQL's table, and an unordered read with it.
    exec(QStringLiteral("UPDATE twnav_tEVEChar SET EVECorpName = 'Moved' WHERE ID = %1").arg(a));
    // Expected in row ID order, so a comes first even though its update may have moved it within
    // the table.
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
    // Account 2 is the flagged one, and of its characters Chosen is the flagged one.
    addChar(2, 902, QStringLiteral("Chosen"), 1);
    modApp::LoadDefaultAccount();
    ASSERT_NE(modApp::DefaultAccount(), nullptr);
    EXPECT_EQ(modApp::DefaultAccount()->EVEUserID(), 2);
    ASSERT_NE(modApp::DefaultChar(), nullptr);
    EXPECT_EQ(modApp::DefaultChar()->EVECharName(), QStringLiteral("Chosen"));

    cEVEChar character;
    ASSERT_TRUE(character.LoadByCharID(901));
    // The key is found through the character's account, here the second row with key id 1.
    const auto key = modApp::GetCharAPIKey(character);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->IDAPIKey(), second);
    EXPECT_EQ(key->KeyIDChar(), 1);

    cEVEChar stranger;  // IDAPIKey 0: no such account row
    EXPECT_EQ(modApp::GetCharAPIKey(stranger), nullptr);
}

FOXFETCH_ON_BOTH_BACKENDS(modAppAccounts);

}  // namespace
