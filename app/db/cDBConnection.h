#pragma once

// The one database connection of the program: Jet-dialect statements translated to the backend,
// recordsets, prepared commands with positional parameters, identity reads, transactions and an
// ADO-like error list. Operations never throw: a failure adds an entry to Errors(), writes a
// line to the log and returns its failure value; the caller walks and clears the list.

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/db/JetSql.h"

struct DBError {
    std::int64_t Number = 0;
    QString Source;
    QString Description;
    QString Statement;  // the statement that failed, when there was one
};

class cDBPrepared;
class cDBRecordset;
struct DBStatement;

class cDBConnection {
public:
    enum class Provider { None, SQLite, PostgreSQL };

    // Numbers of the failures the layer itself finds (the numbers ADO and VB give them). Errors
    // of the database carry the backend's own code where it is a number.
    static constexpr std::int64_t kErrConnection = -2147467259;   // 0x80004005
    static constexpr std::int64_t kErrStatement = -2147217900;    // 0x80040E14
    static constexpr std::int64_t kErrParameter = -2147217887;    // 0x80040E21
    static constexpr std::int64_t kErrTransaction = -2147168237;  // 0x8004D013
    static constexpr std::int64_t kErrOverflow = 6;
    static constexpr std::int64_t kErrTypeMismatch = 13;
    static constexpr std::int64_t kErrInvalidNull = 94;
    static constexpr std::int64_t kErrNoSuchField = 3265;
    static constexpr std::int64_t kErrClosed = 3704;

    static constexpr int kDefaultBusyTimeoutMs = 5000;

    cDBConnection();
    ~cDBConnection();
    cDBConnection(const cDBConnection&) = delete;
    cDBConnection& operator=(const cDBConnection&) = delete;

    // Opens "Provider=SQLite;Data Source=<file>" or
    // "Provider=PostgreSQL;Host=...;Port=...;Database=...;User ID=...;Password=..." (keys in any
    // case, values optionally in double quotes). A SQLite file must exist: opening never creates
    // a database. False on failure, with the cause in Errors().
    bool Open(const QString& connectionString);
    void Close();
    bool IsOpen() const;

    // The "Data Source" of the connection string (a file path for SQLite), empty if none.
    QString DataSource() const;
    Provider provider() const { return m_provider; }
    // The connection string of the last Open().
    QString ConnectionString() const { return m_connectionString; }
    // The name under which the connection is registered with Qt Sql (unique per object).
    QString ConnectionName() const { return m_name; }

    const QList<DBError>& Errors() const;
    void ClearErrors();

    // What a failure of the backend says about the statements that follow it. Usable: only that
    // statement failed. WritesRefused: the database refuses every write (read-only file or
    // transaction, disk or quota full, a table or the right to use it missing, an I/O error);
    // while a condition handler is installed, writes fail at once from then on, without
    // reaching the backend or the log (a tool without one may still try another way), reads
    // still run. Lost: the server is gone; every statement fails at once until Reopen().
    enum class Condition { Usable, WritesRefused, Lost };
    Condition condition() const { return m_condition; }
    // The backend's own text of the failure that set the condition.
    const QString& ConditionText() const { return m_conditionText; }
    // Lets writes reach the backend again (a new cycle tries once more).
    void ClearCondition();
    // Runs once when the condition turns from Usable to one of the others; see Condition.
    void setConditionHandler(std::function<void()> handler) { m_onCondition = std::move(handler); }
    // Whether the server still answers (a trivial read on PostgreSQL); a connection that does
    // not is Lost. Nothing reaches the log.
    bool Probe();
    // Closes and opens the connection again with the connection string of the last Open(),
    // without a line in the log; the condition is cleared when it opens. False with the cause
    // in Errors() when it does not.
    bool Reopen();

    // A forward-only recordset over a Jet SELECT. On failure the recordset is closed (IsOpen()
    // false, AtEnd() true) and the cause is in Errors().
    cDBRecordset OpenRecordset(const QString& jetSql);
    // Runs a Jet statement without returning records.
    bool Execute(const QString& jetSql);
    // Runs a script of backend-native statements, untranslated (schema scripts). Stops at the
    // first failure.
    bool ExecuteNative(const QString& script);

    // One transaction at a time: a BeginTrans inside a running transaction is an error (in the
    // list), never a silent commit. A failed commit rolls back and reports the failure.
    bool BeginTrans();
    bool CommitTrans();
    bool RollbackTrans();
    bool InTransaction() const { return m_inTransaction; }

    // How long SQLite waits for a lock held by another connection before the statement fails
    // with "database is locked" (milliseconds; at least kDefaultBusyTimeoutMs unless a test
    // shortens it). Applied at once when the connection is open.
    void setBusyTimeout(int ms);
    int busyTimeout() const { return m_busyTimeoutMs; }

    // How many statements this connection has compiled so far (each is compiled once and then
    // reused for every statement that translates to the same text).
    int CompiledStatements() const { return m_compiled; }

    // Adds an entry to the error list, with the statement it concerns. The entry is logged
    // where the list is walked (event id 105), once.
    void AddError(std::int64_t number, const QString& source, const QString& description,
                  const QString& statement = {});

private:
    friend class cDBRecordset;
    friend class cDBCommand;
    friend class cDBPrepared;

    JetSql::Backend backend() const;
    JetSql::Translation translate(const QString& jet, const char* operation);
    std::shared_ptr<DBStatement> acquire(const QString& nativeSql, const QString& jet);
    // Binds and executes a translated statement; callerValues are the caller's parameters,
    // already converted for the backend.
    std::shared_ptr<DBStatement> run(const JetSql::Translation& tr,
                                     const QVariantList& callerValues, const QString& jet,
                                     const char* operation);
    bool simple(const QString& nativeSql, const char* operation);
    // True (with an entry in the list, not in the log) when the condition keeps the statement
    // from the backend.
    bool held(bool write);
    void setCondition(Condition condition, const QString& text);
    bool catchUpSavepoint(const char* operation);
    // PostgreSQL: undoes the failed statement of a running transaction, which stays usable.
    void rollbackStatement(const char* operation);
    void addDriverError(const class QSqlError& error, const QString& statement,
                        const char* operation);
    bool openSQLite(const QString& file);
    bool openPostgreSQL(const QHash<QString, QString>& keys);

    // Lets a recordset that outlives its connection know not to touch it.
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
    QString m_name;
    QString m_connectionString;
    QString m_dataSource;
    Provider m_provider = Provider::None;
    bool m_open = false;
    bool m_inTransaction = false;
    // PostgreSQL: a write succeeded since the savepoint was last set (it is set again before the
    // next statement runs; a commit needs none).
    bool m_savepointBehind = false;
    int m_busyTimeoutMs = kDefaultBusyTimeoutMs;
    int m_compiled = 0;
    Condition m_condition = Condition::Usable;
    QString m_conditionText;
    std::function<void()> m_onCondition;
    QList<DBError> m_errors;
    QHash<QString, std::shared_ptr<DBStatement>> m_cache;
    // Translations of statements without literals to lift (commands, fixed reads), by Jet text.
    QHash<QString, JetSql::Translation> m_translations;
    std::vector<std::weak_ptr<DBStatement>> m_uncached;
    // SQLite: the last write, still active, through which the identity of the last insert is
    // read without running a statement.
    std::weak_ptr<DBStatement> m_lastWrite;
    // The prepared statements on this connection, finalized before it closes.
    std::vector<cDBPrepared*> m_prepared;
};
