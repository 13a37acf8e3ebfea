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
#include "market/cEVEAsset.h"
#include "market/modMarket.h"

class cEVEAPIKey;
class cEVEChar;
class cXMLCacheFile;
namespace pugi {
class xml_document;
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
    using StructurePlace =
        std::function<bool(Money locationID, std::int32_t* solarSystemID, std::int32_t* regionID)>;
    void setStructurePlace(StructurePlace place) { m_structurePlace = std::move(place); }

    // Replaces the owner's assets with the tree of a document made elsewhere in the form the
    // asset list has (another source of the same assets), as a new list is: in one
    // transaction with what `storeSource` stores (false from it ends the replacement). False
    // when the replacement failed; the owner then keeps the assets it had.
    bool ReplaceFromDocument(const pugi::xml_document& document, std::int32_t charOrCorp,
                             const cEVEAPIKey& key, const cEVEChar& character,
                             const std::function<bool()>& storeSource);

    // Walks and stores the tree of one document (without deleting anything first); returns
    // AssetCount, 0 when the text is no document, has no rowset, a failure ended the walk or the
    // commit failed.
    std::int32_t ParseXML(const QString& xml, std::int32_t charOrCorp, const cEVEAPIKey& key,
                          const cEVEChar& character);
    // Walks one node and everything below it, without recursion, in the order of a depth-first
    // walk; `asset` is the node's record, prepared by the caller with the owner, the parent and
    // the inherited location.
    void ParseXMLRow(const pugi::xml_node& node, cEVEAsset& asset);
    // Sets the asset's station, solar system and region from a location id (offices map to
    // their station; below 60,000,000 nothing changes).
    void RealLocationFromLocationID(Money locationID, cEVEAsset& asset);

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
    // The delete and the walk of a replacement whose transaction is open.
    bool replaceRows(const pugi::xml_node& rowset, std::int32_t charOrCorp, const cEVEAPIKey& key,
                     const cEVEChar& character, modMarket::ReplaceTransaction& transaction);
    void walk(const pugi::xml_node& rowset, std::int32_t charOrCorp, const cEVEAPIKey& key,
              const cEVEChar& character);
    struct Frame;
    // Counts a node and reads an item row into its record; false when a stop ends the node
    // there (it is neither stored nor walked further).
    bool enterNode(Frame& frame);
    // Pops the innermost node; the outermost hands its record back to the caller's.
    static void popFrame(std::vector<Frame>& stack, cEVEAsset& first);
    // The standard failure line of `source`, followed by the id it concerns.
    static void writeFailure(const QString& source, const std::exception& failure, Money id);
    // A child of `node`'s item: the owner copied, parent and inherited location set.
    void prepareChild(const cEVEAsset& owner, Money parentItemID, Money locationID,
                      cEVEAsset& child);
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
};
