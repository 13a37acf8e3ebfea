#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>

#include "app/Money.h"
#include "app/db/cDBPrepared.h"
#include "refdata/cEVEItem.h"

class cDBConnection;

// One market order of a character or its corporation: a row of "twnav_tMarketOrders". Its item
// type (EVEItem) is loaded whenever typeID is set and gives the group and market group; the
// station's solar system and region are looked up when the order is saved.
class cEVEMarketOrder {
public:
    // `OrderChanged` (eFlag, oMO, eValueNew, eValueOld).
    using OrderChangedHandler = std::function<void(std::int32_t eFlag, cEVEMarketOrder& oMO,
                                                   std::int32_t eValueNew, std::int32_t eValueOld)>;

    static QString TypeName() { return QStringLiteral("cEVEMarketOrder"); }
    static QString TableName() { return QStringLiteral("twnav_tMarketOrders"); }

    // What a caller saving many orders holds for all of them: the insert and the update prepared
    // once, and the station look-ups answered from memory (empty: the station table is asked).
    struct Statements {
        explicit Statements(cDBConnection& db);
        bool Prepared() const { return insert.IsPrepared() && update.IsPrepared(); }
        cDBPrepared insert;
        cDBPrepared update;
        std::function<std::int32_t(std::int32_t stationID)> solarSystemID;
        std::function<std::int32_t(std::int32_t stationID)> regionID;
    };

    void setOrderChangedHandler(OrderChangedHandler handler) { m_onChanged = std::move(handler); }
    // Without statements (null) each save builds its own command.
    void setStatements(Statements* statements) { m_statements = statements; }

    // Inserts the row (isNew, reading its ID back) or rewrites the row that has the same
    // orderIDUnique. False when the database reports an error or a failure is trapped.
    bool Save(bool isNew);
    // Sets ID to the row id and raises OrderChanged (1, the order, orderState, oldValue).
    void RaiseOrderChanged(std::int32_t oldValue, std::int32_t rowID);

    std::int32_t ID() const { return m_id; }
    void setID(std::int32_t value) { m_id = value; }
    Money orderID() const { return m_orderID; }
    void setorderID(Money value) { m_orderID = value; }
    QString orderIDUnique() const { return m_orderIDUnique; }
    void setorderIDUnique(const QString& value) { m_orderIDUnique = value; }
    std::int32_t stationID() const { return m_stationID; }
    void setstationID(std::int32_t value) { m_stationID = value; }
    std::int32_t solarSystemID() const { return m_solarSystemID; }
    std::int32_t regionID() const { return m_regionID; }
    std::int32_t characterID() const { return m_characterID; }
    void setcharacterID(std::int32_t value) { m_characterID = value; }
    QString characterName() const { return m_characterName; }
    void setcharacterName(const QString& value) { m_characterName = value; }
    std::int32_t volEntered() const { return m_volEntered; }
    void setvolEntered(std::int32_t value) { m_volEntered = value; }
    std::int32_t volRemaining() const { return m_volRemaining; }
    void setvolRemaining(std::int32_t value) { m_volRemaining = value; }
    std::int32_t minVolume() const { return m_minVolume; }
    void setminVolume(std::int32_t value) { m_minVolume = value; }
    std::int32_t orderState() const { return m_orderState; }
    void setorderState(std::int32_t value) { m_orderState = value; }
    std::int32_t typeID() const { return m_item.typeID(); }
    // Also loads the item type; a type missing from "invTypes" gives group and market group -1.
    void settypeID(std::int32_t value);
    // The item type as settypeID loads it, loaded once by a caller for many orders.
    void setEVEItem(const cEVEItem& item) { m_item = item; }
    std::int32_t range() const { return m_range; }
    void setrange(std::int32_t value) { m_range = value; }
    std::int32_t groupID() const { return m_item.groupID(); }
    std::int32_t marketGroupID() const { return m_item.marketGroupID(); }
    std::int32_t WalletID() const { return m_walletID; }
    void setWalletID(std::int32_t value) { m_walletID = value; }
    std::int32_t duration() const { return m_duration; }
    void setduration(std::int32_t value) { m_duration = value; }
    Money escrow() const { return m_escrow; }
    void setescrow(Money value) { m_escrow = value; }
    Money price() const { return m_price; }
    void setprice(Money value) { m_price = value; }
    std::uint8_t bid() const { return m_bid; }
    void setbid(std::uint8_t value) { m_bid = value; }
    QString issuedStr() const { return m_issuedStr; }
    void setissuedStr(const QString& value) { m_issuedStr = value; }
    QDateTime issuedDateTime() const { return m_issuedDateTime; }
    void setissuedDateTime(const QDateTime& value) { m_issuedDateTime = value; }
    QDateTime DateValidThru() const { return m_dateValidThru; }
    void setDateValidThru(const QDateTime& value) { m_dateValidThru = value; }
    std::int32_t EVEUserID() const { return m_eveUserID; }
    void setEVEUserID(std::int32_t value) { m_eveUserID = value; }
    std::int32_t CharOrCorp() const { return m_charOrCorp; }
    void setCharOrCorp(std::int32_t value) { m_charOrCorp = value; }
    QString HexID() const { return m_hexID; }
    void setHexID(const QString& value) { m_hexID = value; }
    const cEVEItem& EVEItem() const { return m_item; }

private:
    bool savePrepared(bool isNew);

    Statements* m_statements = nullptr;
    std::int32_t m_id = 0;
    Money m_orderID;
    QString m_orderIDUnique;
    std::int32_t m_stationID = 0;
    std::int32_t m_solarSystemID = 0;
    std::int32_t m_regionID = 0;
    std::int32_t m_characterID = 0;
    QString m_characterName;
    std::int32_t m_volEntered = 0;
    std::int32_t m_volRemaining = 0;
    std::int32_t m_minVolume = 0;
    std::int32_t m_orderState = 0;
    std::int32_t m_range = 0;
    std::int32_t m_walletID = 0;
    std::int32_t m_duration = 0;
    Money m_escrow;
    Money m_price;
    std::uint8_t m_bid = 0;
    QString m_issuedStr;
    QDateTime m_issuedDateTime;
    QDateTime m_dateValidThru;
    std::int32_t m_eveUserID = 0;
    std::int32_t m_charOrCorp = 0;
    QString m_hexID;
    cEVEItem m_item;
    OrderChangedHandler m_onChanged;
};
