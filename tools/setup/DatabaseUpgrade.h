#pragma once

// Adds Foxfetch's own tables (the script foxfetch.sql) to an existing database that the desktop
// product made, in one transaction, and touches nothing else: no account, no static data, no
// table of the desktop product. Only what is missing is created, so a second run changes
// nothing. A database that does not exist is not created, and one without the desktop
// product's tables is refused.

#include <QString>
#include <QStringList>

class DatabaseUpgrade {
public:
    static constexpr const char* kScript = "foxfetch.sql";
    // A table every database of the desktop product holds.
    static constexpr const char* kDesktopTable = "twnav_tWalletJournal";

    // 0 when the tables were added or were all there; 1 a failure, after which the database
    // is as it was. What was added, or why not, is in Report().
    int Run(const QString& connection, const QString& schemaDir);
    const QStringList& Report() const { return m_report; }

private:
    // Adds the reason to the report; the status of a failure.
    int fail(const QString& why);

    QStringList m_report;
};
