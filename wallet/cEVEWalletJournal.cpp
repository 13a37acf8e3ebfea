/*
 * Stores and loads single rows of the wallet journal through the logging connection, with every
 * value bound as a parameter. Save inserts new rows only and reads the generated ID back. After a
 * stored market transaction it calls the registered handler with the key of the entry one refID
 * later. StoredSalesTax finds a sale's tax in two passes, with one statement open at a time.
 * Database failures in StoredSalesTax are raised; insert and LoadByRefIDUnique log any
 * std::exception and return false instead.
 */
#include "wallet/cEVEWalletJournal.h"

#include <QStringList>

#include "accounts/modDBLog.h"
#include "app/Clock.h"
#include "app/NumberReader.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/db/cDBTransaction.h"
#include "wallet/modWallet.h"

namespace {

const QString kSelectByRefIDUnique =
    QStringLiteral("SELECT * FROM twnav_tWalletJournal WHERE refIDUnique = ?;");
// The market entries of one transaction are its refTypeID 2 rows whose argName1 holds the
// transaction ID as text. Their refID and time give the key of the tax entry.
const QString kSelectMarketEntries = QStringLiteral(
    "SELECT refID, journalDateTime FROM twnav_tWalletJournal WHERE (argName1 = ?) AND "
    "(refTypeID = 2);");
const QString kSelectAmount =
    QStringLiteral("SELECT amount FROM twnav_tWalletJournal WHERE refIDUnique = ?;");

}  // namespace

