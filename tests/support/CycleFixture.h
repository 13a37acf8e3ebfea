#pragma once

// What the cycle and window suites share: a database made by the setup tool from the world of an
// in-process EVE API simulator (two accounts, three characters, the virtual "All Characters"),
// an application object pointing at both, a manual clock, a sink that records what the cycle
// shows, and a pump that can act at a chosen moment of the cycle.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "EveApiSim.h"
#include "accounts/cEVEChars.h"
#include "app/Clock.h"
#include "app/StatusSink.h"
#include "app/UiPump.h"
#include "cycle/cTaskTimer.h"
#include "tests/support/DatabaseApplication.h"
#include "tests/support/TestDatabase.h"

// Every call as one line: "status: …", "step: api | char", "history: …",
// "wallet: position | char | side | amount or n/a", "controls: running/paused".
class RecordingSink final : public StatusSink {
public:
    void StatusMsg(const QString& text, bool) override { add(QStringLiteral("status: ") + text); }
    void ShowStep(const QString& apiText, const QString& charText) override {
        step = apiText;
        stepChar = charText;
        add(QStringLiteral("step: ") + apiText + QStringLiteral(" | ") + charText);
    }
    void AddHistory(const QString& text) override { add(QStringLiteral("history: ") + text); }
    void SetWalletRow(int position, const QString& charText, WalletSide side,
                      std::optional<Money> amount) override {
        add(QStringLiteral("wallet: %1 | %2 | %3 | %4")
                .arg(position)
                .arg(charText,
                     side == Personal ? QStringLiteral("personal") : QStringLiteral("corporation"),
                     amount ? amount->toString() : QStringLiteral("n/a")));
    }
    void SetRunControls(bool running) override {
        add(running ? QStringLiteral("controls: running") : QStringLiteral("controls: paused"));
    }

    QStringList matching(const QString& prefix) const;
    void clear() { lines.clear(); }

    QStringList lines;
    QString step;
    QString stepChar;
    std::function<void(const QString&)> onLine;

private:
    void add(const QString& line) {
        lines << line;
        if (onLine) {
            onLine(line);
        }
    }
};

// The default turn of the event loop, then an optional hook.
class HookPump final : public UiPump {
public:
    void processEvents() override;
    std::function<void()> hook;
};

class CycleTest : public ::testing::Test {
protected:
    // The backend of the cycle's database: a SQLite file, unless a suite below says otherwise.
    virtual TestDatabase::Backend backend() const { return TestDatabase::Backend::SQLite; }

    void SetUp() override;
    void TearDown() override;

    // (Re)starts the application object with these extra settings ("Section/Key").
    void startApplication(const QMap<QString, QString>& extra = {});
    // Loads EVEChars (every character, by row id) and lists each real one with `flags`, but
    // those at the positions in `unlisted`.
    void loadCharacters(int flags = 3, const QList<int>& unlisted = {});
    qint64 count(const QString& table, const QString& where = QString());
    // "Name, Corporation" of the character at a position of EVEChars.
    QString charText(int position) const;
    QString logText() { return m_app->logText(); }
    cAppLog& appLog() { return m_app->log(); }
    int rowID(int characterID);

    // The simulator's world: two accounts, of two characters and one.
    virtual WorldConfig worldConfig() const;

    EveApiSim sim;
    std::unique_ptr<ManualClock> clock;
    RecordingSink sink;
    HookPump pump;
    std::unique_ptr<cTaskTimer> task;
    cEVEChars chars;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TestDatabase> m_server;  // PostgreSQL: names the database and drops it after
    QString m_connection;
    std::unique_ptr<DatabaseApplication> m_app;
};

// A cycle suite run on both backends; PostgreSQL skips, with the reason, when the run has none.
class CycleBackendTest : public CycleTest,
                         public ::testing::WithParamInterface<TestDatabase::Backend> {
protected:
    TestDatabase::Backend backend() const override { return GetParam(); }
};
