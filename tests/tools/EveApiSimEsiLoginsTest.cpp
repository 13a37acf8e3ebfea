// Many characters logged in through the program's own EVE SSO login against the simulator,
// without a person, and stored in a real database on both backends.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "EveApiSim.h"
#include "esi/EsiTokens.h"
#include "tests/support/DatabaseApplication.h"
#include "tests/support/EsiSimLogin.h"
#include "tests/support/TestDatabase.h"

namespace {

// Fixture run once per backend; it owns the application so that the application's database
// connection can be closed by the fixture itself.
class SimEsiLoginsTest : public DatabaseTest {
protected:
    // The application holds a connection into the test database, so it is released first, while
    // that database still exists for it to close against.
    void TearDown() override {
        app.reset();  // before the test database goes
        DatabaseTest::TearDown();
    }

    std::unique_ptr<DatabaseApplication> app;
};

}  // namespace

TEST_P(SimEsiLoginsTest, TheWorldsFirstCharactersLogInInTurnAndAreStoredWithTheirCorporations) {
    QString error;
    // The program's own tables have to exist before any login can store a character in them.
    ASSERT_TRUE(database().AddOwnTables(&error)) << error.toStdString();
    WorldConfig config;
    // Two groups of eight characters, eight to a corporation: characters 0 to 7 share the first
    // corporation and 8 to 11 fall into the second.
    config.characterCounts = {8, 8};
    config.charactersPerCorporation = 8;
    EveApiSim sim(config);
    ASSERT_TRUE(sim.listen()) << sim.errorString().toStdString();
    // Twelve here matches the twelve logins asked for below.
    sim.setEsiCharacters(12);
    // The folder has to outlive the settings built from its path, so it stays alive until the test
    // ends.
    QTemporaryDir folder;
    const EsiSettings settings = SimEsiSettings(sim, folder.path());
    app = std::make_unique<DatabaseApplication>(database().connectionString());
    ASSERT_EQ(app->initResult(), 0);
    cDBConnection& connection = *app->application().DBCon();
    QList<EsiLoginStore::Outcome> outcomes;
    ASSERT_TRUE(LogInSimCharacters(settings, connection, 12, &outcomes, &error))
        << error.toStdString();

    ASSERT_EQ(outcomes.size(), 12);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outcomes[i].character.characterID, World::kFirstCharacterID + i);
        // The corporation follows from integer division: i = 9 gives 9 / 8 = 1, so
        // kFirstCorporationID + 1.
        EXPECT_EQ(outcomes[i].character.corporationID, World::kFirstCorporationID + i / 8);
        // Each login has to create its rows; none may find an earlier one.
        EXPECT_TRUE(outcomes[i].rows.created);
    }
    // Reads back through the same connection the logins wrote to, so all twelve characters have to
    // be found.
    EsiTokens tokens(connection, settings);
    const auto stored = tokens.Characters(&error);
    ASSERT_TRUE(stored.has_value()) << error.toStdString();
    EXPECT_EQ(stored->size(), 12);
}

// DatabaseTestName gives each instance its backend's name.
INSTANTIATE_TEST_SUITE_P(Backends, SimEsiLoginsTest,
                         ::testing::Values(TestDatabase::Backend::SQLite,
                                           TestDatabase::Backend::PostgreSQL),
                         DatabaseTestName);
