#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

#include "app/Money.h"

// One market purchase or sale: a row of "twnav_tWalletTransactions". New rows are completed with
// the item's group and market group and the station's solar system and region before they are
// stored. The sales tax of a sale comes from whichever side is stored second: a sale stored after
// its journal entries takes it on insert, otherwise the journal writes it when it finds the tax
// entry.
class cEVEWalletTransaction {
public:
    enum : std::uint8_t { Sell = 1, Buy = 2 };              // TransactionType
    enum : std::uint8_t { Personal = 1, Corporation = 2 };  // TransactionFor

    static QString TypeName() { return QStringLiteral("cEVEWalletTransaction"); }
    static QString TableName() { return QStringLiteral("twnav_tWalletTransactions"); }
    // The statements of a new row, its identity and (transactions) its tax; the page import
    // runs the same texts.
    static const QString& InsertStatement();
    static const QString& IdentityStatement();
    static const QString& SetSalesTaxStatement();

    // With isNew true completes the static-data columns, inserts the row and reads its ID back.
    // Updating a stored row (isNew false) is the desktop product's business: it returns false.
    bool Save(bool isNew);
    // Loads the first row of the transaction id (-1: the own TransactionID); false when there is
    // none or the database fails.
    bool LoadByTransactionID(Money transactionID = Money::fromWhole(-1));
    // Stores the tax on the sale side of the transaction, under every owner that stored it.
    // Nothing changes when the id is not stored (true) or only as a purchase (true).
    bool SetSalesTax(Money transactionID, Money salesTax);

    // "WALT" + ID.
    QString Key() const { return QStringLiteral("WALT") + QString::number(m_id); }

    std::int32_t ID() const { return m_id; }
    void setID(std::int32_t value) { m_id = value; }
    QString TransactionDateTimeStr() const { return m_dateTimeStr; }
    void setTransactionDateTimeStr(const QString& value) { m_dateTimeStr = value; }
    QDateTime TransactionDateTime() const { return m_dateTime; }
    void setTransactionDateTime(const QDateTime& value) { m_dateTime = value; }
    Money TransactionID() const { return m_transactionID; }
    void setTransactionID(Money value) { m_transactionID = value; }
    std::int32_t Quantity() const { return m_quantity; }
    void setQuantity(std::int32_t value) { m_quantity = value; }
    std::int32_t TypeID() const { return m_typeID; }
    void setTypeID(std::int32_t value) { m_typeID = value; }
    std::int32_t groupID() const { return m_groupID; }
    void setgroupID(std::int32_t value) { m_groupID = value; }
    std::int32_t marketGroupID() const { return m_marketGroupID; }
    void setmarketGroupID(std::int32_t value) { m_marketGroupID = value; }
    // Signed: the price of a sale, its negative for a purchase. Stored as its absolute value.
    Money Price() const;
    void setPrice(Money value);
    std::int32_t ClientID() const { return m_clientID; }
    void setClientID(std::int32_t value) { m_clientID = value; }
    QString ClientName() const { return m_clientName; }
    void setClientName(const QString& value) { m_clientName = value; }
    std::int32_t CharacterID() const { return m_characterID; }
    void setCharacterID(std::int32_t value) { m_characterID = value; }
    QString CharacterName() const { return m_characterName; }
    void setCharacterName(const QString& value) { m_characterName = value; }
    std::int32_t StationID() const { return m_stationID; }
    void setStationID(std::int32_t value) { m_stationID = value; }
    std::int32_t solarSystemID() const { return m_solarSystemID; }
    void setsolarSystemID(std::int32_t value) { m_solarSystemID = value; }
    std::int32_t regionID() const { return m_regionID; }
    void setregionID(std::int32_t value) { m_regionID = value; }
    std::uint8_t TransactionType() const { return m_transactionType; }
    void setTransactionType(std::uint8_t value) { m_transactionType = value; }
    std::uint8_t TransactionFor() const { return m_transactionFor; }
    void setTransactionFor(std::uint8_t value) { m_transactionFor = value; }
    QDateTime DateImported() const { return m_dateImported; }
    void setDateImported(const QDateTime& value) { m_dateImported = value; }
    std::int32_t EVEUserID() const { return m_eveUserID; }
    void setEVEUserID(std::int32_t value) { m_eveUserID = value; }
    std::int32_t WalletID() const { return m_walletID; }
    void setWalletID(std::int32_t value) { m_walletID = value; }
    std::int32_t CharOrCorp() const { return m_charOrCorp; }
    void setCharOrCorp(std::int32_t value) { m_charOrCorp = value; }
    std::int32_t corpID() const { return m_corpID; }
    void setcorpID(std::int32_t value) { m_corpID = value; }
    QString corpName() const { return m_corpName; }
    void setcorpName(const QString& value) { m_corpName = value; }
    QString HexID() const { return m_hexID; }
    void setHexID(const QString& value) { m_hexID = value; }
    Money SalesTax() const { return m_salesTax; }
    void setSalesTax(Money value) { m_salesTax = value; }
    std::int32_t WTIgnore() const { return m_wtIgnore; }
    void setWTIgnore(std::int32_t value) { m_wtIgnore = value; }

private:
    enum class LoadResult { Found, Missing, Failed };
    bool insert(const QString& source);
    // Reads the first row of the transaction id; raises on a run-time failure.
    LoadResult load(const QString& source, Money transactionID);

    std::int32_t m_id = 0;
    QString m_dateTimeStr;
    QDateTime m_dateTime;
    Money m_transactionID;
    std::int32_t m_quantity = 0;
    std::int32_t m_typeID = 0;
    std::int32_t m_groupID = 0;
    std::int32_t m_marketGroupID = 0;
    Money m_price;  // absolute value
    std::int32_t m_clientID = 0;
    QString m_clientName;
    std::int32_t m_characterID = 0;
    QString m_characterName;
    std::int32_t m_stationID = 0;
    std::int32_t m_solarSystemID = 0;
    std::int32_t m_regionID = 0;
    std::uint8_t m_transactionType = Sell;
    std::uint8_t m_transactionFor = Personal;
    QDateTime m_dateImported;
    std::int32_t m_eveUserID = 0;
    std::int32_t m_walletID = 0;
    std::int32_t m_charOrCorp = 0;
    std::int32_t m_corpID = 0;
    QString m_corpName;
    QString m_hexID;
    Money m_salesTax;
    std::int32_t m_wtIgnore = 0;
};
