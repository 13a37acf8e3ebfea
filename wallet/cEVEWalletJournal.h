#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>

#include "app/Money.h"

// One entry of the wallet journal: a row of "twnav_tWalletJournal". An entry is recognised by
// `refIDUnique` (its time and refID) together with its side, wallet and owner.
class cEVEWalletJournal {
public:
    // `WJOnMarketTransaction`: a market transaction was stored; the entry one refID later in the
    // same second (`sRefIDUniqueNext`) is its tax, to be written into transaction `curTransID`.
    using MarketTransactionHandler =
        std::function<void(Money curRefIDNext, const QString& sRefIDUniqueNext, Money curTransID)>;

    static constexpr std::int32_t kMarketTransaction = 2;  // refTypeID

    static QString TypeName() { return QStringLiteral("cEVEWalletJournal"); }
    static QString TableName() { return QStringLiteral("twnav_tWalletJournal"); }
    // The statements of a new row, its identity and (transactions) its tax; the page import
    // runs the same texts.
    static const QString& InsertStatement();
    static const QString& IdentityStatement();

    void setMarketTransactionHandler(MarketTransactionHandler handler) {
        m_onMarketTransaction = std::move(handler);
    }

    // With isNew true inserts the row and reads its ID back; a stored market transaction then
    // raises `WJOnMarketTransaction`. Updating a stored row (isNew false) is the desktop
    // product's business: it returns false.
    bool Save(bool isNew);
    // Loads the first row with this refIDUnique (empty: the entry's own); false when there is
    // none or the database fails.
    bool LoadByRefIDUnique(const QString& refIDUnique = QString());

    // The tax of a sale stored after its journal entries: the amount, made positive, of the
    // entry one refID after a stored market transaction of `transactionID` and in the same
    // second, whatever owner or wallet stored them. False when no such pair is stored. Raises
    // RunTimeError when the database cannot answer: "not stored" must not be guessed.
    static bool StoredSalesTax(Money transactionID, Money& salesTax);

    // "yyyymmddhhnnss" of the time followed by the refID: 201105011234563960734566.
    static QString MakeRefIDUnique(const QDateTime& journalDateTime, Money refID);

    // "WALJ" + ID.
    QString Key() const { return QStringLiteral("WALJ") + QString::number(m_id); }

    std::int32_t ID() const { return m_id; }
    void setID(std::int32_t value) { m_id = value; }
    QString journalDateTimeStr() const { return m_dateTimeStr; }
    void setjournalDateTimeStr(const QString& value) { m_dateTimeStr = value; }
    QDateTime journalDateTime() const { return m_dateTime; }
    void setjournalDateTime(const QDateTime& value) { m_dateTime = value; }
    Money refID() const { return m_refID; }
    void setrefID(Money value) { m_refID = value; }
    QString refIDUnique() const { return m_refIDUnique; }
    void setrefIDUnique(const QString& value) { m_refIDUnique = value; }
    std::int32_t refTypeID() const { return m_refTypeID; }
    void setrefTypeID(std::int32_t value) { m_refTypeID = value; }
    QString ownerName1() const { return m_ownerName1; }
    void setownerName1(const QString& value) { m_ownerName1 = value; }
    std::int32_t ownerID1() const { return m_ownerID1; }
    void setownerID1(std::int32_t value) { m_ownerID1 = value; }
    QString ownerName2() const { return m_ownerName2; }
    void setownerName2(const QString& value) { m_ownerName2 = value; }
    std::int32_t ownerID2() const { return m_ownerID2; }
    void setownerID2(std::int32_t value) { m_ownerID2 = value; }
    QString argName1() const { return m_argName1; }
    void setargName1(const QString& value) { m_argName1 = value; }
    std::int32_t argID1() const { return m_argID1; }
    void setargID1(std::int32_t value) { m_argID1 = value; }
    Money amount() const { return m_amount; }
    void setamount(Money value) { m_amount = value; }
    Money balance() const { return m_balance; }
    void setbalance(Money value) { m_balance = value; }
    QString reason() const { return m_reason; }
    void setreason(const QString& value) { m_reason = value; }
    QDateTime DateImported() const { return m_dateImported; }
    void setDateImported(const QDateTime& value) { m_dateImported = value; }
    std::int32_t EVEUserID() const { return m_eveUserID; }
    void setEVEUserID(std::int32_t value) { m_eveUserID = value; }
    std::int32_t CharOrCorp() const { return m_charOrCorp; }
    void setCharOrCorp(std::int32_t value) { m_charOrCorp = value; }
    std::int32_t characterID() const { return m_characterID; }
    void setcharacterID(std::int32_t value) { m_characterID = value; }
    QString characterName() const { return m_characterName; }
    void setcharacterName(const QString& value) { m_characterName = value; }
    std::int32_t WalletID() const { return m_walletID; }
    void setWalletID(std::int32_t value) { m_walletID = value; }
    std::int32_t corpID() const { return m_corpID; }
    void setcorpID(std::int32_t value) { m_corpID = value; }
    QString corpName() const { return m_corpName; }
    void setcorpName(const QString& value) { m_corpName = value; }
    QString HexID() const { return m_hexID; }
    void setHexID(const QString& value) { m_hexID = value; }

private:
    bool insert(const QString& source);

    std::int32_t m_id = 0;
    QString m_dateTimeStr;
    QDateTime m_dateTime;
    Money m_refID;
    QString m_refIDUnique;
    std::int32_t m_refTypeID = 0;
    QString m_ownerName1;
    std::int32_t m_ownerID1 = 0;
    QString m_ownerName2;
    std::int32_t m_ownerID2 = 0;
    QString m_argName1;
    std::int32_t m_argID1 = 0;
    Money m_amount;
    Money m_balance;
    QString m_reason;
    QDateTime m_dateImported;
    std::int32_t m_eveUserID = 0;
    std::int32_t m_charOrCorp = 0;
    std::int32_t m_characterID = 0;
    QString m_characterName;
    std::int32_t m_walletID = 0;
    std::int32_t m_corpID = 0;
    QString m_corpName;
    QString m_hexID;
    MarketTransactionHandler m_onMarketTransaction;
};
