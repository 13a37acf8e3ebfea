#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "api/RequestPrefetcher.h"
#include "app/Money.h"
#include "market/AssetRow.h"
#include "market/cEVEAsset.h"
#include "market/modMarket.h"

class cEVEAPIKey;
class cEVEChar;
class cXMLCacheFile;
namespace pugi {
class xml_node;
}  // namespace pugi

// The downloader of one owner's assets (a character's own, or its corporation's): fetches the
// asset tree through the XML cache and, for a new document, replaces the owner's stored assets
// with every item of the tree, each linked to the item that holds it. A type met for the first
// time gets its placeholder item values. Lives for one download step.
class cEVEAssets {
public:
    cEVEAssets();
    ~cEVEAssets();
    cEVEAssets(const cEVEAssets&) = delete;
    cEVEAssets& operator=(const cEVEAssets&) = delete;

    static QString TypeName() { return QStringLiteral("cEVEAssets"); }

    // `ALCount` events go to this listener.
    void setALCountHandler(modMarket::CountHandler handler) { m_onCount = std::move(handler); }

    // The character's own assets. True when a document was obtained (fresh or from the cache);
    // false without a request when the account has no personal key, when the fetch failed, and
    // after a failure of the import or its commit (the owner then keeps the assets it had).
    bool GetAssetListCharXML(const cEVEAPIKey& key, const cEVEChar& character);
    // The corporation's assets, through the corporation key.
    bool GetAssetListCorpXML(const cEVEAPIKey& key, const cEVEChar& character);

    // The request a download of `side` (1 personal, 2 corporation) makes; none when the key
    // lacks the side.
    static std::vector<RequestPrefetcher::Request> FirstRequests(const cEVEAPIKey& key,
                                                                 const cEVEChar& character,
                                                                 std::int32_t side);

    // The solar system and region of a location beyond the station ids (a player-owned
    // structure, which no station column can hold): false when it is not known. Without it
    // such a location is read by the station rule.
    using StructurePlace = std::function<bool(std::int64_t locationID, std::int32_t* solarSystemID,
                                              std::int32_t* regionID)>;
    void setStructurePlace(StructurePlace place) { m_structurePlace = std::move(place); }

    // Replaces the owner's assets with rows read elsewhere (another source of the same assets),
    // as a new list is: in one transaction with the source's cache rows, which `storeCacheRows`
    // stores once every row is in. False when the replacement failed or a row could not be
    // stored; the owner then keeps the assets it had. A stop leaves them too (true).
    bool Replace(const std::vector<AssetRow>& rows, std::int32_t charOrCorp, const cEVEAPIKey& key,
                 const cEVEChar& character, const std::function<bool()>& storeCacheRows);

    // The rows of an asset list's rowset in one pass, in the order they are stored. A row that
    // cannot be read raises its failure (logged with the id of the item that holds it).
    static std::vector<AssetRow> ReadRows(const pugi::xml_node& rowset);

    // The locations of the last import that the locationID column cannot hold, each once: their
    // items are stored with -1 for the location, station, solar system and region.
    const std::vector<std::int64_t>& UnstorableLocations() const { return m_unstorable; }

    // Delete one owner's stored assets. The personal delete also removes the character's rows
    // stored without an account (EVEUserID 0).
    void DeleteEVEAssetsForCharID(std::int32_t eveUserID, std::int32_t characterID);
    void DeleteEVEAssetsForCorpID(std::int32_t eveUserID, std::int32_t corpID);

    std::int32_t AssetCount() const { return m_assetCount; }
    bool ParsePending() const { return m_parsePending; }
    cXMLCacheFile& XMLCache() { return *m_cache; }
    // Why a download of this object failed: the first document it asked for that did not
    // arrive, as the EVE API client said it ("HTTP Error: 503, Service Unavailable"); empty
    // while every one arrived.
    QString LastError() const;

private:
    struct Station {
        bool found = false;
        std::int32_t stationID = 0;
        std::int32_t solarSystemID = 0;
        std::int32_t regionID = 0;
    };

    bool download(const QString& path, const QString& body, std::int32_t queryType,
                  std::int32_t charOrCorp, const cEVEAPIKey& key, const cEVEChar& character);
    // The owner's rows are replaced only by a document that parses and holds its rowset; the
    // delete and the inserts run in one transaction with the document's cache row, which a stop
    // or a failure rolls back. False when the replacement failed.
    bool replace(std::int32_t charOrCorp, const cEVEAPIKey& key, const cEVEChar& character);
    // The delete and the rows of a replacement whose transaction is open; false when a stop
    // ended it. A row that cannot be stored raises.
    bool replaceRows(const std::vector<AssetRow>& rows, std::int32_t charOrCorp,
                     const cEVEAPIKey& key, const cEVEChar& character);
    // Sets the asset's station, solar system and region from a location id (offices map to
    // their station; below 60,000,000 nothing changes).
    void place(std::int64_t locationID, cEVEAsset& asset);
    // The locationID column's value of a location: -1 for one it cannot hold (logged once).
    Money locationColumn(std::int64_t locationID);
    // The standard failure line of `source`, followed by the id it concerns.
    static void writeFailure(const QString& source, const std::exception& failure, std::int64_t id);
    void ensureItemValues(std::int32_t typeID);
    const Station& station(std::int32_t stationID);
    std::int32_t groupID(std::int32_t typeID);
    // Which item ids are stored: those of other owners, read once after the owner's rows went,
    // and those written by this import; with it the row statements are prepared for the whole
    // import. Without it every row asks the table and builds its own commands.
    void indexStoredItems();
    void dropIndex();
    std::int32_t storedID(Money itemID);
    void deleteOwner(const QString& statement, std::int32_t eveUserID, std::int32_t ownerID);
    void count(std::int32_t eType, std::int32_t lValue) const;

    std::unique_ptr<cXMLCacheFile> m_cache;
    bool m_parsePending = true;
    std::int32_t m_assetCount = 0;
    modMarket::CountHandler m_onCount;
    StructurePlace m_structurePlace;
    // Static data and item-value rows do not change during an import: each is asked once.
    cEVEAsset::Lookups m_lookups;
    std::unordered_map<std::int32_t, Station> m_stations;
    std::unordered_map<std::int32_t, std::int32_t> m_groups;
    std::unordered_set<std::int32_t> m_valuedTypes;
    struct Prepared;
    std::unique_ptr<Prepared> m_prepared;
    bool m_indexed = false;
    std::vector<std::int64_t> m_otherItems;  // sorted
    std::unordered_map<std::int64_t, std::int32_t> m_written;
    std::vector<std::int64_t> m_unstorable;
};
