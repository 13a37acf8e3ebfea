/*
 * Stores and reads single rows of twnav_tWalletTransactions through the connection that modDBLog
 * hands out. Save with isNew inserts a row: it first fills in the solar system, region, group and
 * market group from the station and type IDs and, for a sale, any tax the journal already holds,
 * then reads the new row's ID back through the identity statement. load reads the first row of a
 * transaction id into the fields, and LoadByTransactionID and SetSalesTax build on it. Each public
 * method turns a raised exception into a logged false.
 */
#include "wallet/cEVEWalletTransaction.h"

#include "accounts/modDBLog.h"
#include "app/Clock.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "refdata/cEVEItemUtil.h"
#include "refdata/cEVEStationUtil.h"
#include "wallet/cEVEWalletJournal.h"
#include "wallet/modWallet.h"

namespace {

// Money() is zero, so a negative value is negated and any other value is returned unchanged: -150
// gives 150, and 150 stays 150.
Money absolute(Money value) {
    return value < Money() ? -value : value;
}

}  // namespace

// Built once, on the first call, and shared by every caller. Its 25 placeholders follow the listed
// columns, and insert adds its values in that same order.
const QString& cEVEWalletTransaction::InsertStatement() {
    static const QString text = QStringLiteral(
        "INSERT INTO twnav_tWalletTransactions (TransactionDateTimeStr, TransactionDateTime, "
        "TransactionID, Quantity, TypeID, groupID, marketGroupID, Price, ClientID, ClientName, "
        "CharacterID, CharacterName, StationID, solarSystemID, regionID, TransactionType, "
        "TransactionFor, DateImported, EVEUserID, WalletID, CharOrCorp, corpID, corpName, "
        "HexID, SalesTax) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?);");
    return text;
}

const QString& cEVEWalletTransaction::IdentityStatement() {
    // Run right after a successful insert on the same connection, so that LastIdentity can read
    // back the ID the new row received.
    static const QString text =
        QStringLiteral("SELECT @@IDENTITY AS ID FROM twnav_tWalletTransactions;");
    return text;
}

const QString& cEVEWalletTransaction::SetSalesTaxStatement() {
    // The only filters are the transaction id and the Sell type, so every stored copy of the sale
    // gets the tax, whichever owner stored it.
    static const QString text = QStringLiteral(
        "UPDATE twnav_tWalletTransactions SET SalesTax = ? WHERE (transactionID = ?) AND "
        "(transactionType = ?);");
    return text;
}

// m_price holds the absolute value, and the sign comes from the type: a price of 100 is returned
// as -100 for a Buy and as 100 for a Sell.
Money cEVEWalletTransaction::Price() const {
    return m_transactionType == Buy ? -m_price : m_price;
}

// The sign of the argument is dropped, so -100 and 100 both store 100. Price() derives the sign
// from m_transactionType instead.
void cEVEWalletTransaction::setPrice(Money value) {
    m_price = absolute(value);
}

bool cEVEWalletTransaction::Save(bool isNew) {
    const QString source = QStringLiteral("cEVEWalletTransaction:Save->");
    modWallet::Trace(source, isNew);
    // Returns before any database work, so an object that is not new is never written.
    if (!isNew) {
        return false;
    }
    return insert(source);
}