const QString& cEVEWalletJournal::InsertStatement() {
    static const QString text = QStringLiteral(
        "INSERT INTO twnav_tWalletJournal (journalDateTimeStr, journalDateTime, refID, "
        "refIDUnique, refTypeID, ownerName1, ownerID1, ownerName2, ownerID2, argName1, argID1, "
        "amount, balance, reason, DateImported, EVEUserID, CharOrCorp, characterID, "
        "characterName, WalletID, corpID, corpName, HexID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
    return text;
}

const QString& cEVEWalletJournal::IdentityStatement() {
    static const QString text =
        QStringLiteral("SELECT @@IDENTITY AS ID FROM twnav_tWalletJournal;");
    return text;
}

// The key is the compact time followed by the refID. The tax lookups build it with refID + 1 and
// the same time, so a refID of 100 at some second points to refID 101 at that same second.
QString cEVEWalletJournal::MakeRefIDUnique(const QDateTime& journalDateTime, Money refID) {
    return modWallet::CompactDateTime(journalDateTime) + modWallet::IdText(refID);
}

bool cEVEWalletJournal::StoredSalesTax(Money transactionID, Money& salesTax) {
    modWallet::Trace(QStringLiteral("cEVEWalletJournal:StoredSalesTax->"), transactionID);
    cDBConnection& db = modDBLog::Connection();
    // The tax entries' keys, read first so that no two statements are open at once.
    QStringList taxKeys;
    {
        cDBCommand command(&db, kSelectMarketEntries);
        command.AddText(QStringLiteral("argName1"), modWallet::IdText(transactionID));
        cDBRecordset rs = command.Open();
        for (; !rs.AtEnd(); rs.MoveNext()) {
            // Each market entry adds one candidate key. If several market entries are stored, the
            // candidates are tried in the order the recordset returned them.
            const Money next = rs.GetMoney(QStringLiteral("refID")) + Money::fromWhole(1);
            taxKeys << MakeRefIDUnique(
                modWallet::StoredDateTime(rs, QStringLiteral("journalDateTime")), next);
        }
        rs.Close();
        RaiseFirstError(db);
    }
    for (const QString& key : taxKeys) {
        cDBCommand command(&db, kSelectAmount);
        command.AddText(QStringLiteral("refIDUnique"), key);
        cDBRecordset rs = command.Open();
        // The first candidate that has a stored row decides, even when later candidates also have
        // one.
        const bool found = !rs.AtEnd();
        const Money amount = found ? rs.GetMoney(QStringLiteral("amount")) : Money();
        rs.Close();
        RaiseFirstError(db);
        if (found) {
            // A negative amount is made positive, so -12.50 gives 12.50.
            salesTax = amount < Money() ? -amount : amount;
            return true;
        }
    }
    // False is returned only when no candidate key has a row; a database error is raised before
    // this point by RaiseFirstError.
    return false;
}

bool cEVEWalletJournal::Save(bool isNew) {
    const QString source = QStringLiteral("cEVEWalletJournal:Save->");
    modWallet::Trace(source, isNew);
    // Existing rows are never updated here; false signals that nothing was written.
    if (!isNew) {
        return false;
    }
    return insert(source);
}

bool cEVEWalletJournal::insert(const QString& source) {
    QString statement;
    try {
        cDBConnection& db = modDBLog::Connection();
        // statement records which text was last run, so the catch below can log the statement that
        // failed.
        statement = InsertStatement();
        cDBCommand command(&db, InsertStatement());
        command.AddText(QStringLiteral("journalDateTimeStr"), m_dateTimeStr);
        command.AddDate(QStringLiteral("journalDateTime"), m_dateTime);
        command.AddDecimal(QStringLiteral("refID"), m_refID);
        command.AddText(QStringLiteral("refIDUnique"), m_refIDUnique);
        command.AddInteger(QStringLiteral("refTypeID"), m_refTypeID);
        command.AddText(QStringLiteral("ownerName1"), m_ownerName1);
        command.AddInteger(QStringLiteral("ownerID1"), m_ownerID1);
        command.AddText(QStringLiteral("ownerName2"), m_ownerName2);
        command.AddInteger(QStringLiteral("ownerID2"), m_ownerID2);
        command.AddText(QStringLiteral("argName1"), m_argName1);
        command.AddInteger(QStringLiteral("argID1"), m_argID1);
        command.AddCurrency(QStringLiteral("amount"), m_amount);
        command.AddCurrency(QStringLiteral("balance"), m_balance);
        command.AddText(QStringLiteral("reason"), m_reason);
        // The import time is taken at insert and kept on the object, so DateImported reads the
        // stored value afterwards.
        m_dateImported = Now();
        command.AddDate(QStringLiteral("DateImported"), m_dateImported);
        command.AddInteger(QStringLiteral("EVEUserID"), m_eveUserID);
        command.AddInteger(QStringLiteral("CharOrCorp"), m_charOrCorp);
        command.AddInteger(QStringLiteral("characterID"), m_characterID);
        command.AddText(QStringLiteral("characterName"), m_characterName);
        command.AddInteger(QStringLiteral("WalletID"), m_walletID);
        command.AddInteger(QStringLiteral("corpID"), m_corpID);
        command.AddText(QStringLiteral("corpName"), m_corpName);
        command.AddText(QStringLiteral("HexID"), m_hexID);
        // The identity is only read after a successful execute; if the execute fails, m_id keeps
        // its previous value.
        if (command.Execute()) {
            statement = IdentityStatement();
            m_id = modDBLog::LastIdentity(db, IdentityStatement(),
                                          modWallet::TraceOn() ? AppLog : nullptr);
        }
        // When errors are reported, false is returned and the market transaction handler is not
        // called.
        if (modDBLog::FlushErrors(db, AppLog, source, false)) {
            return false;
        }
        // Only a stored entry links its tax; the link reports its own failures.
        if (m_refTypeID == kMarketTransaction && m_onMarketTransaction) {
            // The handler gets refID + 1, the key of that refID in the same second, and the
            // transaction ID read from argName1. If ReadCurrency fails here, the catch below logs
            // it and returns false, although the row is already inserted.
            const Money next = m_refID + Money::fromWhole(1);
            m_onMarketTransaction(next, MakeRefIDUnique(m_dateTime, next),
                                  ReadCurrency(m_argName1));
        }
        return true;
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        modWallet::WriteLog(cAppLog::ApplicationError, statement);
        return false;
    }
}

bool cEVEWalletJournal::LoadByRefIDUnique(const QString& refIDUnique) {
    const QString source = QStringLiteral("cEVEWalletJournal:LoadByRefIDUnique->");
    modWallet::Trace(source, refIDUnique);
    try {
        // With an empty argument, the refIDUnique already on the object is used.
        if (!refIDUnique.isEmpty()) {
            m_refIDUnique = refIDUnique;
        }
        cDBConnection& db = modDBLog::Connection();
        // The text is bound as a parameter, never placed into the statement.
        cDBCommand command(&db, kSelectByRefIDUnique);
        command.AddText(QStringLiteral("refIDUnique"), m_refIDUnique);
        cDBRecordset rs = command.Open();
        // When no row matches, any errors are flushed and false is returned without changing the
        // other fields.
        if (rs.AtEnd()) {
            modDBLog::FlushErrors(db, AppLog, source);
            return false;
        }
        // Only the first matching row is read; every field is replaced by its stored value.
        m_id = rs.GetInt32(QStringLiteral("ID"));
        m_dateTimeStr = rs.GetText(QStringLiteral("journalDateTimeStr"), QString());
        m_dateTime = modWallet::StoredDateTime(rs, QStringLiteral("journalDateTime"));
        m_refID = rs.GetMoney(QStringLiteral("refID"));
        m_refIDUnique = rs.GetText(QStringLiteral("refIDUnique"), QString());
        m_refTypeID = rs.GetInt32(QStringLiteral("refTypeID"));
        m_ownerName1 = rs.GetText(QStringLiteral("ownerName1"), QString());
        m_ownerID1 = rs.GetInt32(QStringLiteral("ownerID1"));
        m_ownerName2 = rs.GetText(QStringLiteral("ownerName2"), QString());
        m_ownerID2 = rs.GetInt32(QStringLiteral("ownerID2"));
        m_argName1 = rs.GetText(QStringLiteral("argName1"), QString());
        m_argID1 = rs.GetInt32(QStringLiteral("argID1"));
        m_amount = rs.GetMoney(QStringLiteral("amount"));
        m_balance = rs.GetMoney(QStringLiteral("balance"));
        m_reason = rs.GetText(QStringLiteral("reason"), QString());
        m_dateImported = modWallet::StoredDateTime(rs, QStringLiteral("DateImported"));
        m_eveUserID = rs.GetInt32(QStringLiteral("EVEUserID"));
        m_charOrCorp = rs.GetInt32(QStringLiteral("CharOrCorp"));
        m_characterID = rs.GetInt32(QStringLiteral("characterID"));
        m_characterName = rs.GetText(QStringLiteral("characterName"), QString());
        m_walletID = rs.GetInt32(QStringLiteral("WalletID"));
        m_corpID = rs.GetInt32(QStringLiteral("corpID"));
        m_corpName = rs.GetText(QStringLiteral("corpName"), QString());
        m_hexID = rs.GetText(QStringLiteral("HexID"), QString());
        rs.Close();
        // True only when no database error is left after reading.
        return !modDBLog::FlushErrors(db, AppLog, source);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}
