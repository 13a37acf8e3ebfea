#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "api/RequestPrefetcher.h"
#include "app/Money.h"
#include "market/modMarket.h"

class cEVEAPIKey;
class cEVEChar;
class cEVEMarketOrder;
class cXMLCacheFile;
namespace pugi {
class xml_document;
class xml_node;
class xpath_node_set;
}  // namespace pugi

// The downloader of one owner's market orders (a character's own, or its corporation's): fetches
// the order list through the XML cache and, for a new document, replaces the owner's stored
// orders with its rows. An order with no volume left gets a market alert. Lives for one step.
class cEVEMarketOrders {
public:
    cEVEMarketOrders();
    ~cEVEMarketOrders();
    cEVEMarketOrders(const cEVEMarketOrders&) = delete;
    cEVEMarketOrders& operator=(const cEVEMarketOrders&) = delete;

    static QString TypeName() { return QStringLiteral("cEVEMarketOrders"); }

    // `MOCount` events go to this listener.
    void setMOCountHandler(modMarket::CountHandler handler) { m_onCount = std::move(handler); }

    // The character's own orders. True when a document was obtained (fresh or from the cache);
    // false without a request when the account has no personal key, when the fetch failed, and
    // after a failure of the import or its commit (the owner then keeps the orders it had).
    bool GetMarketOrdersCharXML(const cEVEAPIKey& key, const cEVEChar& character);
    // The corporation's orders, through the corporation key.
    bool GetMarketOrdersCorpXML(const cEVEAPIKey& key, const cEVEChar& character);

    // The request a download of `side` (1 personal, 2 corporation) makes; none when the key
    // lacks the side.
    static std::vector<RequestPrefetcher::Request> FirstRequests(const cEVEAPIKey& key,
                                                                 const cEVEChar& character,
                                                                 std::int32_t side);

    // Replaces the owner's orders with the rows of a document made elsewhere in the form the
    // order list has (another source of the same orders), as a new list is: in one transaction
    // with what `storeSource` stores (false from it ends the replacement). A row may carry the
    // solarSystemID and regionID of a location no station row knows. False when the
    // replacement failed; the owner then keeps the orders it had.
    bool ReplaceFromDocument(const pugi::xml_document& document, std::int32_t charOrCorp,
                             const cEVEChar& character, const std::function<bool()>& storeSource);

    // Walks the rows of one document and stores them (without deleting anything first); returns
    // the number of rows walked, 0 when the text is no document, has no rows or the commit failed.
    std::int32_t ParseXML(const QString& xml, std::int32_t charOrCorp, const cEVEChar& character);

    // Deletes the stored orders of the character (1) or of its account's corporation (2).
    void DeleteMOAllEx(const cEVEChar& character, std::int32_t charOrCorp);
    // Deletes every order, of any owner, whose DateValidThru lies before `when`.
    void DeleteMOByDateValidThru(const QDateTime& when);
    // Whether the order id is stored under any owner, with the first row's ID and orderState
    // (orderState -1 when it is not). Raises RunTimeError when the database cannot answer.
    bool MOExistsByOrderID(Money orderID, std::int32_t& id, std::int32_t& orderState);

    bool ParsePending() const { return m_parsePending; }
    cXMLCacheFile& XMLCache() { return *m_cache; }
    // Why a download of this object failed: the first document it asked for that did not
    // arrive, as the EVE API client said it ("HTTP Error: 503, Service Unavailable"); empty
    // while every one arrived.
    QString LastError() const;

private:
    bool download(const QString& path, const QString& body, std::int32_t queryType,
                  const cEVEChar& character, std::int32_t charOrCorp);
    // The owner's rows are replaced only by a document that parses and holds its rowset, in one
    // transaction with the document's cache row; a stop or a failure rolls both back. False when
    // the replacement failed.
    bool replace(std::int32_t charOrCorp, const cEVEChar& character);
    bool replaceWith(const pugi::xml_document& document, bool usable, std::int32_t charOrCorp,
                     const cEVEChar& character, const std::function<bool()>& storeSource);
    std::int32_t walk(const pugi::xml_document& document, std::int32_t charOrCorp,
                      const cEVEChar& character);
    void parseRow(const pugi::xml_node& row, cEVEMarketOrder& mo, std::int32_t charOrCorp);
    void onOrderChanged(cEVEMarketOrder& mo, std::int32_t eValueOld);
    // The stored rows of the document's order ids, read with one query per many ids.
    void readStoredIDs(const pugi::xpath_node_set& rows);
    QString memberName(std::int32_t characterID);
    void setType(cEVEMarketOrder& mo, std::int32_t typeID);
    void count(std::int32_t eType, std::int32_t lValue) const;
    // Runs a delete; each database error is logged (event id 105) and cleared.
    void runDelete(const QString& statement);

    struct Walk;

    std::unique_ptr<cXMLCacheFile> m_cache;
    Walk* m_walk = nullptr;  // the document being walked
    bool m_parsePending = true;
    modMarket::CountHandler m_onCount;
};
