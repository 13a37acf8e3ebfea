#pragma once

// A forward-only, read-only recordset: the rows of one SELECT, read by field name. Reading a
// field that does not exist, a NULL where a value is expected, or a value that does not fit the
// requested type adds an entry to the connection's error list, writes a log line and yields 0,
// empty text or the zero date-time; the overloads with an `ifNull` value read NULL as that
// value without an error.

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>

#include "app/Money.h"

class cDBConnection;
struct DBStatement;

class cDBRecordset {
public:
    cDBRecordset() = default;
    ~cDBRecordset();
    cDBRecordset(cDBRecordset&& other) noexcept;
    cDBRecordset& operator=(cDBRecordset&& other) noexcept;
    cDBRecordset(const cDBRecordset&) = delete;
    cDBRecordset& operator=(const cDBRecordset&) = delete;

    bool IsOpen() const;
    // End of data: past the last row (at once for an empty result).
    bool AtEnd() const;
    // Both beginning and end of data at once: the statement gave no row.
    bool IsEmpty() const { return !m_hadRow; }
    // Moves to the next row; false at the end of data.
    bool MoveNext();
    void Close();

    int FieldCount() const;
    QString FieldName(int index) const;  // as the backend names it (PostgreSQL: lower case)
    bool HasField(const QString& name) const;

    // The raw value of the current row; a null QVariant for NULL. Field names in any case.
    QVariant Value(const QString& name) const;
    bool IsNull(const QString& name) const;

    std::int32_t GetInt32(const QString& name) const;
    std::int32_t GetInt32(const QString& name, std::int32_t ifNull) const;
    std::int64_t GetInt64(const QString& name) const;
    std::int64_t GetInt64(const QString& name, std::int64_t ifNull) const;
    // Exact: decimal text is parsed, never passed through a float.
    Money GetMoney(const QString& name) const;
    Money GetMoney(const QString& name, Money ifNull) const;
    double GetDouble(const QString& name) const;
    double GetDouble(const QString& name, double ifNull) const;
    QString GetText(const QString& name) const;
    QString GetText(const QString& name, const QString& ifNull) const;
    // Local wall-clock values; the text form "yyyy-mm-dd hh:nn:ss" (SQLite) or a timestamp.
    QDateTime GetDate(const QString& name) const;
    QDateTime GetDate(const QString& name, const QDateTime& ifNull) const;

private:
    friend class cDBConnection;
    friend class cDBCommand;
    cDBRecordset(cDBConnection* connection, std::shared_ptr<DBStatement> statement,
                 const QString& jet);
    // A recordset of one row with one field, answered without a statement.
    cDBRecordset(cDBConnection* connection, const QString& jet, const QString& field,
                 const QVariant& value);

    enum class Fetch { Value, Null, Failed };
    // The field's value; an error is added for an unknown field, a missing row, and for NULL
    // when `nullIsError`.
    Fetch fetch(const QString& name, QVariant& value, bool nullIsError) const;
    void fail(std::int64_t number, const QString& description) const;
    // Reads and converts a field; `ifNull` null means NULL is an error.
    template <typename T, typename Convert>
    T read(const QString& name, const T* ifNull, Convert convert) const;
    std::int64_t toInt64(const QString& name, const QVariant& v) const;
    std::int32_t toInt32(const QString& name, const QVariant& v) const;
    Money toMoney(const QString& name, const QVariant& v) const;
    double toDouble(const QString& name, const QVariant& v) const;
    QString toText(const QVariant& v) const;
    QDateTime toDate(const QString& name, const QVariant& v) const;

    cDBConnection* m_connection = nullptr;
    std::weak_ptr<const int> m_connectionLifetime;
    std::shared_ptr<DBStatement> m_statement;
    bool m_fixed = false;  // the one row below instead of a statement
    QString m_fixedField;
    QVariant m_fixedValue;
    QString m_jet;
    bool m_atEnd = true;
    bool m_hadRow = false;
};
