#pragma once

#include <QString>
#include <cstdint>

// An item type of the game's static data ("invTypes").
class cEVEItem {
public:
    enum Detail : int { GroupID = 0, TypeName_ = 1, Description = 2, MarketGroupID = 3 };

    static QString TypeName() { return QStringLiteral("cEVEItem"); }

    // Sets typeID (-1 keeps the own one) and reads the four details, always all four (description,
    // group, market group, name); true only when each was found. A missing type leaves every
    // property but typeID as it was.
    bool Load(std::int32_t typeID = -1);
    // Reads one column of the type's row; false (nothing changed) when there is no row. A null
    // marketGroupID leaves the property as it was.
    bool LoadDetail(int detail);

    std::int32_t typeID() const { return m_typeID; }
    void settypeID(std::int32_t value) { m_typeID = value; }
    std::int32_t groupID() const { return m_groupID; }
    void setgroupID(std::int32_t value) { m_groupID = value; }
    QString typeName() const { return m_typeName; }
    void settypeName(const QString& value) { m_typeName = value; }
    QString description() const { return m_description; }
    void setdescription(const QString& value) { m_description = value; }
    std::int32_t marketGroupID() const { return m_marketGroupID; }
    void setmarketGroupID(std::int32_t value) { m_marketGroupID = value; }
    // "ITEM" + typeID.
    QString Key() const { return QStringLiteral("ITEM") + QString::number(m_typeID); }

private:
    std::int32_t m_typeID = 0;
    std::int32_t m_groupID = 0;
    QString m_typeName;
    QString m_description;
    std::int32_t m_marketGroupID = 0;
};
