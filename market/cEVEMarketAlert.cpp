#include "market/cEVEMarketAlert.h"

#include "accounts/modDBLog.h"
#include "app/cAppLog.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/modGlobal.h"
#include "market/modMarket.h"

namespace {

const QString kInsert = QStringLiteral(
    "INSERT INTO twnav_tMarketAlert (IDOrder, EVECharacterID, EVECharacterName, EVECorpID, "
    "EVECorpName, EVEUserID, CharOrCorp, HexID, IsACK, orderID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?);");
const QString kUpdate = QStringLiteral(
    "UPDATE twnav_tMarketAlert SET IDOrder = ?, EVECharacterID = ?, EVECharacterName = ?, "
    "EVECorpID = ?, EVECorpName = ?, EVEUserID = ?, CharOrCorp = ?, HexID = ?, IsACK = ?, "
    "orderID = ? WHERE ID = ?;");
const QString kIdentity = QStringLiteral("SELECT @@IDENTITY AS ID FROM twnav_tMarketAlert;");
const QString kByOrderID = QStringLiteral("SELECT ID FROM twnav_tMarketAlert WHERE orderID = ?;");

}  // namespace

bool cEVEMarketAlert::Save(bool isNew) {
    const QString source = QStringLiteral("cEVEMarketAlert:Save->");
    modMarket::Trace(source, isNew);
    QString statement;
    try {
        cDBConnection& db = modDBLog::Connection();
        statement = isNew ? kInsert : kUpdate;
        cDBCommand command(&db, statement);
        command.AddInteger(QStringLiteral("IDOrder"), m_idOrder);
        command.AddInteger(QStringLiteral("EVECharacterID"), m_eveCharacterID);
        command.AddText(QStringLiteral("EVECharacterName"), m_eveCharacterName);
        command.AddInteger(QStringLiteral("EVECorpID"), m_eveCorpID);
        command.AddText(QStringLiteral("EVECorpName"), m_eveCorpName);
        command.AddInteger(QStringLiteral("EVEUserID"), m_eveUserID);
        command.AddInteger(QStringLiteral("CharOrCorp"), m_charOrCorp);
        command.AddText(QStringLiteral("HexID"), m_hexID);
        command.AddByte(QStringLiteral("IsACK"), m_isACK);
        command.AddDecimal(QStringLiteral("orderID"), m_orderID);
        if (isNew) {
            if (command.Execute()) {
                m_id = modDBLog::LastIdentity(db, kIdentity, AppLog);
            }
        } else {
            command.AddInteger(QStringLiteral("ID"), m_id);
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

bool cEVEMarketAlert::Load(std::int32_t id) {
    const QString source = QStringLiteral("cEVEMarketAlert:Load->");
    modMarket::Trace(source, id);
    try {
        if (id == -1) {
            id = m_id;
        }
        cDBConnection& db = modDBLog::Connection();
        cDBRecordset rs =
            db.OpenRecordset(QStringLiteral("SELECT * FROM twnav_tMarketAlert WHERE ID = ") +
                             QString::number(id) + QStringLiteral(";"));
        if (rs.AtEnd()) {
            modDBLog::FlushErrors(db, AppLog, source);
            return false;
        }
        m_id = rs.GetInt32(QStringLiteral("ID"));
        m_idOrder = rs.GetInt32(QStringLiteral("IDOrder"), 0);
        m_eveCharacterID = rs.GetInt32(QStringLiteral("EVECharacterID"), 0);
        m_eveCharacterName = rs.GetText(QStringLiteral("EVECharacterName"), QString());
        m_eveCorpID = rs.GetInt32(QStringLiteral("EVECorpID"), 0);
        m_eveCorpName = rs.GetText(QStringLiteral("EVECorpName"), QString());
        m_eveUserID = rs.GetInt32(QStringLiteral("EVEUserID"), 0);
        m_charOrCorp = rs.GetInt32(QStringLiteral("CharOrCorp"), 0);
        m_hexID = rs.GetText(QStringLiteral("HexID"), QString());
        m_isACK = static_cast<std::uint8_t>(rs.GetInt32(QStringLiteral("IsACK"), 0));
        m_orderID = rs.GetMoney(QStringLiteral("orderID"), Money());
        rs.Close();
        return !modDBLog::FlushErrors(db, AppLog, source);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

std::int32_t cEVEMarketAlert::MAExistsByorderID(Money orderID) {
    const QString source = QStringLiteral("cEVEMarketAlert:MAExistsByorderID->");
    modMarket::Trace(source, orderID);
    try {
        cDBConnection& db = modDBLog::Connection();
        cDBCommand command(&db, kByOrderID);
        command.AddDecimal(QStringLiteral("orderID"), orderID);
        cDBRecordset rs = command.Open();
        const std::int32_t id = rs.AtEnd() ? 0 : rs.GetInt32(QStringLiteral("ID"), 0);
        rs.Close();
        modMarket::RaiseErrors(db);
        return id;
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return 0;
    }
}
