#pragma once

// What the order and asset suites share: a test database on each backend, an application object
// pointing at it and at an in-process EVE API simulator, a manual clock, the key and characters
// of the simulated world's first account, and helpers for static data and documents.

#include <QDateTime>
#include <QMap>
#include <QStringList>
#include <memory>
#include <vector>

#include "EveApiSim.h"
#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "app/Clock.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"
#include "tests/support/DatabaseApplication.h"
#include "tests/support/TestDatabase.h"

class MarketTest : public DatabaseTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // (Re)starts the application object with these extra settings ("Section/Key").
    void startApplication(const QMap<QString, QString>& extra = {});

    cEVEAPIKey& key() { return m_key; }
    // The first (0) or second (1) character of account 1; both are members of one corporation.
    cEVEChar& character(int index = 0) { return *m_characters[index]; }

    cDBConnection& appDB() { return *Application->DBCon(); }
    void exec(const QString& sql);
    qint64 count(const QString& table, const QString& where = QString());
    // The first field of the first row of a query; `ifNone` when there is no row.
    QString value(const QString& sql, const QString& ifNone = QStringLiteral("<none>"));
    void addStation(int stationID, int solarSystemID, int regionID);
    void addType(int typeID, int groupID, int marketGroupID);
    QString logText() { return m_app->logText(); }

    // A document of the EVE API with these rows in its one rowset, current at the clock's time
    // and cached for an hour.
    QByteArray document(const QString& rowset, const QStringList& rows) const;
    // The clock's time as API (UTC) text, moved by `days`.
    QString apiTime(int days = 0) const;

    EveApiSim sim;
    std::unique_ptr<ManualClock> clock;

private:
    std::unique_ptr<DatabaseApplication> m_app;
    cEVEAPIKey m_key;
    std::vector<std::unique_ptr<cEVEChar>> m_characters;
};
