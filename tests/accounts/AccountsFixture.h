/*
 * Gives each database test an application object opened on the test database, plus helpers that
 * insert accounts, characters and virtual-character members by plain SQL and read single values
 * back. SetUp builds the application only after the base fixture has a database, passing the
 * settings() hook that subclasses override. The insert helpers return the new row's ID through
 * lastID, so a test can add an account, then its characters, then members of a virtual character,
 * and link them by those IDs.
 */
#pragma once

// A test database with an application object on it, and short helpers that store accounts,
// characters and members the way the desktop product does.

#include <gtest/gtest.h>

#include <QString>
#include <memory>

#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "tests/support/DatabaseApplication.h"
#include "tests/support/TestDatabase.h"

class AccountsTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // On a skipped or fatally failed base setup, app stays null.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        app = std::make_unique<DatabaseApplication>(database().connectionString(), settings());
        ASSERT_EQ(app->initResult(), 0) << app->logText().toStdString();
    }
    void TearDown() override {
        // The application goes before the database it was opened on.
        app.reset();
        DatabaseTest::TearDown();
    }
    // Extra application settings keyed as "Section/Key"; empty unless a subclass overrides it.
    virtual QMap<QString, QString> settings() const { return {}; }

    void exec(const QString& sql) {
        // A fatal assertion here returns only from exec, so a helper that calls it goes on to its
        // next step after a failed statement.
        ASSERT_TRUE(db().Execute(sql)) << ErrorText(db()).toStdString();
    }
    // An account row; a key id below 0 is stored as NULL. Returns the row's ID.
    int addAccount(int eveUserID, int defaultAccount = 0, int keyIDChar = 1, int keyIDCorp = 1001,
                   const QString& vCodeChar = QStringLiteral("vc"),
                   const QString& vCodeCorp = QStringLiteral("vk")) {
        // The NULL is spliced in unquoted while the codes are quoted, so addAccount(7, 0, -1, -1)
        // stores NULL in both key id columns and 'vc' and 'vk' as the codes.
        const auto key = [](int id) {
            return id < 0 ? QStringLiteral("NULL") : QString::number(id);
        };
        exec(
            QStringLiteral("INSERT INTO twnav_tEVEAPIKeys (EVEUserID, DefaultAccount, AccountName, "
                           "vCodeChar, keyIDChar, vCodeCorp, keyIDCorp) VALUES (%1, %2, 'Account "
                           "%1', '%3', %4, '%5', %6)")
                .arg(eveUserID)
                .arg(defaultAccount)
                .arg(vCodeChar, key(keyIDChar), vCodeCorp, key(keyIDCorp)));
        return lastID(QStringLiteral("twnav_tEVEAPIKeys"));
    }
    int addChar(int eveUserID, int eveCharID, const QString& name = QStringLiteral("Pilot"),
                int defaultChar = 0, int isVirtual = 0, int corpID = 98000001) {
        exec(QStringLiteral("INSERT INTO twnav_tEVEChar (EVEUserID, EVECharName, EVEcharID, "
                            "DefaultChar, EVECorpName, EVECorpID, IsVirtual) VALUES (%1, '%2', %3, "
                            "%4, 'Corp %5', %5, %6)")
                 .arg(eveUserID)
                 .arg(name)
                 .arg(eveCharID)
                 .arg(defaultChar)
                 .arg(corpID)
                 .arg(isVirtual));
        return lastID(QStringLiteral("twnav_tEVEChar"));
    }
    void addMember(int virtualID, int realCharID, int realUserID) {
        exec(QStringLiteral("INSERT INTO twnav_tRealToVirtChar (IDCharVirtual, IDCharReal, "
                            "IDEVEUserReal) VALUES (%1, %2, %3)")
                 .arg(virtualID)
                 .arg(realCharID)
                 .arg(realUserID));
    }
    // Takes the largest ID as the row just inserted, which holds while IDs grow with each insert.
    int lastID(const QString& table) {
        cDBRecordset rs = db().OpenRecordset(QStringLiteral("SELECT MAX(ID) AS M FROM ") + table);
        return rs.GetInt32(QStringLiteral("M"));
    }
    int intValue(const QString& sql) {
        cDBRecordset rs = db().OpenRecordset(sql);
        // -999 marks a query that returned no row; otherwise the first column is read whatever its
        // alias.
        return rs.AtEnd() ? -999 : rs.GetInt32(rs.FieldName(0));
    }

    std::unique_ptr<DatabaseApplication> app;
};
