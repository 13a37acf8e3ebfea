#pragma once

// What the ESI order and asset suites share: a test database on each backend with our own
// tables, an application object pointing at an in-process simulator whose world runs on a
// manual clock, the world's first account as the XML road sees it (key and characters), and a
// character logged in through the simulator's EVE SSO with an ESI client for its feeds.

#include <QDateTime>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "EveApiSim.h"
#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "app/Clock.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"
#include "esi/EsiClient.h"
#include "esi/EsiSettings.h"
#include "esi/EsiTokens.h"
#include "esifeed/EsiFeedContext.h"
#include "tests/support/DatabaseApplication.h"
#include "tests/support/TestDatabase.h"

class EsiOrderAssetTest : public DatabaseTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The world the simulator starts with (a test may change it before SetUp runs).
    virtual WorldConfig worldConfig() const;

    // The character of account 1 the corporation key was made with (Director, Accountant and
    // Trader): the one logged in. Its corporation is the corporation side's owner.
    cEVEChar& character() { return *m_characters.front(); }
    cEVEAPIKey& key() { return m_key; }
    EsiFeedContext context(int charOrCorp) {
        return EsiFeedContext{*shared, character(), charOrCorp};
    }

    // (Re)starts the application object with these extra settings ("Section/Key"), and the ESI
    // client on its database.
    void startApplication(const QMap<QString, QString>& extra = {});
    // Moves the clock (and the world's) past every ESI answer's Expires; the world's rows and
    // its test changes stay.
    void passExpiry();
    // A fresh token holder: the next request refreshes the access token at EVE SSO.
    void forgetAccessTokens();

    cDBConnection& appDB() { return *Application->DBCon(); }
    void exec(const QString& sql);
    qint64 count(const QString& table, const QString& where = QString());
    // Every row of a query, its fields joined by " | ".
    QStringList rows(const QString& sql);
    QString logText() { return m_app->logText(); }

    EveApiSim sim;
    std::unique_ptr<ManualClock> clock;
    EsiSettings settings;
    std::unique_ptr<EsiTokens> tokens;
    std::unique_ptr<EsiClient> client;
    std::unique_ptr<EsiFeedShared> shared;
    // Called before each access token is handed out (after the first `n` requests, say).
    std::function<void()> beforeToken;

private:
    QMap<QString, QString> iniSettings() const;
    void startClient();

    QTemporaryDir m_folder;
    std::unique_ptr<DatabaseApplication> m_app;
    cEVEAPIKey m_key;
    std::vector<std::unique_ptr<cEVEChar>> m_characters;
    WorldConfig m_world;
};
