#include "market/cEVEMarketOrder.h"

#include "accounts/modDBLog.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "market/modMarket.h"
#include "refdata/cEVEStationUtil.h"

namespace {

const QString kInsert = QStringLiteral(
    "INSERT INTO twnav_tMarketOrders (orderID, orderIDUnique, stationID, solarSystemID, "
    "regionID, characterID, characterName, volEntered, volRemaining, minVolume, orderState, "
    "typeID, range, groupID, marketGroupID, WalletID, duration, escrow, price, bid, issuedStr, "
    "issuedDateTime, DateValidThru, EVEUserID, CharOrCorp, HexID) VALUES (?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
const QString kUpdate = QStringLiteral(
    "UPDATE twnav_tMarketOrders SET orderID = ?, orderIDUnique = ?, stationID = ?, "
    "solarSystemID = ?, regionID = ?, characterID = ?, characterName = ?, volEntered = ?, "
    "volRemaining = ?, minVolume = ?, orderState = ?, typeID = ?, range = ?, groupID = ?, "
    "marketGroupID = ?, WalletID = ?, duration = ?, escrow = ?, price = ?, bid = ?, issuedStr = "
    "?, issuedDateTime = ?, DateValidThru = ?, EVEUserID = ?, CharOrCorp = ?, HexID = ? WHERE "
    "orderIDUnique = ?;");
const QString kIdentity = QStringLiteral("SELECT @@IDENTITY AS ID FROM twnav_tMarketOrders;");

}  // namespace

void cEVEMarketOrder::settypeID(std::int32_t value) {
    if (!m_item.Load(value)) {
        // A type the static data does not know: no group and no market group, never the values
        // of the order read before.
        m_item.setgroupID(-1);
        m_item.setmarketGroupID(-1);
    }
}

void cEVEMarketOrder::RaiseOrderChanged(std::int32_t oldValue, std::int32_t rowID) {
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
        m_solarSystemID = cEVEStationUtil::GetSolarSystemIDForStationID(m_stationID);
        m_regionID = cEVEStationUtil::GetRegionIDForStationID(m_stationID);

        cDBConnection& db = modDBLog::Connection();
        statement = isNew ? kInsert : kUpdate;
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
