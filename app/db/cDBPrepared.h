#pragma once

// A statement prepared once and run many times with values bound straight into the engine: no
// QVariant, no UTF-16 copy, no per-run translation. The Jet text is translated once through the
// connection; each run binds every caller parameter by position (0 = the first "?"), executes
// and, for a SELECT, steps through the rows. Values are stored exactly as cDBCommand stores
// them, and a value that does not fit its declared type or size is refused the same way: an
// entry in the connection's error list, and the run fails without reaching the database.
// Failures of the database go to the error list and set the connection's condition as every
// other statement of the connection does. The connection finalizes its prepared statements
// before it closes; a statement whose connection was reopened is prepared again on its next run.

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Money.h"
#include "app/db/cDBCommand.h"

class cDBConnection;
namespace JetSql {
struct Translation;
}

class cDBPrepared {
public:
    // On PostgreSQL an insert with Identity::Returned hands back the new row's "ID" with its
    // own answer (INSERT ... RETURNING ID), so LastInsertId() costs no round trip. Without it,
    // LastInsertId() asks the server. SQLite reads the identity from the connection either way.
    // On PostgreSQL the returned identities are rows of the run (one per inserted row, in the
    // order of the statement's VALUES), read like a SELECT's.
    enum class Identity { Read, Returned };
    // How PostgreSQL plans the statement: once, for every run (the usual case), or for each run
    // with its values, which a query over a long list of keys wants, since a plan made once for
    // a table that was small would stay a scan of the whole table as the table grows. SQLite
    // plans once either way.
    enum class Plan { Once, EachRun };

    cDBPrepared(cDBConnection& connection, const QString& jetSql,
                Identity identity = Identity::Read, Plan plan = Plan::Once);
    ~cDBPrepared();
    cDBPrepared(const cDBPrepared&) = delete;
    cDBPrepared& operator=(const cDBPrepared&) = delete;

    const QString& CommandText() const { return m_jet; }
    // Whether the statement translated and compiled; false with the cause in the error list.
    bool IsPrepared() const;
    int ParameterCount() const { return m_callerParameters; }

    // Binding: each returns false (with an entry in the error list) when the value is refused;
    // the next Execute() then fails without running. Every parameter must be bound again for
    // each run.
    // A whole number checked against the declared type's range (Integer, SmallInt,
    // UnsignedTinyInt).
    bool BindInteger(int index, std::int64_t value, DBType type = DBType::Integer);
    // A 64-bit integer without a range of its own.
    bool BindInt64(int index, std::int64_t value);
    bool BindDouble(int index, double value);
    // Text (never NULL: a null QString binds as empty text). `sizeInBytes` is the declared size
    // as cDBCommand counts it (two bytes per UTF-16 unit); a negative size means "sized by its
    // value" (no limit).
    bool BindText(int index, QStringView value, int sizeInBytes = -1);
    // UTF-8 text; the declared size counts as for a QString of the same text.
    bool BindUtf8(int index, QByteArrayView utf8, int sizeInBytes = -1);
    // Money as a currency column stores it, and as a whole 64-bit decimal (a fraction is
    // refused).
    bool BindCurrency(int index, Money value);
    bool BindDecimal(int index, Money value);
    // "yyyy-mm-dd hh:nn:ss" of the wall-clock value; an invalid date-time is refused.
    bool BindDate(int index, const QDateTime& value);
    bool BindNull(int index);

    // Runs the statement with the bound values. A SELECT stands on its first row afterwards
    // (AtEnd() when there is none). False on failure, with the cause in the error list.
    bool Execute();
    // Ends the current run (a SELECT's rows need not be read to the end).
    void Reset();

    bool AtEnd() const { return m_atEnd; }
    // Moves to the next row; false at the end or on failure.
    bool MoveNext();
    int ColumnCount() const;
    bool IsNull(int column) const;
    std::int64_t GetInt64(int column) const;
    double GetDouble(int column) const;
    QString GetText(int column) const;
    // The column's UTF-8 text as the engine holds it, valid until the next step or run.
    QByteArrayView GetUtf8(int column) const;
    // Exact: decimal text is parsed, never passed through a float.
    Money GetMoney(int column) const;

    // The identity of the row the last run inserted (0 when there is none).
    std::int64_t LastInsertId();

private:
    friend class cDBConnection;
    struct Engine;

    bool prepare();
    bool bindLiterals(const JetSql::Translation& tr);
    // Drops the engine's statement (the connection closes, or was reopened).
    void finalize();
    bool refuse(int index, std::int64_t number, const QString& why, DBType type);
    bool checkIndex(int index);
    std::string& slot(int index);
    bool bindPrepared();
    bool fail(const QString& driverText, const QString& databaseText, const QString& code);

    cDBConnection* m_connection;
    QString m_jet;
    Identity m_identity;
    Plan m_plan;
    bool m_translated = false;
    bool m_isSelect = false;
    bool m_isWrite = false;
    int m_callerParameters = 0;
    bool m_refused = false;  // a value of this run was refused
    bool m_atEnd = true;
    std::unique_ptr<Engine> m_engine;
};
