#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "api/RequestPrefetcher.h"
#include "app/Money.h"
#include "wallet/TransactionRow.h"
#include "wallet/modWallet.h"

class cEVEAPIKey;
class cEVEChar;
class cEVEWalletTransactionPage;
class cXMLCacheFile;

// The downloader of wallet transactions: walks a character's wallet (1000) or the seven wallet
// divisions of its corporation back page by page through the XML cache, and stores every
// transaction not stored yet that the import filter lets through. Lives for one download step.
class cEVEWalletTransactions {
public:
    cEVEWalletTransactions();
    ~cEVEWalletTransactions();
    cEVEWalletTransactions(const cEVEWalletTransactions&) = delete;
    cEVEWalletTransactions& operator=(const cEVEWalletTransactions&) = delete;

    static QString TypeName() { return QStringLiteral("cEVEWalletTransactions"); }

    // `WTCount` events go to this listener.
    void setWTCountHandler(modWallet::CountHandler handler) { m_onCount = std::move(handler); }

    // The character's transactions (wallet 1000). False without a request when the account has
    // no personal key, and after a run-time failure (rows stored before it stay).
    bool GetWalletTransactionCharXML(const cEVEAPIKey& key, const cEVEChar& character);
    // The corporation's transactions, wallets 1000 to 1006, through the corporation key.
    bool GetWalletTransactionCorpXML(const cEVEAPIKey& key, const cEVEChar& character);

    // The first request of every wallet a download of `side` (1 personal, 2 corporation) walks,
    // in the order it makes them; none when the key lacks the side.
    static std::vector<RequestPrefetcher::Request> FirstRequests(const cEVEAPIKey& key,
                                                                 const cEVEChar& character,
                                                                 std::int32_t side);

    // Stores the rows of one document; returns the smallest transactionID among its rows, -1
    // for an empty rowset (row count 0), 0 when the text is no well-formed document or has no
    // rowset (row count unchanged) and after a run-time failure (which it logs).
    Money ParseXML(const cEVEChar& character, const QString& xml, std::int32_t charOrCorp,
                   std::int32_t wallet, std::int32_t& rowCount);

    // Stores the rows of a page that came by another road, exactly as a page of the walk
    // (existence tests, import filter, derived columns, sales tax, `WTCount` row events), joining
    // the caller's transaction. Returns the smallest transactionID, -1 for no rows; `whole` turns
    // false after a stop. Raises on a run-time failure, with none of the page stored.
    Money ImportRows(const cEVEChar& character, const std::vector<TransactionRow>& rows,
                     std::int32_t charOrCorp, std::int32_t wallet, std::int32_t& rowCount,
                     bool& whole);

    // Whether the transaction is stored for this side (sale, purchase) and kind of download.
    bool ExistByTransactionID(Money transactionID, std::int32_t charOrCorp,
                              std::int32_t transactionType);

    bool ParsePending() const { return m_parsePending; }
    cXMLCacheFile& XMLCache() { return *m_cache; }
    // Why a download of this object failed: the first document it asked for that did not
    // arrive, as the EVE API client said it ("HTTP Error: 503, Service Unavailable"); empty
    // while every one arrived.
    QString LastError() const;

private:
    // The walk of one wallet, giving the user interface `yields` turns between pages; raises
    // RunTimeError on a run-time failure.
    void walk(const QString& url, const QString& baseBody, std::int32_t queryType,
              const cEVEChar& character, std::int32_t charOrCorp, std::int32_t wallet, int yields);
    // Reads a page and stores its rows; `read` hears the rows the page holds and their smallest
    // id before any of them is stored.
    Money parse(const cEVEChar& character, const QByteArray& xml, std::int32_t charOrCorp,
                std::int32_t wallet, std::int32_t& rowCount, bool& whole,
                const std::function<void(const modWallet::PageResult& read)>& read = {});
    bool exists(Money transactionID, std::int32_t charOrCorp, std::int32_t transactionType);
    void count(std::int32_t eType, std::int32_t lValue) const;

    std::unique_ptr<cXMLCacheFile> m_cache;
    // The statements of the walk, prepared on its first page.
    std::unique_ptr<cEVEWalletTransactionPage> m_page;
    std::vector<TransactionRow> m_rows;  // of the page being stored
    bool m_parsePending = true;
    modWallet::CountHandler m_onCount;
};
