#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "api/RequestPrefetcher.h"
#include "app/Money.h"
#include "wallet/JournalRow.h"
#include "wallet/modWallet.h"

class cEVEAPIKey;
class cEVEChar;
class cEVEWalletJournal;
class cEVEWalletJournalPage;
class cXMLCacheFile;
namespace pugi {
class xml_node;
}

// The downloader of the wallet journal: walks a character's wallet (1000) or the seven wallet
// divisions of its corporation back page by page through the XML cache, stores every entry not
// stored yet and links the tax entry of each stored market transaction to its sale. Keeps the
// keys of the entries it stored during its life (a walk can store hundreds of thousands; the
// rows themselves are in the table). Lives for one download step.
class cEVEWalletJournals {
public:
    cEVEWalletJournals();
    ~cEVEWalletJournals();
    cEVEWalletJournals(const cEVEWalletJournals&) = delete;
    cEVEWalletJournals& operator=(const cEVEWalletJournals&) = delete;

    static QString TypeName() { return QStringLiteral("cEVEWalletJournals"); }

    // `WJCount` events go to this listener.
    void setWJCountHandler(modWallet::CountHandler handler) { m_onCount = std::move(handler); }

    // The character's journal (wallet 1000). False without a request when the account has no
    // personal key, and after a run-time failure (entries stored before it stay).
    bool GetWalletJournalCharXML(const cEVEAPIKey& key, const cEVEChar& character);
    // The corporation's journal, wallets 1000 to 1006, through the corporation key.
    bool GetWalletJournalCorpXML(const cEVEAPIKey& key, const cEVEChar& character);

    // The first request of every wallet a download of `side` (1 personal, 2 corporation) walks,
    // in the order it makes them; none when the key lacks the side.
    static std::vector<RequestPrefetcher::Request> FirstRequests(const cEVEAPIKey& key,
                                                                 const cEVEChar& character,
                                                                 std::int32_t side);

    // Stores the entries of one document; returns the smallest refID among its rows, -1 for an
    // empty rowset, 0 when the text is no well-formed document or has no rowset and after a
    // run-time failure (which it logs). The row count is set only when the rowset has rows.
    Money ParseXML(const cEVEChar& character, const QString& xml, std::int32_t charOrCorp,
                   std::int32_t wallet, std::int32_t& rowCount);

    // Whether the entry is stored for this side, wallet and owner.
    bool ExistByRefIDUnique(const QString& refIDUnique, std::int32_t charOrCorp,
                            std::int32_t wallet, std::int32_t characterID);

    // Records a stored entry under its Key ("WALJ" + ID); a key already present is ignored.
    void Add(const cEVEWalletJournal& entry);
    int Count() const { return static_cast<int>(m_ids.size()); }
    bool Contains(const QString& key) const;

    bool ParsePending() const { return m_parsePending; }
    cXMLCacheFile& XMLCache() { return *m_cache; }
    // Why a download of this object failed: the first document it asked for that did not
    // arrive, as the EVE API client said it ("HTTP Error: 503, Service Unavailable"); empty
    // while every one arrived.
    QString LastError() const;

private:
    void walk(const QString& url, const QString& baseBody, std::int32_t queryType,
              const cEVEChar& character, std::int32_t charOrCorp, std::int32_t wallet, int yields);
    // Reads a document's rows, tells `read` (when set) what it holds and stores them; a row that
    // cannot be read raises its failure before any of them is stored.
    Money parse(const cEVEChar& character, const QByteArray& xml, std::int32_t charOrCorp,
                std::int32_t wallet, std::int32_t& rowCount, bool& whole,
                const std::function<void(const modWallet::PageResult&)>& read);
    bool exists(const QString& refIDUnique, std::int32_t charOrCorp, std::int32_t wallet,
                std::int32_t characterID);
    void count(std::int32_t eType, std::int32_t lValue) const;

    std::unique_ptr<cXMLCacheFile> m_cache;
    // The statements of the walk, prepared on its first page.
    std::unique_ptr<cEVEWalletJournalPage> m_page;
    std::vector<modWallet::JournalRow> m_rows;  // of the page being stored
    std::unordered_set<std::int32_t> m_ids;     // the IDs behind the keys
    bool m_parsePending = true;
    modWallet::CountHandler m_onCount;
};
