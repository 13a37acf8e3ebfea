#pragma once

// The one database connection of the program: Jet-dialect statements translated to the backend,
// recordsets, prepared commands with positional parameters, identity reads, transactions and an
// ADO-like error list. (Skeleton: the database layer fills this in.)

#include <QList>
#include <QString>
#include <cstdint>

struct DBError {
    std::int64_t Number = 0;
    QString Source;
    QString Description;
};

class cDBConnection {
public:
    cDBConnection();
    ~cDBConnection();
    cDBConnection(const cDBConnection&) = delete;
    cDBConnection& operator=(const cDBConnection&) = delete;

    // Opens "Provider=SQLite;Data Source=<file>" or
    // "Provider=PostgreSQL;Host=...;Port=...;Database=...;User ID=...;Password=...".
    // False on failure, with the cause in Errors().
    bool Open(const QString& connectionString);
    void Close();
    bool IsOpen() const;

    // The "Data Source" of the connection string (a file path for SQLite), empty if none.
    QString DataSource() const;

    const QList<DBError>& Errors() const;
    void ClearErrors();
};
