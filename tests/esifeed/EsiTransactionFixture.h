#pragma once

// What the wallet suites of the ESI feeds share: a test database with our own tables on each
// backend, an application object pointing at it and at an in-process simulator (EVE API, ESI and
// EVE SSO of one world), a manual clock the simulator follows, the world's first character
// logged in through the simulator's EVE SSO, and an EsiClient on the application's connection
// (so an answer's cache row joins the transaction that imports it).

#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "EveApiSim.h"
#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "app/Clock.h"
#include "app/StatusSink.h"
#include "app/modGlobal.h"
#include "esi/EsiClient.h"
#include "esi/EsiSettings.h"
#include "esi/EsiTokens.h"
#include "esifeed/EsiFeedContext.h"
#include "tests/support/DatabaseApplication.h"
#include "tests/support/TestDatabase.h"

class QuietStatus final : public StatusSink {
public:
    void StatusMsg(const QString&, bool) override {}
    void ShowStep(const QString&, const QString&) override {}
    void AddHistory(const QString&) override {}
    void SetWalletRow(int, const QString&, WalletSide, std::optional<Money>) override {}
    void SetRunControls(bool) override {}
};

class EsiWalletTest : public DatabaseTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new world of these sizes, dated back from the clock's time.
    void setWorld(int journalRows, int transactionRows);
    // Moves the clock, and the simulator with it; the world's rows stay as they were.
    void advance(qint64 seconds);

    // Account 1 as the EVE API download has it, and its first (logged in, the corporation's
    // director) or second character.
    cEVEAPIKey& key() { return m_key; }
    const cEVEChar& character(int index = 0) { return *m_characters[index]; }
    EsiFeedContext context(int charOrCorp, int index = 0) {
        return EsiFeedContext{*shared, character(index), charOrCorp};
    }

    cDBConnection& appDB() { return *Application->DBCon(); }
    qint64 count(const QString& table, const QString& where = QString());
    void execute(const QString& sql);
    QString logText() { return m_app->logText(); }
    // Requests the simulator received on `path`.
    int requests(const QString& path) const { return sim.requestCount(path); }

    EveApiSim sim;
    std::unique_ptr<ManualClock> clock;
    EsiSettings settings;
    std::unique_ptr<EsiTokens> tokens;
    std::unique_ptr<EsiClient> client;
    std::unique_ptr<EsiFeedShared> shared;

private:
    QTemporaryDir m_folder;
    QuietStatus m_status;
    std::unique_ptr<DatabaseApplication> m_app;
    cEVEAPIKey m_key;
    std::vector<std::unique_ptr<cEVEChar>> m_characters;
    qint64 m_anchor = 0;
};
