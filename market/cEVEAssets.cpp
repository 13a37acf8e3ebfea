/*
 * Fetches a character's or corporation's asset list through the XML cache and replaces that
 * owner's rows in twnav_tAssets. download asks the cache, and only a document not yet imported
 * goes on to replace. replace stores the cache row, parses the tree with ReadRows (contents before
 * their container) and hands the rows to replaceRows, all inside one page transaction. replaceRows
 * deletes the owner's rows, builds the index of items other owners hold along with the prepared
 * statements (indexStoredItems), saves each row through cEVEAsset with m_lookups answering from
 * memory, and drops the index on every way out. Station, group and valued-type answers stay cached
 * in the object across imports.
 */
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
#include "app/db/cDBTransaction.h"
#include "prices/cEVEItemValue.h"
#include "prices/cEVEItemValues.h"
#include "refdata/cEVEItemUtil.h"
#include "refdata/cEVEStation.h"

namespace {

const QString kCharPath = QStringLiteral("/char/AssetList.xml.aspx");
const QString kCorpPath = QStringLiteral("/corp/AssetList.xml.aspx");
constexpr std::int32_t kCharQueryType = 13;
constexpr std::int32_t kCorpQueryType = 14;
// Parameters in order: EVEUserID, then the character or corporation id; deleteOwner binds them in
// that order. CharOrCorp 1 marks a character's rows and 2 a corporation's, as replaceRows stamps
// them.
const QString kDeleteChar = QStringLiteral(
    "DELETE * FROM twnav_tAssets WHERE EVEUserID = ? AND characterID = ? AND CharOrCorp = 1;");
const QString kDeleteCorp = QStringLiteral(
    "DELETE * FROM twnav_tAssets WHERE EVEUserID = ? AND corpID = ? AND CharOrCorp = 2;");

// Corporation offices: a location in these ranges stands for the station it is in.
constexpr std::int64_t kFirstStationLocation = 60000000;
// Worked: office location 66000500 maps to station 66000500 - 6000001 = 60000499, and outpost
// office 67000100 maps to 67000100 - 6000000 = 61000100. kFirstOtherLocation ends the
// outpost-office range; from there on a location is taken as the station id itself.
constexpr std::int64_t kFirstOfficeLocation = 66000000;
constexpr std::int64_t kFirstOutpostOfficeLocation = 67000000;
constexpr std::int64_t kFirstOtherLocation = 68000000;
constexpr std::int64_t kOfficeOffset = 6000001;
constexpr std::int64_t kOutpostOfficeOffset = 6000000;
// The largest location the locationID column (currency) holds.
constexpr std::int64_t kLargestLocation = std::numeric_limits<std::int64_t>::max() / Money::kScale;
// The location, station, solar system and region of an item whose place is unknown.
constexpr std::int32_t kUnknownPlace = -1;

// The value of a row's attribute read as a number; a missing attribute reads as "".
template <typename Read>
auto readAttribute(const pugi::xml_node& row, const char* name, Read read) {
    return ReadUtf8(row.attribute(name).value(), read);
}

// Side 1 asks for the character's list by its character id; any other side gets the corporation's
// body.
QString requestBody(const cEVEAPIKey& key, const cEVEChar& character, std::int32_t side) {
    return side == 1 ? key.CharRequestBody(character.EVEcharID()) : key.CorpRequestBody();
}

}  // namespace

// The same URL and body that download sends for this side, for a caller that wants to fetch it
// ahead. Empty when the key's id for that side is negative.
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
    // The insert is prepared to return its identity, which savePrepared reads through
    // LastInsertId. storedID carries the same query as cEVEAsset's own look-up.
    explicit Prepared(cDBConnection& db)
        : insert(db, cEVEAsset::InsertText(), cDBPrepared::Identity::Returned),
          update(db, cEVEAsset::UpdateText()),
          storedID(db, QStringLiteral("SELECT ID FROM twnav_tAssets WHERE itemID = ?;")) {}
    // All three must prepare; otherwise indexStoredItems refuses the import.
    bool ready() const {
        return insert.IsPrepared() && update.IsPrepared() && storedID.IsPrepared();
    }
    cDBPrepared insert;
    cDBPrepared update;
    cDBPrepared storedID;
};

// The cache writes into m_parsePending whether its document still awaits import, and is told to
// hold what it fetches; replace later stores that cache row itself with StoreFetched. The station
// look-ups give -1 for an unknown station, and written keeps a note only while an import's index
// exists.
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
            // Keyed by the whole item id, which is the key storedID looks up.
            m_written[itemID.toWhole()] = id;
        }
    };
}

cEVEAssets::~cEVEAssets() = default;

