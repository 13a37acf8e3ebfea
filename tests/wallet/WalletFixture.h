#pragma once

// What the wallet suites share: a test database on each backend, an application object whose
// configuration points at it and at an in-process EVE API simulator, a manual clock that the
// simulator's world follows, a recorder of status lines and progress events, and the keys and
// characters of the simulated world.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QStringList>
#include <memory>

#include "EveApiSim.h"
#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "app/Clock.h"
#include "app/StatusSink.h"
#include "app/config/cApplication.h"
#include "app/modGlobal.h"
#include "tests/support/DatabaseApplication.h"
#include "tests/support/TestDatabase.h"

class StatusLines final : public StatusSink {
public:
    void StatusMsg(const QString& text, bool) override { lines << text; }
    void ShowStep(const QString&, const QString&) override {}
    void AddHistory(const QString&) override {}
    void SetWalletRow(int, const QString&, WalletSide, std::optional<Money>) override {}
    void SetRunControls(bool) override {}
    QStringList lines;
};

// A document of the EVE API with these rows in its one rowset.
QByteArray ApiDocument(const QString& rowset, const QStringList& rows);

using CountEvent = QPair<int, int>;  // (eType, lValue)

class WalletTest : public DatabaseTest {
protected:
    static const QString kJournalChar;
    static const QString kJournalCorp;
    static const QString kTransactionsChar;
    static const QString kTransactionsCorp;

    void SetUp() override;
    void TearDown() override;

    // The world's rows per wallet; call before the test downloads anything.
    void setWorld(int journalRows, int transactionRows);
    // (Re)starts the application object with these extra settings.
    void startApplication(const QMap<QString, QString>& extra = {});

    // The account and its characters as the download cycle has them (in memory, not stored).
    cEVEAPIKey& key() { return m_key; }
    // The first (0) or second (1) character of account 1; both are members of one corporation.
    const cEVEChar& character(int index = 0) { return *m_characters[index]; }

    cDBConnection& appDB() { return *Application->DBCon(); }
    qint64 count(const QString& table, const QString& where = QString());
    // Adds a station and a type to the static data.
    void addStation(int stationID, int solarSystemID, int regionID);
    void addType(int typeID, int groupID, int marketGroupID);
    QString logText() { return m_app->logText(); }
    QStringList statusLines() const { return m_status.lines; }
    // The bodies of the requests to `path`, in order.
    QStringList bodies(const QString& path) const;

    EveApiSim sim;
    std::unique_ptr<ManualClock> clock;
    QList<CountEvent> events;

private:
    std::unique_ptr<DatabaseApplication> m_app;
    StatusLines m_status;
    cEVEAPIKey m_key;
    std::vector<std::unique_ptr<cEVEChar>> m_characters;
};
