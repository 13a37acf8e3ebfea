#pragma once

#include <QString>
#include <cstdint>

#include "app/Money.h"
#include "app/db/cDBPrepared.h"

class cDBConnection;

// A market alert: a row of "twnav_tMarketAlert" marking an order with no volume left. The
// desktop product acknowledges it (IsACK); the order import creates it or refreshes the one
// already stored for the order id, and never touches IsACK of a stored one.
class cEVEMarketAlert {
public:
    static QString TypeName() { return QStringLiteral("cEVEMarketAlert"); }
    static QString TableName() { return QStringLiteral("twnav_tMarketAlert"); }

    // The statements of an import that saves many alerts, prepared once; without them (null)
    // each call builds its own command.
    struct Statements {
        explicit Statements(cDBConnection& db);
        bool Prepared() const;
        cDBPrepared byOrderID;
        cDBPrepared load;
        cDBPrepared insert;
        cDBPrepared update;
    };
    void setStatements(Statements* statements) { m_statements = statements; }

    // Inserts (isNew, reading the new ID back) or updates the row by ID.
    bool Save(bool isNew);
    // Reads the row with the given ID (-1: the own ID); false when there is none.
    bool Load(std::int32_t id = -1);
    // The ID of the first alert of the order id; 0 when there is none or the database fails.
    std::int32_t MAExistsByorderID(Money orderID);

    std::int32_t ID() const { return m_id; }
    void setID(std::int32_t value) { m_id = value; }
    std::int32_t IDOrder() const { return m_idOrder; }
    void setIDOrder(std::int32_t value) { m_idOrder = value; }
    std::int32_t EVECharacterID() const { return m_eveCharacterID; }
    void setEVECharacterID(std::int32_t value) { m_eveCharacterID = value; }
    QString EVECharacterName() const { return m_eveCharacterName; }
    void setEVECharacterName(const QString& value) { m_eveCharacterName = value; }
    std::int32_t EVECorpID() const { return m_eveCorpID; }
    void setEVECorpID(std::int32_t value) { m_eveCorpID = value; }
    QString EVECorpName() const { return m_eveCorpName; }
    void setEVECorpName(const QString& value) { m_eveCorpName = value; }
    std::int32_t EVEUserID() const { return m_eveUserID; }
    void setEVEUserID(std::int32_t value) { m_eveUserID = value; }
    std::int32_t CharOrCorp() const { return m_charOrCorp; }
    void setCharOrCorp(std::int32_t value) { m_charOrCorp = value; }
    QString HexID() const { return m_hexID; }
    void setHexID(const QString& value) { m_hexID = value; }
    std::uint8_t IsACK() const { return m_isACK; }
    void setIsACK(std::uint8_t value) { m_isACK = value; }
    Money orderID() const { return m_orderID; }
    void setorderID(Money value) { m_orderID = value; }

private:
    bool savePrepared(bool isNew);
    bool loadPrepared(std::int32_t id, cDBConnection& db, const QString& source);

    Statements* m_statements = nullptr;
    std::int32_t m_id = 0;
    std::int32_t m_idOrder = 0;
    std::int32_t m_eveCharacterID = 0;
    QString m_eveCharacterName;
    std::int32_t m_eveCorpID = 0;
    QString m_eveCorpName;
    std::int32_t m_eveUserID = 0;
    std::int32_t m_charOrCorp = 0;
    QString m_hexID;
    std::uint8_t m_isACK = 0;
    Money m_orderID;
};
