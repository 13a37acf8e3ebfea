#pragma once

#include <QString>
#include <cstdint>

// One journal reference type (a row of "twnav_tRefType"): the API's number and its name.
class cEVERefType {
public:
    static QString TypeName() { return QStringLiteral("cEVERefType"); }
    static QString TableName() { return QStringLiteral("twnav_tRefType"); }

    // Renames the stored number, or inserts it when it is new. False on a database failure.
    bool Save();
    // Whether the number is stored; false on a database failure.
    bool RefTypeIDExists(std::int32_t refTypeID);

    std::int32_t refTypeID() const { return m_refTypeID; }
    void setrefTypeID(std::int32_t value) { m_refTypeID = value; }
    QString refTypeName() const { return m_refTypeName; }
    void setrefTypeName(const QString& value) { m_refTypeName = value; }

private:
    std::int32_t m_refTypeID = 0;
    QString m_refTypeName;
};
