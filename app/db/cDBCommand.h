#pragma once

// A prepared command: a Jet statement with positional "?" parameters, appended in placeholder
// order with their types. The statement is compiled once per connection and reused by every
// command with the same text. Values that do not fit their declared type or size are refused
// with an entry in the connection's error list; nothing is truncated or stored silently.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <cstdint>

#include "app/Money.h"

class cDBConnection;
class cDBRecordset;

enum class DBType {
    Integer,          // 32-bit integer
    Text,             // text; its declared size is the value's length in bytes (UTF-16)
    UnsignedTinyInt,  // 8-bit unsigned
    SmallInt,         // 16-bit integer
    Date,             // date-time
    Currency,         // Money
    Decimal,          // 64-bit whole number held as Money
    LongText,         // text without a size
};

// The type as a refusal names it ("32-bit integer", "text", ...).
QString DBTypeName(DBType type);

class cDBCommand {
public:
    explicit cDBCommand(cDBConnection* connection, const QString& jetSql = {});

    void SetCommandText(const QString& jetSql) { m_jet = jetSql; }
    const QString& CommandText() const { return m_jet; }

    // A parameter of any type; a null QVariant is NULL. Currency and Decimal take a Money (or a
    // number or decimal text), Date a QDateTime, the integer types any whole number, which is
    // checked against the type's range when the command runs. `size` is the declared size in
    // bytes of a Text parameter.
    void AddParameter(const QString& name, DBType type, const QVariant& value, int size = 0);
    void AddInteger(const QString& name, std::int64_t value);
    void AddText(const QString& name, const QString& value, int sizeInBytes);
    void AddText(const QString& name, const QString& value);  // sized by its value
    void AddByte(const QString& name, std::int64_t value);
    void AddSmallInt(const QString& name, std::int64_t value);
    void AddDate(const QString& name, const QDateTime& value);
    void AddCurrency(const QString& name, Money value);
    void AddDecimal(const QString& name, Money value);
    void AddLongText(const QString& name, const QString& value);
    void AddNull(const QString& name, DBType type);
    void ClearParameters() { m_parameters.clear(); }
    int ParameterCount() const { return static_cast<int>(m_parameters.size()); }

    // Runs the command without returning records.
    bool Execute();
    // Runs a SELECT command and returns its rows.
    cDBRecordset Open();

private:
    struct Parameter {
        QString name;
        DBType type;
        QVariant value;
        int size;
    };
    // The parameters converted for the backend; false (with an error in the list) when one does
    // not fit its type.
    bool bindable(QVariantList& values) const;

    cDBConnection* m_connection;
    QString m_jet;
    QList<Parameter> m_parameters;
};
