#include "market/cEVEAssets.h"

#include <algorithm>
#include <limits>
#include <pugixml.hpp>

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "accounts/modDBLog.h"
#include "api/EveApiRequest.h"
#include "api/cXMLCacheFile.h"
#include "api/modXMLUtil.h"
#include "app/NumberReader.h"
#include "app/RunTimeError.h"
#include "app/UiPump.h"
#include "app/config/cApplication.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBPrepared.h"
#include "app/db/cDBRecordset.h"
#include "prices/cEVEItemValue.h"
#include "prices/cEVEItemValues.h"
#include "refdata/cEVEItemUtil.h"
#include "refdata/cEVEStation.h"

namespace {

const QString kCharPath = QStringLiteral("/char/AssetList.xml.aspx");
const QString kCorpPath = QStringLiteral("/corp/AssetList.xml.aspx");
constexpr std::int32_t kCharQueryType = 13;
constexpr std::int32_t kCorpQueryType = 14;
const QString kDeleteChar = QStringLiteral(
    "DELETE * FROM twnav_tAssets WHERE EVEUserID = ? AND characterID = ? AND CharOrCorp = 1;");
const QString kDeleteCorp = QStringLiteral(
    "DELETE * FROM twnav_tAssets WHERE EVEUserID = ? AND corpID = ? AND CharOrCorp = 2;");

// Corporation offices: a location in these ranges stands for the station it is in.
constexpr std::int64_t kFirstStationLocation = 60000000;
constexpr std::int64_t kFirstOfficeLocation = 66000000;
constexpr std::int64_t kFirstOutpostOfficeLocation = 67000000;
constexpr std::int64_t kFirstOtherLocation = 68000000;
constexpr std::int64_t kOfficeOffset = 6000001;
constexpr std::int64_t kOutpostOfficeOffset = 6000000;

// The value of a row's attribute read as a number; a missing attribute reads as "".
template <typename Read>
auto readAttribute(const pugi::xml_node& row, const char* name, Read read) {
    return ReadUtf8(row.attribute(name).value(), read);
}

QString requestBody(const cEVEAPIKey& key, const cEVEChar& character, std::int32_t side) {
    return side == 1 ? key.CharRequestBody(character.EVEcharID()) : key.CorpRequestBody();
}

}  // namespace

std::vector<RequestPrefetcher::Request> cEVEAssets::FirstRequests(const cEVEAPIKey& key,
                                                                  const cEVEChar& character,
                                                                  std::int32_t side) {
    if ((side == 1 ? key.KeyIDChar() : key.KeyIDCorp()) < 0) {
        return {};
    }
    return {
        {EveApiBaseURL() + (side == 1 ? kCharPath : kCorpPath), requestBody(key, character, side)}};
}

// The statements of one import's rows, prepared once.
struct cEVEAssets::Prepared {
    explicit Prepared(cDBConnection& db)
        : insert(db, cEVEAsset::InsertText(), cDBPrepared::Identity::Returned),
          update(db, cEVEAsset::UpdateText()),
          storedID(db, QStringLiteral("SELECT ID FROM twnav_tAssets WHERE itemID = ?;")) {}
    bool ready() const {
        return insert.IsPrepared() && update.IsPrepared() && storedID.IsPrepared();
    }
    cDBPrepared insert;
    cDBPrepared update;
    cDBPrepared storedID;
};

cEVEAssets::cEVEAssets() : m_cache(std::make_unique<cXMLCacheFile>()) {
    m_cache->TrackParsePending(m_parsePending);
    m_cache->setHoldFetched(true);
    m_lookups.solarSystemID = [this](std::int32_t id) {
        const Station& s = station(id);
        return s.found ? s.solarSystemID : -1;
    };
    m_lookups.regionID = [this](std::int32_t id) {
        const Station& s = station(id);
        return s.found ? s.regionID : -1;
    };
    m_lookups.groupID = [this](std::int32_t typeID) { return groupID(typeID); };
    m_lookups.storedID = [this](Money itemID) { return storedID(itemID); };
    m_lookups.written = [this](Money itemID, std::int32_t id) {
        if (m_indexed) {
            m_written[itemID.toWhole()] = id;
        }
    };
}

