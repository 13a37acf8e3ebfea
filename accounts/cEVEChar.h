#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

// One character (a row of "twnav_tEVEChar") of an account. A virtual character stands for a
// group of real characters (rows of "twnav_tRealToVirtChar"); nothing is downloaded for it.
class cEVEChar {
public:
    cEVEChar() = default;
    cEVEChar(const cEVEChar&) = delete;
    cEVEChar& operator=(const cEVEChar&) = delete;

    static QString TypeName() { return QStringLiteral("cEVEChar"); }
    static QString TableName() { return QStringLiteral("twnav_tEVEChar"); }
    static QString MemberTableName() { return QStringLiteral("twnav_tRealToVirtChar"); }

    // Loads the row `ID` (-1: the current ID), finds the character's account and, for a virtual
    // character, its members. False when the row or its account is missing or the database
    // fails; ID then holds the id asked for.
    bool Load(std::int32_t ID = -1);
    // The same for the row with the game's character id; does not build the member lists.
    bool LoadByCharID(std::int32_t EVEcharID);
    // Clears DefaultChar of the other characters of the same account.
    void UnsetDefaultChar();

    std::int32_t ID() const { return m_id; }
    void setID(std::int32_t value) { m_id = value; }
    std::int32_t EVEUserID() const { return m_eveUserID; }
    void setEVEUserID(std::int32_t value) { m_eveUserID = value; }
    QString EVECharName() const { return m_eveCharName; }
    void setEVECharName(const QString& value) { m_eveCharName = value; }
    std::int32_t EVEcharID() const { return m_eveCharID; }
    void setEVEcharID(std::int32_t value) { m_eveCharID = value; }
    std::uint8_t DefaultChar() const { return m_defaultChar; }
    // A non-zero value clears the flag of the account's other characters.
    void setDefaultChar(std::uint8_t value);
    QString EVECorpName() const { return m_eveCorpName; }
    void setEVECorpName(const QString& value) { m_eveCorpName = value; }
    std::int32_t EVECorpID() const { return m_eveCorpID; }
    void setEVECorpID(std::int32_t value) { m_eveCorpID = value; }
    std::int16_t SLAccounting() const { return m_slAccounting; }
    void setSLAccounting(std::int16_t value) { m_slAccounting = value; }
    std::int16_t SLBrokerRelations() const { return m_slBrokerRelations; }
    void setSLBrokerRelations(std::int16_t value) { m_slBrokerRelations = value; }
    std::int16_t SLMarginTrading() const { return m_slMarginTrading; }
    void setSLMarginTrading(std::int16_t value) { m_slMarginTrading = value; }
    std::uint8_t IsVirtual() const { return m_isVirtual; }
    void setIsVirtual(std::uint8_t value) { m_isVirtual = value; }
    // ID of the account row whose EVEUserID is the character's; set by loading.
    std::int32_t IDAPIKey() const { return m_idAPIKey; }

    // Upper-case hexadecimal EVEUserID followed by EVEcharID, each without leading zeros (a
    // negative number in its eight-digit two's-complement form). Computed on the first read and
    // kept for the object's life.
    QString HexID() const;
    // "CHAR" + EVEcharID: the key in a cEVEChars collection.
    QString ColID() const;
    bool IsDefault() const { return m_defaultChar != 0; }
    bool IsVirtualChar() const { return m_isVirtual != 0; }
    // For a real character its own EVEcharID and EVEUserID; for a virtual one its members'
    // ids joined by ",".
    QString RealCharIDs() const { return m_realCharIDs; }
    QString RealUserIDs() const { return m_realUserIDs; }
    // The members of a virtual character; empty for a real one.
    const std::vector<std::unique_ptr<cEVEChar>>& RealChars() const { return m_realChars; }
    // True when an account with the character's EVEUserID loads; asked afresh at each read.
    bool HasAPIKey() const;

    // The upper-case hexadecimal digits of a number without leading zeros; a negative number
    // gives its eight-digit two's-complement form (-1 is FFFFFFFF).
    static QString Hex(std::int32_t value);

private:
    bool loadRow(const QString& sourceName, const QString& sql, bool setIDFromRow);
    void loadMembers();

    std::int32_t m_id = 0;
    std::int32_t m_eveUserID = 0;
    QString m_eveCharName;
    std::int32_t m_eveCharID = 0;
    std::uint8_t m_defaultChar = 0;
    QString m_eveCorpName;
    std::int32_t m_eveCorpID = 0;
    std::int16_t m_slAccounting = 0;
    std::int16_t m_slBrokerRelations = 0;
    std::int16_t m_slMarginTrading = 0;
    std::uint8_t m_isVirtual = 0;
    std::int32_t m_idAPIKey = 0;
    mutable QString m_hexID;
    QString m_realCharIDs;
    QString m_realUserIDs;
    std::vector<std::unique_ptr<cEVEChar>> m_realChars;
};