bool cEVEWalletTransaction::insert(const QString& source) {
    // Holds the text of the statement being run, so that the catch block can log it. It stays
    // empty when a reference-data lookup raises before the insert starts.
    QString statement;
    try {
        // The four lookups run before anything is bound, so a lookup that raises inserts nothing.
        m_solarSystemID = cEVEStationUtil::GetSolarSystemIDForStationID(m_stationID);
        m_regionID = cEVEStationUtil::GetRegionIDForStationID(m_stationID);
        m_groupID = cEVEItemUtil::GetGroupIDByItemID(m_typeID);
        m_marketGroupID = cEVEItemUtil::GetMarketGroupIDByItemID(m_typeID);
        // A sale stored after its journal entries takes its tax from them; stored before them,
        // it gets the tax when the journal stores its market transaction.
        Money storedTax;
        // Only a sale takes a tax. When StoredSalesTax finds no journal entry, m_salesTax keeps
        // whatever value was set before.
        if (m_transactionType == Sell &&
            cEVEWalletJournal::StoredSalesTax(m_transactionID, storedTax)) {
            m_salesTax = storedTax;
        }

        cDBConnection& db = modDBLog::Connection();
        statement = InsertStatement();
        cDBCommand command(&db, InsertStatement());
        command.AddText(QStringLiteral("TransactionDateTimeStr"), m_dateTimeStr);
        command.AddDate(QStringLiteral("TransactionDateTime"), m_dateTime);
        command.AddDecimal(QStringLiteral("TransactionID"), m_transactionID);
        command.AddInteger(QStringLiteral("Quantity"), m_quantity);
        command.AddInteger(QStringLiteral("TypeID"), m_typeID);
        command.AddInteger(QStringLiteral("groupID"), m_groupID);
        command.AddInteger(QStringLiteral("marketGroupID"), m_marketGroupID);
        command.AddCurrency(QStringLiteral("Price"), m_price);
        command.AddInteger(QStringLiteral("ClientID"), m_clientID);
        command.AddText(QStringLiteral("ClientName"), m_clientName);
        command.AddInteger(QStringLiteral("CharacterID"), m_characterID);
        command.AddText(QStringLiteral("CharacterName"), m_characterName);
        command.AddInteger(QStringLiteral("StationID"), m_stationID);
        command.AddInteger(QStringLiteral("solarSystemID"), m_solarSystemID);
        command.AddInteger(QStringLiteral("regionID"), m_regionID);
        command.AddByte(QStringLiteral("TransactionType"), m_transactionType);
        command.AddByte(QStringLiteral("TransactionFor"), m_transactionFor);
        // The import time is taken at the moment of the insert and kept in the object as well as
        // in the row.
        m_dateImported = Now();
        command.AddDate(QStringLiteral("DateImported"), m_dateImported);
        command.AddInteger(QStringLiteral("EVEUserID"), m_eveUserID);
        command.AddInteger(QStringLiteral("WalletID"), m_walletID);
        command.AddInteger(QStringLiteral("CharOrCorp"), m_charOrCorp);
        command.AddInteger(QStringLiteral("corpID"), m_corpID);
        command.AddText(QStringLiteral("corpName"), m_corpName);
        command.AddText(QStringLiteral("HexID"), m_hexID);
        command.AddCurrency(QStringLiteral("SalesTax"), m_salesTax);
        // The ID is read back only when the insert ran. After a failed insert, m_id keeps its
        // earlier value.
        if (command.Execute()) {
            statement = IdentityStatement();
            m_id = modDBLog::LastIdentity(db, IdentityStatement(),
                                          modWallet::TraceOn() ? AppLog : nullptr);
        }
        // FlushErrors returns true when the connection had errors, so the result is true only when
        // none were pending.
        return !modDBLog::FlushErrors(db, AppLog, source, false);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        modWallet::WriteLog(cAppLog::ApplicationError, statement);
        return false;
    }
}

