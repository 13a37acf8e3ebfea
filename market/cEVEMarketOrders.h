#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "api/RequestPrefetcher.h"
#include "app/Money.h"
#include "market/OrderRow.h"
#include "market/modMarket.h"

class cEVEAPIKey;
class cEVEChar;
class cEVEMarketOrder;
class cXMLCacheFile;
namespace pugi {
class xml_node;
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

    // Replaces the owner's orders with rows read elsewhere (another source of the same orders),
    // as a new list is: in one transaction with the source's cache rows, which `storeCacheRows`
    // stores once every row is in. A row may carry the solarSystemID and regionID of a location
    // no station row knows. False when the replacement failed or a row could not be stored; the
    // owner then keeps the orders it had. A stop leaves them too (true).
    bool Replace(const std::vector<OrderRow>& rows, std::int32_t charOrCorp,
                 const cEVEChar& character, const std::function<bool()>& storeCacheRows);

    // The rows of an order list's rowset in one pass. A row issued before `issueLimit` is
    // read no further than its date, as one of state 4 and above is no further than its state:
    // neither is stored. A row that cannot be read raises its failure. Texts are views into
    // the document.
    static std::vector<OrderRow> ReadRows(const pugi::xml_node& rowset, std::int32_t charOrCorp,
                                          const QDateTime& issueLimit);
    // Orders issued before this are not stored (90 days before the local clock's now).
    static QDateTime issueLimit();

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
    // The delete and the rows of a replacement whose transaction is open; false when a stop
    // ended it. A row that cannot be stored raises.
    bool replaceRows(const std::vector<OrderRow>& rows, std::int32_t charOrCorp,
                     const cEVEChar& character);
    void storeRow(const OrderRow& row, cEVEMarketOrder& mo, std::int32_t charOrCorp);
    void onOrderChanged(cEVEMarketOrder& mo, std::int32_t eValueOld);
    // The stored rows of the document's order ids, read with one query per many ids.
    void readStoredIDs(const std::vector<const OrderRow*>& rows);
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
