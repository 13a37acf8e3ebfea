#include "market/cEVEMarketOrders.h"

#include <pugixml.hpp>

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "accounts/modDBLog.h"
#include "api/cXMLCacheFile.h"
#include "api/modXMLUtil.h"
#include "app/NumberReader.h"
#include "app/RunTimeError.h"
#include "app/UiPump.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/db/modSQL.h"
#include "app/modApp.h"
#include "market/cEVEMarketAlert.h"
#include "market/cEVEMarketOrder.h"
#include "refdata/cEVEMember.h"

namespace {

const QString kCharPath = QStringLiteral("/char/MarketOrders.xml.aspx");
const QString kCorpPath = QStringLiteral("/corp/MarketOrders.xml.aspx");
constexpr std::int32_t kCharQueryType = 9;
constexpr std::int32_t kCorpQueryType = 10;
// An order without remaining volume is reported to the alert with this old value.
constexpr std::int32_t kNoVolumeLeft = 100;
// Orders issued longer ago than this are not stored.
constexpr int kIssueLimitDays = 90;

QString attribute(const pugi::xml_node& row, const char* name) {
    return GetNodeAttribute(row, name, QString());
}

QString baseURL() {
    return Application ? Application->EVEApiBaseURL() : QString();
}

bool activeOnly() {
    return Application && Application->MOImportActiveOnly();
}

}  // namespace

cEVEMarketOrders::cEVEMarketOrders() : m_cache(std::make_unique<cXMLCacheFile>()) {
    m_cache->TrackParsePending(m_parsePending);
    m_cache->setHoldFetched(true);
}

cEVEMarketOrders::~cEVEMarketOrders() = default;

void cEVEMarketOrders::count(std::int32_t eType, std::int32_t lValue) const {
    if (m_onCount) {
        m_onCount(eType, lValue);
    }
}