// The query text is built by concatenation, with IdText formatting the id. Only the first row it
// returns is read, even if several owners stored the same transaction.
cEVEWalletTransaction::LoadResult cEVEWalletTransaction::load(const QString& source,
                                                              Money transactionID) {
    cDBConnection& db = modDBLog::Connection();
    cDBRecordset rs = db.OpenRecordset(QStringLiteral("SELECT * FROM ") + TableName() +
                                       QStringLiteral(" WHERE transactionID = ") +
                                       modWallet::IdText(transactionID) + QStringLiteral(";"));
    // When there is no row, the connection's errors decide the result: any pending error makes it
    // Failed rather than Missing, so a failed query is never taken for an absent row.
    if (rs.AtEnd()) {
        return modDBLog::FlushErrors(db, AppLog, source) ? LoadResult::Failed : LoadResult::Missing;
    }
    m_id = rs.GetInt32(QStringLiteral("ID"));
    m_dateTimeStr = rs.GetText(QStringLiteral("TransactionDateTimeStr"), QString());
    m_dateTime = modWallet::StoredDateTime(rs, QStringLiteral("TransactionDateTime"));
    m_transactionID = rs.GetMoney(QStringLiteral("TransactionID"));
    m_quantity = rs.GetInt32(QStringLiteral("Quantity"));
    m_typeID = rs.GetInt32(QStringLiteral("TypeID"));
    m_groupID = rs.GetInt32(QStringLiteral("groupID"));
    m_marketGroupID = rs.GetInt32(QStringLiteral("marketGroupID"));
    // The price is normalised to its absolute value here too, so Price() can rely on m_price never
    // being negative.
    m_price = absolute(rs.GetMoney(QStringLiteral("Price")));
    m_clientID = rs.GetInt32(QStringLiteral("ClientID"));
    m_clientName = rs.GetText(QStringLiteral("ClientName"), QString());
    m_characterID = rs.GetInt32(QStringLiteral("CharacterID"));
    m_characterName = rs.GetText(QStringLiteral("CharacterName"), QString());
    m_stationID = rs.GetInt32(QStringLiteral("StationID"));
    m_solarSystemID = rs.GetInt32(QStringLiteral("solarSystemID"));
    m_regionID = rs.GetInt32(QStringLiteral("regionID"));
    m_transactionType = static_cast<std::uint8_t>(rs.GetInt32(QStringLiteral("TransactionType")));
    m_transactionFor = static_cast<std::uint8_t>(rs.GetInt32(QStringLiteral("TransactionFor")));
    m_dateImported = modWallet::StoredDateTime(rs, QStringLiteral("DateImported"));
    m_eveUserID = rs.GetInt32(QStringLiteral("EVEUserID"));
    m_walletID = rs.GetInt32(QStringLiteral("WalletID"));
    m_charOrCorp = rs.GetInt32(QStringLiteral("CharOrCorp"));
    m_corpID = rs.GetInt32(QStringLiteral("corpID"));
    m_corpName = rs.GetText(QStringLiteral("corpName"), QString());
    m_hexID = rs.GetText(QStringLiteral("HexID"), QString());
    m_salesTax = rs.GetMoney(QStringLiteral("SalesTax"));
    m_wtIgnore = rs.GetInt32(QStringLiteral("WTIgnore"));
    rs.Close();
    // The fields are already overwritten at this point, even when a late error turns the result
    // into Failed.
    return modDBLog::FlushErrors(db, AppLog, source) ? LoadResult::Failed : LoadResult::Found;
}

bool cEVEWalletTransaction::LoadByTransactionID(Money transactionID) {
    const QString source = QStringLiteral("cEVEWalletTransaction:LoadByTransactionID->");
    modWallet::Trace(source, transactionID);
    try {
        // -1 is the default argument and means "use this object's own TransactionID".
        if (transactionID == Money::fromWhole(-1)) {
            transactionID = m_transactionID;
        }
        return load(source, transactionID) == LoadResult::Found;
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

bool cEVEWalletTransaction::SetSalesTax(Money transactionID, Money salesTax) {
    const QString source = QStringLiteral("cEVEWalletTransaction:SetSalesTax->");
    modWallet::Trace(source, transactionID, salesTax);
    try {
        // load only tests whether the id is stored, under any type, but it also overwrites this
        // object's fields with the row it finds. When the row is missing the method returns true,
        // and when the database fails it returns false.
        const LoadResult found = load(source, transactionID);
        if (found != LoadResult::Found) {
            return found == LoadResult::Missing;
        }
        cDBConnection& db = modDBLog::Connection();
        cDBCommand command(&db, SetSalesTaxStatement());
        command.AddCurrency(QStringLiteral("SalesTax"), salesTax);
        command.AddDecimal(QStringLiteral("TransactionID"), transactionID);
        command.AddByte(QStringLiteral("TransactionType"), Sell);
        // A stored purchase with no sale makes the update match no row, and the method still
        // returns true. The statement is logged only when it ran and tracing is on.
        if (command.Execute() && modWallet::TraceOn()) {
            modWallet::WriteLog(cAppLog::DBUpdateRecord, SetSalesTaxStatement());
        }
        return !modDBLog::FlushErrors(db, AppLog, source, false);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}