QString cEVEAssets::LastError() const {
    return m_cache->FirstError();
}

// With no callback set, counts go nowhere. Type 0 with value 0 starts a download; type 1 carries
// the running node count.
void cEVEAssets::count(std::int32_t eType, std::int32_t lValue) const {
    if (m_onCount) {
        m_onCount(eType, lValue);
    }
}

// A key whose character id is negative fetches nothing. An exception is logged and read as a
// failure.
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

// A failed fetch gives false. When the cache reports nothing pending, the copy is still valid and
// was imported when fetched, so no rows are replaced; the flag is set back to true before
// returning.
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
    // The document's cache row is stored first, in the page's transaction: then its one buffer
    // is handed to the parser, which reads it in place, so a large list is held once. A stop or
    // a failure rolls the row back with the rest. A document without its rowset replaces
    // nothing, and its cache row is kept.
    const auto importRows = [&] {
        // If the cache row cannot be stored, the connection's first error is raised, or else a
        // transaction error is thrown, ending the page.
        if (!m_cache->StoreFetched()) {
            RaiseFirstError(modDBLog::Connection());
            throw RunTimeError(cDBConnection::kErrTransaction, QStringLiteral("Foxfetch"),
                               QStringLiteral("The page's cache row could not be stored."));
        }
        std::vector<AssetRow> rows;
        {
            // The bytes are moved out and the cache's copy cleared, so only this buffer holds the
            // document while pugixml parses it in place.
            QByteArray xml = m_cache->XMLBytes();
            m_cache->setXMLBytes(QByteArray());
            pugi::xml_document document;
            // A document that fails to parse counts as having no rowset. The path selects the
            // first rowset under result in document order, the top list; nested lists are read by
            // ReadRows.
            const pugi::xml_node rowset =
                LoadXMLTextInPlace(document, xml)
                    ? document.select_node("//eveapi/result/rowset").node()
                    : pugi::xml_node();
            if (!rowset) {
                return true;
            }
            // The rows hold no text of the document: it goes before any row is written.
            rows = ReadRows(rowset);
        }
        return replaceRows(rows, charOrCorp, key, character);
    };
    // The cache-row step handed to StorePage does nothing more, since importRows has already
    // stored the row.
    const bool whole = StorePage(modDBLog::Connection(), importRows, [] { return true; });
    // A stop leaves the owner's assets whole; the list is fetched again.
    return whole || RunState.stopRequested();
}

