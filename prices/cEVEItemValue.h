#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

#include "app/Money.h"

class cDBConnection;

// One price of an item type (a row of "twnav_tItemValue"), identified by the triple
// (typeID, ValueType, ValueSource); there is no row id.
// ValueSource: 0 own wallet transactions, 1 EVE Central, 2 EVE Marketdata.
// ValueType: 0-2 average (all, buy, sell), 3-5 median, 6-8 percentile.
class cEVEItemValue {
public:
    static QString TypeName() { return QStringLiteral("cEVEItemValue"); }
    static QString TableName() { return QStringLiteral("twnav_tItemValue"); }

    // Inside a running transaction (else nothing): the lock that every program on a PostgreSQL
    // database takes before it tests for and writes rows of the table, held until the
    // transaction ends, so two of them never both insert a triple. False when the database
    // failed (in its error list).
    static bool LockTable(cDBConnection& db);

    // Inserts the row, or updates the row of the same triple when one is stored (whatever
    // isNew says). A typeID of 0 stores nothing and succeeds. False on a database failure.
    bool Save(bool isNew);
    // Reads ItemValue, UserSet and ValueDateTime of the triple; false when there is no row.
    bool Load(std::int32_t typeID, std::int32_t valueSource, std::int32_t valueType);

    std::int32_t typeID() const { return m_typeID; }
    void settypeID(std::int32_t value) { m_typeID = value; }
    Money ItemValue() const { return m_itemValue; }
    void setItemValue(Money value) { m_itemValue = value; }
    std::int32_t ValueSource() const { return m_valueSource; }
    void setValueSource(std::int32_t value) { m_valueSource = value; }
    std::int32_t ValueType() const { return m_valueType; }
    void setValueType(std::int32_t value) { m_valueType = value; }
    QDateTime ValueDateTime() const { return m_valueDateTime; }
    void setValueDateTime(const QDateTime& value) { m_valueDateTime = value; }
    std::int32_t UserSet() const { return m_userSet; }
    void setUserSet(std::int32_t value) { m_userSet = value; }

private:
    std::int32_t m_typeID = 0;
    Money m_itemValue;
    std::int32_t m_valueSource = 0;
    std::int32_t m_valueType = 0;
    QDateTime m_valueDateTime;
    std::int32_t m_userSet = 0;
};
