/*
 * Stores one market order as a row of twnav_tMarketOrders, either inserting it or rewriting the
 * row with the same orderIDUnique. Save first fills the solar system and region from the station.
 * It then writes through the shared prepared statements when setStatements gave it some, and
 * otherwise through a command built for this one save. Both paths send the same 26 values in the
 * column order of the SQL text, and the update adds orderIDUnique once more as its key.
 * RaiseOrderChanged points the order at a stored row and then hands it to the handler set by
 * setOrderChangedHandler.
 */
#include "market/cEVEMarketOrder.h"

#include "accounts/modDBLog.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBPrepared.h"
#include "market/modMarket.h"
#include "refdata/cEVEStationUtil.h"

namespace {

// Columns and placeholders must stay in step with the binds in savePrepared (indexes 0 to 25) and
// with the parameters Save adds: 26 of each, in this order.
const QString kInsert = QStringLiteral(
    "INSERT INTO twnav_tMarketOrders (orderID, orderIDUnique, stationID, solarSystemID, "
    "regionID, characterID, characterName, volEntered, volRemaining, minVolume, orderState, "
    "typeID, range, groupID, marketGroupID, WalletID, duration, escrow, price, bid, issuedStr, "
    "issuedDateTime, DateValidThru, EVEUserID, CharOrCorp, HexID) VALUES (?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
// The same 26 columns in the same order, so index n binds the same field in both statements; the
// 27th placeholder, index 26, is the orderIDUnique of the row to rewrite.
const QString kUpdate = QStringLiteral(
    "UPDATE twnav_tMarketOrders SET orderID = ?, orderIDUnique = ?, stationID = ?, "
    "solarSystemID = ?, regionID = ?, characterID = ?, characterName = ?, volEntered = ?, "
    "volRemaining = ?, minVolume = ?, orderState = ?, typeID = ?, range = ?, groupID = ?, "
    "marketGroupID = ?, WalletID = ?, duration = ?, escrow = ?, price = ?, bid = ?, issuedStr = "
    "?, issuedDateTime = ?, DateValidThru = ?, EVEUserID = ?, CharOrCorp = ?, HexID = ? WHERE "
    "orderIDUnique = ?;");
// Read after a command-built insert to get the ID the database gave the new row; the prepared path
// reads LastInsertId instead and uses this text only in its trace line.
const QString kIdentity = QStringLiteral("SELECT @@IDENTITY AS ID FROM twnav_tMarketOrders;");

}  // namespace

// Identity::Returned lets the insert report the new row's ID. Whether both statements are prepared
// is checked by Prepared, not here.
cEVEMarketOrder::Statements::Statements(cDBConnection& db)
    : insert(db, kInsert, cDBPrepared::Identity::Returned), update(db, kUpdate) {}

void cEVEMarketOrder::settypeID(std::int32_t value) {
    if (!m_item.Load(value)) {
        // A type the static data does not know: no group and no market group, never the values
        // of the order read before.
        m_item.setgroupID(-1);
        m_item.setmarketGroupID(-1);
    }
}

void cEVEMarketOrder::RaiseOrderChanged(std::int32_t oldValue, std::int32_t rowID) {
    // ID is set before the handler runs, so a handler reading the order sees rowID. The flag
    // passed is always 1, and the new value is the current orderState.
    m_id = rowID;
    if (m_onChanged) {
        m_onChanged(1, *this, m_orderState, oldValue);
    }
}

bool cEVEMarketOrder::Save(bool isNew) {
    const QString source = QStringLiteral("cEVEMarketOrder:Save->");
    modMarket::Trace(source, isNew);
    QString statement;
    try {
        // Both look-ups must be set to be used; with either one empty, the station table answers
        // both.
        if (m_statements && m_statements->solarSystemID && m_statements->regionID) {
            m_solarSystemID = m_statements->solarSystemID(m_stationID);
            m_regionID = m_statements->regionID(m_stationID);
        } else {
            m_solarSystemID = cEVEStationUtil::GetSolarSystemIDForStationID(m_stationID);
            m_regionID = cEVEStationUtil::GetRegionIDForStationID(m_stationID);
        }

        cDBConnection& db = modDBLog::Connection();
        // Kept in statement so the catch below logs the text that was running when a failure came.
        statement = isNew ? kInsert : kUpdate;
        if (m_statements) {
            // savePrepared's result only decides whether the update is logged; what Save returns
            // rests on the errors FlushErrors finds on the connection.
            if (savePrepared(isNew) && !isNew) {
                modMarket::WriteLog(cAppLog::DBUpdateRecord, kUpdate);
            }
            return !modDBLog::FlushErrors(db, AppLog, source, false);
        }
        // The ? placeholders are filled in the order the parameters are added, so this order must
        // match the column lists above.
        cDBCommand command(&db, statement);
        command.AddDecimal(QStringLiteral("orderID"), m_orderID);
        command.AddText(QStringLiteral("orderIDUnique"), m_orderIDUnique);
        command.AddInteger(QStringLiteral("stationID"), m_stationID);
        command.AddInteger(QStringLiteral("solarSystemID"), m_solarSystemID);
        command.AddInteger(QStringLiteral("regionID"), m_regionID);
        command.AddInteger(QStringLiteral("characterID"), m_characterID);
        command.AddText(QStringLiteral("characterName"), m_characterName);
        command.AddInteger(QStringLiteral("volEntered"), m_volEntered);
        command.AddInteger(QStringLiteral("volRemaining"), m_volRemaining);
        command.AddInteger(QStringLiteral("minVolume"), m_minVolume);
        command.AddInteger(QStringLiteral("orderState"), m_orderState);
        command.AddInteger(QStringLiteral("typeID"), typeID());
        command.AddInteger(QStringLiteral("range"), m_range);
        command.AddInteger(QStringLiteral("groupID"), groupID());
        command.AddInteger(QStringLiteral("marketGroupID"), marketGroupID());
        command.AddInteger(QStringLiteral("WalletID"), m_walletID);
        command.AddInteger(QStringLiteral("duration"), m_duration);
        command.AddCurrency(QStringLiteral("escrow"), m_escrow);
        command.AddCurrency(QStringLiteral("price"), m_price);
        command.AddByte(QStringLiteral("bid"), m_bid);
        command.AddText(QStringLiteral("issuedStr"), m_issuedStr);
        command.AddDate(QStringLiteral("issuedDateTime"), m_issuedDateTime);
        command.AddDate(QStringLiteral("DateValidThru"), m_dateValidThru);
        command.AddInteger(QStringLiteral("EVEUserID"), m_eveUserID);
        command.AddInteger(QStringLiteral("CharOrCorp"), m_charOrCorp);
        command.AddText(QStringLiteral("HexID"), m_hexID);
        if (isNew) {
            if (command.Execute()) {
                // Switched before the identity query, so a failure there is logged with the query
                // that failed.
                statement = kIdentity;
                m_id = modDBLog::LastIdentity(db, kIdentity, AppLog);
            }
        } else {
            // The row is found by orderIDUnique, not by the order id the known-order test used.
            command.AddText(QStringLiteral("orderIDUnique"), m_orderIDUnique);
            if (command.Execute()) {
                modMarket::WriteLog(cAppLog::DBUpdateRecord, kUpdate);
            }
        }
        return !modDBLog::FlushErrors(db, AppLog, source, false);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        modMarket::WriteLog(cAppLog::ApplicationError, statement);
        return false;
    }
}

bool cEVEMarketOrder::savePrepared(bool isNew) {
    cDBPrepared& st = isNew ? m_statements->insert : m_statements->update;
    st.BindDecimal(0, m_orderID);
    st.BindText(1, m_orderIDUnique);
    st.BindInteger(2, m_stationID);
    st.BindInteger(3, m_solarSystemID);
    st.BindInteger(4, m_regionID);
    st.BindInteger(5, m_characterID);
    st.BindText(6, m_characterName);
    st.BindInteger(7, m_volEntered);
    st.BindInteger(8, m_volRemaining);
    st.BindInteger(9, m_minVolume);
    st.BindInteger(10, m_orderState);
    st.BindInteger(11, typeID());
    st.BindInteger(12, m_range);
    st.BindInteger(13, groupID());
    st.BindInteger(14, marketGroupID());
    st.BindInteger(15, m_walletID);
    st.BindInteger(16, m_duration);
    st.BindCurrency(17, m_escrow);
    st.BindCurrency(18, m_price);
    // bid goes in as an unsigned tiny integer, the range of its uint8_t field (0 to 255).
    st.BindInteger(19, m_bid, DBType::UnsignedTinyInt);
    st.BindText(20, m_issuedStr);
    st.BindDate(21, m_issuedDateTime);
    st.BindDate(22, m_dateValidThru);
    st.BindInteger(23, m_eveUserID);
    st.BindInteger(24, m_charOrCorp);
    st.BindText(25, m_hexID);
    if (!isNew) {
        // The row is found by orderIDUnique, not by the order id the known-order test used.
        st.BindText(26, m_orderIDUnique);
    }
    // On failure nothing is logged here and ID keeps its old value.
    if (!st.Execute()) {
        return false;
    }
    if (isNew) {
        m_id = static_cast<std::int32_t>(st.LastInsertId());
        if (AppLog && AppLog->TraceLevel() > 0) {
            AppLog->WriteLog(cAppLog::DBNewRecord,
                             kIdentity + QStringLiteral(" ID: ") + QString::number(m_id));
        }
    }
    return true;
}