// The second road: rows already read elsewhere, with the caller's storeCacheRows run in the same
// page. A stop still counts as success; an exception is logged and gives false.
bool cEVEAssets::Replace(const std::vector<AssetRow>& rows, std::int32_t charOrCorp,
                         const cEVEAPIKey& key, const cEVEChar& character,
                         const std::function<bool()>& storeCacheRows) {
    const QString source = QStringLiteral("cEVEAssets:Replace->");
    modMarket::Trace(source, charOrCorp, key, character);
    try {
        const bool whole = StorePage(
            modDBLog::Connection(), [&] { return replaceRows(rows, charOrCorp, key, character); },
            storeCacheRows);
        return whole || RunState.stopRequested();
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

bool cEVEAssets::replaceRows(const std::vector<AssetRow>& rows, std::int32_t charOrCorp,
                             const cEVEAPIKey& key, const cEVEChar& character) {
    // The owner's old rows go before the index is built, so the index lists only items stored
    // under other owners. A failed delete is logged by deleteOwner, and the import goes on.
    if (charOrCorp == 1) {
        DeleteEVEAssetsForCharID(character.EVEUserID(), character.EVEcharID());
    } else {
        DeleteEVEAssetsForCorpID(character.EVEUserID(), character.EVECorpID());
    }
    // Cleared for each import, so each unstorable location is logged once per import.
    m_assetCount = 0;
    m_unstorable.clear();
    indexStoredItems();
    // The guard drops the index and the prepared statements on every exit: the return on a stop,
    // the end of the list, and a throw.
    struct Index {
        cEVEAssets& assets;
        ~Index() { assets.dropIndex(); }
    } index{*this};
    cEVEAsset owner;
    // The owner template: a character's rows carry corporation -1 and side 1, a corporation's rows
    // carry its id, name and side 2. Each asset copies these through CopyOwner.
    if (charOrCorp == 1) {
        owner.setcorpID(-1);
        owner.setCharOrCorp(1);
    } else {
        owner.setcorpID(character.EVECorpID());
        owner.setcorpName(character.EVECorpName());
        owner.setCharOrCorp(2);
    }
    owner.setEVEUserID(key.EVEUserID());
    owner.setcharacterID(character.EVEcharID());
    owner.setcharacterName(character.EVECharName());
    owner.setHexID(character.HexID());
    std::int32_t stored = 0;
    for (const AssetRow& row : rows) {
        // Each contents list is a node of the walk as its item is.
        for (std::int32_t node = 0; node <= row.lists; ++node) {
            count(1, ++m_assetCount);
        }
        cEVEAsset asset;
        asset.setLookups(&m_lookups);
        asset.CopyOwner(owner);
        asset.setitemID(row.itemID);
        asset.setitemIDParent(row.itemIDParent);
        asset.setlocationID(locationColumn(row.locationID));
        // The station of the item that holds it, unless its own location names one.
        place(row.heldAt, asset);
        // An item inside another has locationID 0, below the station range, so this call changes
        // nothing and the holder's station stays. A location of its own at 60000000 or above
        // replaces it.
        place(row.locationID, asset);
        asset.settypeID(row.typeID);
        asset.setquantity(row.quantity);
        asset.setrawQuantity(row.rawQuantity);
        asset.setflag(row.flag);
        asset.setsingleton(row.singleton);
        // Save(true) still turns into an update when the item id is already stored, under another
        // owner or earlier in this same list.
        if (!asset.Save(true)) {
            // Its cause is in the log: a list with a row missing is no list of the owner's.
            throw RunTimeError(cDBConnection::kErrStatement, QStringLiteral("Foxfetch"),
                               QStringLiteral("The asset %1 could not be stored.")
                                   .arg(modMarket::IdText(row.itemID)));
        }
        // After each stored row, the row's type gets an item value if it has none.
        ensureItemValues(row.typeID);
        // Every 25 rows the UI is pumped. The stop is checked after each row, so a stop returns
        // false only once the row in hand is saved.
        if (++stored % 25 == 0) {
            DoEvents();
        }
        if (RunState.stopRequested()) {
            return false;
        }
    }
    return true;
}

// Reads the item ids left in the table into a sorted list, so storedID can answer 0 without a
// query for any id not in it. The statements are then prepared; if any fails, the connection's
// errors are raised, or else a statement error is thrown. Setting insert and update in m_lookups
// switches cEVEAsset::Save to the prepared path.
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

// Unsetting insert and update sends later saves back to building their own commands; with
// m_indexed false, written notes stop being kept.
void cEVEAssets::dropIndex() {
    m_lookups.insert = nullptr;
    m_lookups.update = nullptr;
    m_prepared.reset();
    m_indexed = false;
    m_otherItems = {};
    m_written = {};
}

// Without an index, each call queries the table through a probe asset. With one, an item written
// earlier in this import answers from m_written, so a duplicate id in the list updates that row.
// An id absent from the sorted list answers 0 with no query, and only the rest run the prepared
// query, where no row or a null ID gives 0.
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
    // Reset before errors are raised, so the statement is ready for the next item even when
    // RaiseErrors throws.
    st.Reset();
    modMarket::RaiseErrors(modDBLog::Connection());
    return stored;
}

namespace {

// One node on the way down the tree: the row of an item (or the list it opens) and the next of
// its children to read.
struct AssetFrame {
    // The next child node to read; a null node means the frame is done.
    pugi::xml_node next;
    bool list = false;  // a contents list, not an item row
    AssetRow row;       // a list's: the parent and location its rows take
};

}  // namespace

std::vector<AssetRow> cEVEAssets::ReadRows(const pugi::xml_node& rowset) {
    // The tree is read with a stack of its own, not by recursion: a list nested thousands deep
    // must not use up the thread's stack. Items inside come before the item that holds them.
    std::vector<AssetRow> rows;
    std::vector<AssetFrame> stack;
    // The top frame is a list standing for the rowset itself, with a default row, so its rows get
    // parent -1 and heldAt 0.
    AssetFrame top;
    top.list = true;
    top.next = rowset.first_child();
    stack.push_back(top);
    while (!stack.empty()) {
        AssetFrame& frame = stack.back();
        // A frame runs out only after every child frame above it has been popped, so an item's row
        // is pushed after all the rows inside it.
        if (!frame.next) {
            if (!frame.list) {
                rows.push_back(frame.row);
            }
            stack.pop_back();
            continue;
        }
        const pugi::xml_node node = frame.next;
        frame.next = node.next_sibling();
        // A contents list's rows belong to the item that owns the list, whose id and location
        // the list's frame carries.
        AssetFrame child;
        child.next = node.first_child();
        // Worked: for item A at 60003760 holding a list with item B, the list's frame gets parent
        // A and heldAt 60003760, and B copies both from the list frame. B's row is emitted before
        // A's, and an item inside B gets heldAt equal to B's own location.
        child.row.itemIDParent = frame.list ? frame.row.itemIDParent : frame.row.itemID;
        child.row.heldAt = frame.list ? frame.row.heldAt : frame.row.locationID;
        try {
            const Money itemID = readAttribute(node, "itemID", ReadCurrency);
            // A node whose itemID reads as zero is taken as a contents list. The nearest item
            // frame below it on the stack counts it in lists; a list straight under the top frame
            // is counted by none.
            if (itemID == Money()) {
                child.list = true;
                for (auto holder = stack.rbegin(); holder != stack.rend(); ++holder) {
                    if (!holder->list) {
                        ++holder->row.lists;
                        break;
                    }
                }
            } else {
                AssetRow& row = child.row;
                row.itemID = itemID;
                row.flag = readAttribute(node, "flag", ReadInt32);
                row.locationID = readAttribute(node, "locationID", ReadInt64);
                row.quantity = readAttribute(node, "quantity", ReadInt32);
                row.rawQuantity = readAttribute(node, "rawQuantity", ReadInt32);
                row.singleton = readAttribute(node, "singleton", ReadInt32);
                row.typeID = readAttribute(node, "typeID", ReadInt32);
            }
        } catch (const std::exception& failure) {
            writeFailure(QStringLiteral("cEVEAssets:ParseXMLRow->"), failure,
                         child.row.itemIDParent.toWhole());
            throw;
        }
        stack.push_back(std::move(child));
    }
    return rows;
}

// Takes number, source and description from a RunTimeError, otherwise 0, Foxfetch and what(); the
// given id follows after a comma. Without AppLog nothing is written.
void cEVEAssets::writeFailure(const QString& source, const std::exception& failure,
                              std::int64_t id) {
    if (!AppLog) {
        return;
    }
    const auto* runTime = dynamic_cast<const RunTimeError*>(&failure);
    AppLog->WriteLog(cAppLog::ApplicationError,
                     cAppLog::FailureText(source, runTime ? runTime->number() : 0,
                                          runTime ? runTime->source() : QStringLiteral("Foxfetch"),
                                          runTime ? runTime->description()
                                                  : QString::fromStdString(failure.what())) +
                         QStringLiteral(", ") + QString::number(id));
}

// A type already handled by this object returns at once. A type with no item value gets one of
// zero.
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

// A location within plus or minus kLargestLocation goes in as whole currency. Any other is logged
// once per import through m_unstorable and stored as -1.
Money cEVEAssets::locationColumn(std::int64_t locationID) {
    if (locationID <= kLargestLocation && locationID >= -kLargestLocation) {
        return Money::fromWhole(locationID);
    }
    if (std::find(m_unstorable.begin(), m_unstorable.end(), locationID) == m_unstorable.end()) {
        m_unstorable.push_back(locationID);
        modMarket::WriteLog(cAppLog::InfoMsg,
                            QStringLiteral("cEVEAssets:Replace-> location_id %1 cannot be stored "
                                           "in the locationID column; its items are stored with "
                                           "location, station, solar system and region -1.")
                                .arg(locationID));
    }
    return Money::fromWhole(kUnknownPlace);
}

// Sets station, solar system and region from one location, and leaves them as they were below
// 60000000. An id above the int32 range that m_structurePlace places becomes a structure with that
// system and region. Otherwise office ranges map to their station, and an id still above int32
// throws Overflow; the catch logs it and leaves the asset's place unchanged. A station that is not
// found gives 0 for all three.
void cEVEAssets::place(std::int64_t location, cEVEAsset& asset) {
    if (location < kFirstStationLocation) {
        return;
    }
    if (location > kLargestLocation) {
        // Nothing the desktop can look up: the place is unknown, as a structure's that cannot
        // be asked about.
        locationColumn(location);
        asset.setstationID(cEVEAsset::kInStructure);
        asset.setsolarSystemID(kUnknownPlace);
        asset.setregionID(kUnknownPlace);
        return;
    }
    try {
        std::int32_t solarSystemID = 0;
        std::int32_t regionID = 0;
        if (location > std::numeric_limits<std::int32_t>::max() && m_structurePlace &&
            m_structurePlace(location, &solarSystemID, &regionID)) {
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
        writeFailure(QStringLiteral("cEVEAssets:RealLocationFromLocationID->"), failure, location);
    }
}

// Every answer is cached, a missing station too (found false), so each station id is loaded at
// most once per object.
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

// Group ids are cached per type, whatever the look-up returns.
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

// The statement text chooses both the log source and the name of the second parameter. Errors are
// flushed to the log and std::exception is caught here, so a failed delete lets the caller go on.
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