bool cEVEMarketOrders::GetMarketOrdersCharXML(const cEVEAPIKey& key, const cEVEChar& character) {
    const QString source = QStringLiteral("cEVEMarketOrders:GetMarketOrdersCharXML->");
    modMarket::Trace(source, key, character);
    try {
        if (key.KeyIDChar() < 0) {
            return false;
        }
        const QString body = key.CharRequestBody(character.EVEcharID());
        return download(baseURL() + kCharPath, body, kCharQueryType, character, 1);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

bool cEVEMarketOrders::GetMarketOrdersCorpXML(const cEVEAPIKey& key, const cEVEChar& character) {
    const QString source = QStringLiteral("cEVEMarketOrders:GetMarketOrdersCorpXML->");
    modMarket::Trace(source, key, character);
    try {
        if (key.KeyIDCorp() < 0) {
            return false;
        }
        const QString body = key.CorpRequestBody();
        return download(baseURL() + kCorpPath, body, kCorpQueryType, character, 2);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

bool cEVEMarketOrders::download(const QString& path, const QString& body, std::int32_t queryType,
                                const cEVEChar& character, std::int32_t charOrCorp) {
    count(0, 0);
    if (!m_cache->GetXML(path, body, queryType)) {
        return false;
    }
    if (!m_parsePending) {
        // A still valid copy: it was imported when it was fetched.
        m_parsePending = true;
        return true;
    }
    return replace(charOrCorp, character);
}

bool cEVEMarketOrders::replace(std::int32_t charOrCorp, const cEVEChar& character) {
    pugi::xml_document document;
    const bool usable = LoadXMLDocument(document, m_cache->XMLFile()) &&
                        document.select_node("//eveapi/result/rowset");
    modMarket::ReplaceTransaction transaction(modDBLog::Connection());
    if (!transaction.Active() || !m_cache->StoreFetched()) {
        return false;
    }
    if (usable) {
        DeleteMOAllEx(character, charOrCorp);
        walk(document, charOrCorp, character);
        if (RunState.stopRequested()) {
            // A stop leaves the owner's orders whole; the list is fetched again.
            return true;
        }
    }
    return transaction.Commit();
}

std::int32_t cEVEMarketOrders::ParseXML(const QString& xml, std::int32_t charOrCorp,
                                        const cEVEChar& character) {
    pugi::xml_document document;
    if (!LoadXMLDocument(document, xml)) {
        return 0;
    }
    modMarket::ReplaceTransaction transaction(modDBLog::Connection());
    const std::int32_t rows = walk(document, charOrCorp, character);
    return transaction.Commit() ? rows : 0;
}

std::int32_t cEVEMarketOrders::walk(const pugi::xml_document& document, std::int32_t charOrCorp,
                                    const cEVEChar& character) {
    modMarket::Trace(QStringLiteral("cEVEMarketOrders:ParseXML->"), charOrCorp);
    const char* xpath =
        activeOnly() ? "//eveapi/result/rowset/row[@orderState=0]" : "//eveapi/result/rowset/row";
    const pugi::xpath_node_set rows = document.select_nodes(xpath);
    if (rows.empty()) {
        return 0;
    }
    cEVEMarketOrder mo;
    mo.setOrderChangedHandler(
        [this](std::int32_t, cEVEMarketOrder& changed, std::int32_t, std::int32_t eValueOld) {
            onOrderChanged(changed, eValueOld);
        });
    mo.setEVEUserID(character.EVEUserID());
    mo.setHexID(character.HexID());
    if (charOrCorp == 1) {
        mo.setcharacterID(character.EVEcharID());
        mo.setcharacterName(character.EVECharName());
    }
    mo.setCharOrCorp(charOrCorp == 1 ? 1 : 2);

    std::int32_t walked = 0;
    for (const pugi::xpath_node& node : rows) {
        const pugi::xml_node row = node.node();
        // Expired, closed and deleted orders (state 4 and above) are counted, not stored.
        if (ReadInt32(attribute(row, "orderState")) < 4) {
            parseRow(row, mo, charOrCorp);
        }
        count(1, ++walked);
        if (walked % 25 == 0) {
            DoEvents();
        }
        if (RunState.stopRequested()) {
            break;
        }
    }
    return walked;
}

void cEVEMarketOrders::parseRow(const pugi::xml_node& row, cEVEMarketOrder& mo,
                                std::int32_t charOrCorp) {
    if (charOrCorp == 2) {
        mo.setcharacterID(ReadInt32(attribute(row, "charID")));
        cEVEMember member;
        mo.setcharacterName(member.Load(mo.characterID()) ? member.characterName()
                                                          : QStringLiteral("n/a"));
    }
    const QString issued = attribute(row, "issued");
    mo.setissuedStr(issued);
    mo.setissuedDateTime(modMarket::APIDateTime(issued));
    if (mo.issuedDateTime() < modMarket::WallClockNow().addDays(-kIssueLimitDays)) {
        return;
    }
    mo.setduration(ReadInt32(attribute(row, "duration")));
    mo.setDateValidThru(mo.issuedDateTime().addDays(mo.duration()));
    mo.setbid(ReadByte(attribute(row, "bid")));
    mo.setescrow(ReadCurrency(attribute(row, "escrow")));
    mo.setminVolume(ReadInt32(attribute(row, "minVolume")));
    mo.setorderID(ReadCurrency(attribute(row, "orderID")));
    mo.setorderIDUnique(modMarket::CompactDateTime(mo.issuedDateTime()) +
                        modMarket::IdText(mo.orderID()));
    mo.setorderState(ReadInt32(attribute(row, "orderState")));
    mo.setprice(ReadCurrency(attribute(row, "price")));
    mo.setrange(ReadInt32(attribute(row, "range")));
    mo.setstationID(ReadInt32(attribute(row, "stationID")));
    mo.settypeID(ReadInt32(attribute(row, "typeID")));
    mo.setvolEntered(ReadInt32(attribute(row, "volEntered")));
    mo.setvolRemaining(ReadInt32(attribute(row, "volRemaining")));
    mo.setWalletID(ReadInt32(attribute(row, "accountKey")));

    std::int32_t storedID = 0;
    std::int32_t storedState = -1;
    if (MOExistsByOrderID(mo.orderID(), storedID, storedState)) {
        if (mo.volRemaining() <= 0) {
            mo.RaiseOrderChanged(kNoVolumeLeft, storedID);
        }
        mo.Save(false);
    } else {
        mo.Save(true);
        if (mo.volRemaining() <= 0) {
            mo.RaiseOrderChanged(kNoVolumeLeft, mo.ID());
        }
    }
}

void cEVEMarketOrders::onOrderChanged(cEVEMarketOrder& mo, std::int32_t eValueOld) {
    if (eValueOld != kNoVolumeLeft) {
        return;
    }
    // One alert per order id, whichever owner stored it.
    cEVEMarketAlert alert;
    const std::int32_t alertID = alert.MAExistsByorderID(mo.orderID());
    const bool isNew = alertID <= 0;
    if (isNew) {
        alert.setIsACK(0);
    } else {
        alert.setID(alertID);
        alert.Load();
    }
    alert.setCharOrCorp(mo.CharOrCorp());
    alert.setEVECharacterID(mo.characterID());
    alert.setEVECharacterName(mo.characterName());
    alert.setEVEUserID(mo.EVEUserID());
    alert.setHexID(mo.HexID());
    alert.setIDOrder(mo.ID());
    alert.setorderID(mo.orderID());
    alert.Save(isNew);
}

bool cEVEMarketOrders::MOExistsByOrderID(Money orderID, std::int32_t& id,
                                         std::int32_t& orderState) {
    cDBConnection& db = modDBLog::Connection();
    const QString idText = modMarket::IdText(orderID);
    cDBRecordset counted = db.OpenRecordset(
        QStringLiteral("SELECT COUNT(ID) AS RecCount FROM twnav_tMarketOrders WHERE orderID = ") +
        idText + QStringLiteral(";"));
    const bool found = !counted.AtEnd() && counted.GetInt64(QStringLiteral("RecCount"), 0) > 0;
    counted.Close();
    modMarket::RaiseErrors(db);
    orderState = -1;
    if (!found) {
        return false;
    }
    cDBRecordset rs = db.OpenRecordset(
        QStringLiteral("SELECT ID, orderState FROM twnav_tMarketOrders WHERE orderID = ") + idText +
        QStringLiteral(";"));
    if (!rs.AtEnd()) {
        id = rs.GetInt32(QStringLiteral("ID"), 0);
        orderState = rs.GetInt32(QStringLiteral("orderState"), -1);
    }
    rs.Close();
    modMarket::RaiseErrors(db);
    return true;
}

void cEVEMarketOrders::DeleteMOAllEx(const cEVEChar& character, std::int32_t charOrCorp) {
    modMarket::Trace(QStringLiteral("cEVEMarketOrders:DeleteMOAllEx->"), character, charOrCorp);
    const QString owner = charOrCorp == 1 ? modApp::WhereSQLChar(character, QString())
                                          : modApp::WhereSQLCorp(character);
    runDelete(QStringLiteral("DELETE * FROM twnav_tMarketOrders WHERE ") + owner +
              QStringLiteral(";"));
}

void cEVEMarketOrders::DeleteMOByDateValidThru(const QDateTime& when) {
    modMarket::Trace(QStringLiteral("cEVEMarketOrders:DeleteMOByDateValidThru->"), when);
    runDelete(QStringLiteral("DELETE * FROM twnav_tMarketOrders WHERE DateValidThru < ") +
              SQLDate(when, true) + QStringLiteral(";"));
}

void cEVEMarketOrders::runDelete(const QString& statement) {
    try {
        cDBConnection& db = modDBLog::Connection();
        db.Execute(statement);
        for (const DBError& error : db.Errors()) {
            modMarket::WriteLog(cAppLog::DBError,
                                QStringLiteral("Error: ") + QString::number(error.Number) +
                                    QStringLiteral(", Dexcription: ") + error.Description);
        }
        db.ClearErrors();
    } catch (const RunTimeError& failure) {
        modMarket::WriteLog(cAppLog::DBError,
                            QStringLiteral("Error: ") + QString::number(failure.number()) +
                                QStringLiteral(", Dexcription: ") + failure.description());
    } catch (const std::exception& failure) {
        modMarket::WriteLog(cAppLog::DBError, QStringLiteral("Error: ") +
                                                  QString::number(RunTimeError::kObjectError) +
                                                  QStringLiteral(", Dexcription: ") +
                                                  QString::fromLocal8Bit(failure.what()));
    }
}
