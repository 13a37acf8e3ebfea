#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

// A member of a corporation ("twnav_tCorpMemberList"), looked up by character id to name the
// member who placed a corporation order.
class cEVEMember {
public:
    enum Detail : int {
        characterID_ = 0,
        characterName_ = 1,
        corpID_ = 2,
        corpName_ = 3,
        roles_ = 4,
        grantableRoles_ = 5,
        EVEUserID_ = 6,
        EVECharacterID_ = 7,
        DateImported_ = 8,
    };

    cEVEMember();

    static QString TypeName() { return QStringLiteral("cEVEMember"); }
    static QString TableName() { return QStringLiteral("twnav_tCorpMemberList"); }

    // Sets characterID (-1 keeps the own one) and reads all nine details; true only when each
    // was read. A member missing from the table gives false.
    bool Load(std::int32_t characterID = -1);
    // Reads one column of the member's first row; false (nothing changed) when there is none.
    bool LoadDetail(int detail);

    std::int32_t characterID() const { return m_characterID; }
    void setcharacterID(std::int32_t value) { m_characterID = value; }
    QString characterName() const { return m_characterName; }
    std::int32_t corpID() const { return m_corpID; }
    QString corpName() const { return m_corpName; }
    std::int32_t EVEUserID() const { return m_eveUserID; }
    std::int32_t EVECharacterID() const { return m_eveCharacterID; }
    std::int32_t roles() const { return m_roles; }
    std::int32_t grantableRoles() const { return m_grantableRoles; }
    QDateTime DateImported() const { return m_dateImported; }

private:
    std::int32_t m_characterID = 0;
    QString m_characterName;
    std::int32_t m_corpID = 0;
    QString m_corpName;
    std::int32_t m_eveUserID = 0;
    std::int32_t m_eveCharacterID = 0;
    std::int32_t m_roles = 0;
    std::int32_t m_grantableRoles = 0;
    QDateTime m_dateImported;
};