cEVEAssets::~cEVEAssets() = default;

QString cEVEAssets::LastError() const {
    return m_cache->FirstError();
}

void cEVEAssets::count(std::int32_t eType, std::int32_t lValue) const {
    if (m_onCount) {
        m_onCount(eType, lValue);
    }
}

bool cEVEAssets::GetAssetListCharXML(const cEVEAPIKey& key, const cEVEChar& character) {
    const QString source = QStringLiteral("cEVEAssets:GetAssetListCharXML->");
    modMarket::Trace(source, key, character);
    try {
        if (key.KeyIDChar() < 0) {
            return false;
        }
        const QString body = requestBody(key, character, 1);
        return download(EveApiBaseURL() + kCharPath, body, kCharQueryType, 1, key, character);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

bool cEVEAssets::GetAssetListCorpXML(const cEVEAPIKey& key, const cEVEChar& character) {
    const QString source = QStringLiteral("cEVEAssets:GetAssetListCorpXML->");
    modMarket::Trace(source, key, character);
    try {
        if (key.KeyIDCorp() < 0) {
            return false;
        }
        const QString body = requestBody(key, character, 2);
        return download(EveApiBaseURL() + kCorpPath, body, kCorpQueryType, 2, key, character);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

bool cEVEAssets::download(const QString& path, const QString& body, std::int32_t queryType,
                          std::int32_t charOrCorp, const cEVEAPIKey& key,
                          const cEVEChar& character) {
    count(0, 0);
    if (!m_cache->GetXML(path, body, queryType)) {
        return false;
    }
    if (!m_parsePending) {
        // A still valid copy: it was imported when it was fetched.
        m_parsePending = true;
        return true;
    }
    return replace(charOrCorp, key, character);
}

bool cEVEAssets::replace(std::int32_t charOrCorp, const cEVEAPIKey& key,
                         const cEVEChar& character) {
    modMarket::ReplaceTransaction transaction(modDBLog::Connection());
    if (!transaction.Active() || !m_cache->StoreFetched()) {
        return false;
    }
    // Once its row is stored, the document's one buffer is handed to the parser, which reads it
    // in place: a large list is held once, as the tree's names and values.
    QByteArray xml = m_cache->XMLBytes();
    m_cache->setXMLBytes(QByteArray());
    pugi::xml_document document;
    const bool parsed = LoadXMLTextInPlace(document, xml);
    const pugi::xml_node rowset =
        parsed ? document.select_node("//eveapi/result/rowset").node() : pugi::xml_node();
    if (!rowset) {
        return transaction.Commit();
    }
    return replaceRows(rowset, charOrCorp, key, character, transaction);
}

bool cEVEAssets::ReplaceFromDocument(const pugi::xml_document& document, std::int32_t charOrCorp,
                                     const cEVEAPIKey& key, const cEVEChar& character,
                                     const std::function<bool()>& storeSource) {
    const QString source = QStringLiteral("cEVEAssets:ReplaceFromDocument->");
    modMarket::Trace(source, charOrCorp, key, character);
    try {
        const pugi::xml_node rowset = document.select_node("//eveapi/result/rowset").node();
        modMarket::ReplaceTransaction transaction(modDBLog::Connection());
        if (!rowset || !transaction.Active() || !storeSource()) {
            return false;
        }
        return replaceRows(rowset, charOrCorp, key, character, transaction);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

bool cEVEAssets::replaceRows(const pugi::xml_node& rowset, std::int32_t charOrCorp,
                             const cEVEAPIKey& key, const cEVEChar& character,
                             modMarket::ReplaceTransaction& transaction) {
    if (charOrCorp == 1) {
        DeleteEVEAssetsForCharID(character.EVEUserID(), character.EVEcharID());
    } else {
        DeleteEVEAssetsForCorpID(character.EVEUserID(), character.EVECorpID());
    }
    m_assetCount = 0;
    indexStoredItems();
    try {
        walk(rowset, charOrCorp, key, character);
    } catch (...) {
        dropIndex();
        throw;
    }
    dropIndex();
    if (RunState.stopRequested()) {
        // A stop leaves the owner's assets whole; the list is fetched again.
        return true;
    }
    return transaction.Commit();
}

void cEVEAssets::indexStoredItems() {
    dropIndex();
    cDBConnection& db = modDBLog::Connection();
    cDBRecordset rs = db.OpenRecordset(QStringLiteral("SELECT itemID FROM twnav_tAssets;"));
    for (; !rs.AtEnd(); rs.MoveNext()) {
        m_otherItems.push_back(rs.GetInt64(QStringLiteral("itemID"), 0));
    }
    rs.Close();
    modMarket::RaiseErrors(db);
    std::sort(m_otherItems.begin(), m_otherItems.end());
    m_prepared = std::make_unique<Prepared>(db);
    if (!m_prepared->ready()) {
        m_prepared.reset();
        modMarket::RaiseErrors(db);
        throw RunTimeError(cDBConnection::kErrStatement, QStringLiteral("Foxfetch"),
                           QStringLiteral("The asset statements could not be prepared."));
    }
    m_lookups.insert = &m_prepared->insert;
    m_lookups.update = &m_prepared->update;
    m_indexed = true;
}

void cEVEAssets::dropIndex() {
    m_lookups.insert = nullptr;
    m_lookups.update = nullptr;
    m_prepared.reset();
    m_indexed = false;
    m_otherItems = {};
    m_written = {};
}

std::int32_t cEVEAssets::storedID(Money itemID) {
    if (!m_indexed) {
        cEVEAsset probe;
        return probe.StoredIDByItemID(itemID);
    }
    const std::int64_t id = itemID.toWhole();
    const auto written = m_written.find(id);
    if (written != m_written.end()) {
        return written->second;
    }
    if (!std::binary_search(m_otherItems.begin(), m_otherItems.end(), id)) {
        return 0;
    }
    cDBPrepared& st = m_prepared->storedID;
    st.BindDecimal(0, itemID);
    const std::int32_t stored = st.Execute() && !st.AtEnd() && !st.IsNull(0)
                                    ? static_cast<std::int32_t>(st.GetInt64(0))
                                    : 0;
    st.Reset();
    modMarket::RaiseErrors(modDBLog::Connection());
    return stored;
}

std::int32_t cEVEAssets::ParseXML(const QString& xml, std::int32_t charOrCorp,
                                  const cEVEAPIKey& key, const cEVEChar& character) {
    const QString source = QStringLiteral("cEVEAssets:ParseXML->");
    modMarket::Trace(source, charOrCorp, key, character);
    try {
        pugi::xml_document document;
        if (!LoadXMLDocument(document, xml)) {
            return 0;
        }
        const pugi::xml_node rowset = document.select_node("//eveapi/result/rowset").node();
        if (!rowset) {
            return 0;
        }
        modMarket::ReplaceTransaction transaction(modDBLog::Connection());
        walk(rowset, charOrCorp, key, character);
        return transaction.Commit() ? m_assetCount : 0;
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return 0;
    }
}

void cEVEAssets::walk(const pugi::xml_node& rowset, std::int32_t charOrCorp, const cEVEAPIKey& key,
                      const cEVEChar& character) {
    for (const pugi::xml_node& node : rowset.children()) {
        cEVEAsset asset;
        asset.setLookups(&m_lookups);
        if (charOrCorp == 1) {
            asset.setcorpID(-1);
            asset.setCharOrCorp(1);
        } else {
            asset.setcorpID(character.EVECorpID());
            asset.setcorpName(character.EVECorpName());
            asset.setCharOrCorp(2);
        }
        asset.setEVEUserID(key.EVEUserID());
        asset.setcharacterID(character.EVEcharID());
        asset.setcharacterName(character.EVECharName());
        asset.setHexID(character.HexID());
        asset.setitemIDParent(Money::fromWhole(-1));
        ParseXMLRow(node, asset);
        if (m_assetCount % 25 == 0) {
            DoEvents();
        }
        if (RunState.stopRequested()) {
            break;
        }
    }
}

// One node on the way down the tree: its record and the next of its children to walk.
struct cEVEAssets::Frame {
    explicit Frame(const pugi::xml_node& walked) : node(walked) {}

    pugi::xml_node node;
    cEVEAsset asset;
    pugi::xml_node next;
    bool entered = false;
    bool contents = false;  // a contents list, not an item row
};

void cEVEAssets::ParseXMLRow(const pugi::xml_node& node, cEVEAsset& asset) {
    // The tree is walked with a stack of its own, not by recursion: a list nested thousands deep
    // must not use up the thread's stack. Items inside are stored before the item that holds
    // them; a failure skips the rest of its node's subtree and the walk goes on with the next
    // sibling.
    std::vector<Frame> stack;
    stack.emplace_back(node);
    stack.back().asset = asset;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        try {
            if (!frame.entered) {
                frame.entered = true;
                if (!enterNode(frame)) {
                    popFrame(stack, asset);
                    continue;
                }
            }
            if (frame.next) {
                // A contents list's rows belong to the item that owns the list, whose id and
                // location the list's record carries.
                Frame inner(frame.next);
                frame.next = frame.next.next_sibling();
                prepareChild(frame.asset,
                             frame.contents ? frame.asset.itemIDParent() : frame.asset.itemID(),
                             frame.asset.locationID(), inner.asset);
                stack.push_back(std::move(inner));
                continue;
            }
            if (!frame.contents) {
                // A failed save is not retried.
                frame.asset.Save(true);
                ensureItemValues(frame.asset.typeID());
            }
        } catch (const std::exception& failure) {
            writeFailure(QStringLiteral("cEVEAssets:ParseXMLRow->"), failure,
                         frame.asset.itemIDParent());
        }
        popFrame(stack, asset);
    }
}

void cEVEAssets::popFrame(std::vector<Frame>& stack, cEVEAsset& first) {
    if (stack.size() == 1) {
        // The caller's record ends as the walk left it.
        first = std::move(stack.back().asset);
    }
    stack.pop_back();
}

void cEVEAssets::writeFailure(const QString& source, const std::exception& failure, Money id) {
    if (!AppLog) {
        return;
    }
    const auto* runTime = dynamic_cast<const RunTimeError*>(&failure);
    AppLog->WriteLog(cAppLog::ApplicationError,
                     cAppLog::FailureText(source, runTime ? runTime->number() : 0,
                                          runTime ? runTime->source() : QStringLiteral("Foxfetch"),
                                          runTime ? runTime->description()
                                                  : QString::fromStdString(failure.what())) +
                         QStringLiteral(", ") + modMarket::IdText(id));
}

void cEVEAssets::prepareChild(const cEVEAsset& owner, Money parentItemID, Money locationID,
                              cEVEAsset& child) {
    child.setLookups(&m_lookups);
    child.CopyOwner(owner);
    child.setitemIDParent(parentItemID);
    child.setlocationID(locationID);
    RealLocationFromLocationID(locationID, child);
}

bool cEVEAssets::enterNode(Frame& frame) {
    ++m_assetCount;
    count(1, m_assetCount);
    if (m_assetCount % 100 == 0) {
        DoEvents();
        if (RunState.stopRequested()) {
            return false;
        }
    }
    frame.next = frame.node.first_child();
    const pugi::xml_node& node = frame.node;
    if (readAttribute(node, "itemID", ReadCurrency) == Money()) {
        frame.contents = true;
        return true;
    }
    cEVEAsset& asset = frame.asset;
    asset.setflag(readAttribute(node, "flag", ReadInt32));
    asset.setitemID(readAttribute(node, "itemID", ReadCurrency));
    asset.setlocationID(readAttribute(node, "locationID", ReadCurrency));
    asset.setquantity(readAttribute(node, "quantity", ReadInt32));
    asset.setrawQuantity(readAttribute(node, "rawQuantity", ReadInt32));
    asset.setsingleton(readAttribute(node, "singleton", ReadInt32));
    asset.settypeID(readAttribute(node, "typeID", ReadInt32));
    RealLocationFromLocationID(asset.locationID(), asset);
    return true;
}

void cEVEAssets::ensureItemValues(std::int32_t typeID) {
    if (m_valuedTypes.count(typeID) != 0) {
        return;
    }
    // Another program's import may value the same type: the test waits for its commit.
    cEVEItemValue::LockTable(modDBLog::Connection());
    cEVEItemValues values;
    if (!values.IVExistsForTypeID(typeID)) {
        values.SetIVForTypeID(typeID, Money());
    }
    m_valuedTypes.insert(typeID);
}

void cEVEAssets::RealLocationFromLocationID(Money locationID, cEVEAsset& asset) {
    try {
        const std::int64_t location = locationID.toWhole();
        if (location < kFirstStationLocation) {
            return;
        }
        std::int32_t solarSystemID = 0;
        std::int32_t regionID = 0;
        if (location > std::numeric_limits<std::int32_t>::max() && m_structurePlace &&
            m_structurePlace(locationID, &solarSystemID, &regionID)) {
            asset.setstationID(cEVEAsset::kInStructure);
            asset.setsolarSystemID(solarSystemID);
            asset.setregionID(regionID);
            return;
        }
        std::int64_t stationID = location;
        if (location >= kFirstOfficeLocation && location < kFirstOutpostOfficeLocation) {
            stationID = location - kOfficeOffset;
        } else if (location >= kFirstOutpostOfficeLocation && location < kFirstOtherLocation) {
            stationID = location - kOutpostOfficeOffset;
        }
        if (stationID > std::numeric_limits<std::int32_t>::max()) {
            throw RunTimeError(RunTimeError::kOverflow, QStringLiteral("Foxfetch"),
                               QStringLiteral("Overflow"));
        }
        const Station& found = station(static_cast<std::int32_t>(stationID));
        asset.setstationID(found.found ? found.stationID : 0);
        asset.setsolarSystemID(found.found ? found.solarSystemID : 0);
        asset.setregionID(found.found ? found.regionID : 0);
    } catch (const std::exception& failure) {
        writeFailure(QStringLiteral("cEVEAssets:RealLocationFromLocationID->"), failure,
                     locationID);
    }
}

const cEVEAssets::Station& cEVEAssets::station(std::int32_t stationID) {
    auto known = m_stations.find(stationID);
    if (known != m_stations.end()) {
        return known->second;
    }
    cEVEStation loaded;
    Station entry;
    if (loaded.Load(stationID)) {
        entry.found = true;
        entry.stationID = loaded.stationID();
        entry.solarSystemID = loaded.solarSystemID();
        entry.regionID = loaded.regionID();
    }
    return m_stations.emplace(stationID, entry).first->second;
}

std::int32_t cEVEAssets::groupID(std::int32_t typeID) {
    auto known = m_groups.find(typeID);
    if (known != m_groups.end()) {
        return known->second;
    }
    const std::int32_t group = cEVEItemUtil::GetGroupIDByItemID(typeID);
    m_groups.emplace(typeID, group);
    return group;
}

void cEVEAssets::DeleteEVEAssetsForCharID(std::int32_t eveUserID, std::int32_t characterID) {
    modMarket::Trace(QStringLiteral("cEVEAssets:DeleteEVEAssetsForCharID->"), eveUserID,
                     characterID);
    // Rows of the character stored without an account go as well.
    deleteOwner(kDeleteChar, 0, characterID);
    deleteOwner(kDeleteChar, eveUserID, characterID);
}

void cEVEAssets::DeleteEVEAssetsForCorpID(std::int32_t eveUserID, std::int32_t corpID) {
    modMarket::Trace(QStringLiteral("cEVEAssets:DeleteEVEAssetsForCorpID->"), eveUserID, corpID);
    deleteOwner(kDeleteCorp, eveUserID, corpID);
}

void cEVEAssets::deleteOwner(const QString& statement, std::int32_t eveUserID,
                             std::int32_t ownerID) {
    const QString source = statement == kDeleteChar
                               ? QStringLiteral("cEVEAssets:DeleteEVEAssetsForCharID->")
                               : QStringLiteral("cEVEAssets:DeleteEVEAssetsForCorpID->");
    try {
        cDBConnection& db = modDBLog::Connection();
        cDBCommand command(&db, statement);
        command.AddInteger(QStringLiteral("EVEUserID"), eveUserID);
        command.AddInteger(
            statement == kDeleteChar ? QStringLiteral("characterID") : QStringLiteral("corpID"),
            ownerID);
        command.Execute();
        modDBLog::FlushErrors(db, AppLog, source, false);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        modMarket::WriteLog(cAppLog::ApplicationError, statement);
    }
}
