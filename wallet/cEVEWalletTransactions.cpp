/*
 * Downloads wallet transactions for a character (one wallet) or its corporation (wallets
 * modWallet::kFirstWallet to kLastCorpWallet) and hands each wallet to the shared page walk in
 * modWallet. For each fetched page, `parse` reads the rows into m_rows and reports their count and
 * smallest id to the walk's `read` callback before any row is stored. It then stores them through
 * one cEVEWalletTransactionPage, which is created on first use and kept, so later pages reuse it.
 * Progress goes to the optional count listener: event 0 resets, 3 names the wallet, 1 gives the
 * page number and 2 reports each stored row. The public entry points catch std::exception, log it
 * and return false or 0, while walk, parse and ImportRows let failures raise.
 */
#include "wallet/cEVEWalletTransactions.h"

#include <pugixml.hpp>

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "accounts/modDBLog.h"
#include "api/EveApiRequest.h"
#include "api/cXMLCacheFile.h"
#include "api/modXMLUtil.h"
#include "app/UiPump.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/db/cDBTransaction.h"
#include "app/modApp.h"
#include "wallet/cEVEWalletTransactionPage.h"

namespace {

const QString kCharPath = QStringLiteral("/char/WalletTransactions.xml.aspx");
const QString kCorpPath = QStringLiteral("/corp/WalletTransactions.xml.aspx");
constexpr std::int32_t kCharQueryType = 5;
constexpr std::int32_t kCorpQueryType = 6;

// Whether the import filter lets a new transaction in: 1 every one, 2 personal ones only,
// 3 corporation ones only, any other value none.
bool passesImportFilter(std::uint8_t transactionFor) {
    // Without an Application object the filter counts as 1, so every new transaction is let in;
    // the setting is read again for each row.
    const int filter = Application ? Application->WTImportFilter() : 1;
    switch (filter) {
        case 1:
            return true;
        case 2:
            return transactionFor == TransactionRow::Personal;
        case 3:
            return transactionFor == TransactionRow::Corporation;
        default:
            return false;
    }
}

// The body of the walk of one wallet, before its paging.
QString walletBody(const cEVEAPIKey& key, const cEVEChar& character, std::int32_t side,
                   std::int32_t wallet) {
    // Side 1 asks by the character's id; any other side uses the corporation body with the wallet
    // as accountKey, e.g. wallet 1003 appends "&accountKey=1003".
    if (side == 1) {
        return key.CharRequestBody(character.EVEcharID());
    }
    return key.CorpRequestBody() + QStringLiteral("&accountKey=") + QString::number(wallet);
}

}  // namespace

std::vector<RequestPrefetcher::Request> cEVEWalletTransactions::FirstRequests(
    const cEVEAPIKey& key, const cEVEChar& character, std::int32_t side) {
    // A negative key id for the asked side means the key lacks it, so no request is planned.
    if ((side == 1 ? key.KeyIDChar() : key.KeyIDCorp()) < 0) {
        return {};
    }
    // The lambda is called during FirstPages, once per wallet, so capturing the arguments by
    // reference holds.
    return modWallet::FirstPages(
        EveApiBaseURL() + (side == 1 ? kCharPath : kCorpPath), side,
        [&](std::int32_t wallet) { return walletBody(key, character, side, wallet); });
}

cEVEWalletTransactions::cEVEWalletTransactions() : m_cache(std::make_unique<cXMLCacheFile>()) {
    // WalkPages reads this flag: false means the cache served a copy already imported, which is
    // then only scanned.
    m_cache->TrackParsePending(m_parsePending);
    // Fetched documents are held; WalkPages hands cache.StoreFetched to StorePage together with
    // each page's import.
    m_cache->setHoldFetched(true);
}

cEVEWalletTransactions::~cEVEWalletTransactions() = default;

QString cEVEWalletTransactions::LastError() const {
    return m_cache->FirstError();
}

void cEVEWalletTransactions::count(std::int32_t eType, std::int32_t lValue) const {
    // Events are dropped when no listener is set.
    if (m_onCount) {
        m_onCount(eType, lValue);
    }
}

bool cEVEWalletTransactions::GetWalletTransactionCharXML(const cEVEAPIKey& key,
                                                         const cEVEChar& character) {
    const QString source =
        QStringLiteral("cEVEWalletTransactionUtil:GetWalletTransactionCharXML->");
    modWallet::Trace(source, key, character);
    try {
        // A missing key returns false before any status message or count event.
        if (key.KeyIDChar() < 0) {
            return false;
        }
        const QString url = EveApiBaseURL() + kCharPath;
        modApp::StatusMsg(QStringLiteral("Attempting to download ") + url + QStringLiteral(" ..."));
        const QString baseBody = walletBody(key, character, 1, modWallet::kFirstWallet);
        // Event 0 resets the listener before event 3 names the wallet, as the corporation loop
        // does for each wallet.
        count(0, 0);
        count(3, modWallet::kFirstWallet);
        // The character walk gives the user interface one turn between pages; the corporation walk
        // gives none.
        walk(url, baseBody, kCharQueryType, character, 1, modWallet::kFirstWallet, 1);
        return true;
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

bool cEVEWalletTransactions::GetWalletTransactionCorpXML(const cEVEAPIKey& key,
                                                         const cEVEChar& character) {
    const QString source =
        QStringLiteral("cEVEWalletTransactionUtil:GetWalletTransactionCorpXML->");
    modWallet::Trace(source, key, character);
    try {
        if (key.KeyIDCorp() < 0) {
            return false;
        }
        // Wallets are walked in order; a failure in one raises out of the loop, so the later
        // wallets are not asked.
        for (std::int32_t wallet = modWallet::kFirstWallet; wallet <= modWallet::kLastCorpWallet;
             ++wallet) {
            count(0, 0);
            count(3, wallet);
            const QString url = EveApiBaseURL() + kCorpPath;
            modApp::StatusMsg(QStringLiteral("Attempting to download ") + url +
                              QStringLiteral(" for wallet #") + QString::number(wallet) +
                              QStringLiteral(" ..."));
            const QString baseBody = walletBody(key, character, 2, wallet);
            walk(url, baseBody, kCorpQueryType, character, 2, wallet, 0);
            // A stop ends the corporation download between wallets; within a wallet, nextPage ends
            // the paging.
            if (RunState.stopRequested()) {
                break;
            }
        }
        return true;
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

void cEVEWalletTransactions::walk(const QString& url, const QString& baseBody,
                                  std::int32_t queryType, const cEVEChar& character,
                                  std::int32_t charOrCorp, std::int32_t wallet, int yields) {
    // "transactionID" is the attribute ScanPage reads from an already imported page to find the
    // next fromID.
    modWallet::WalkPages(
        *m_cache, url, baseBody, queryType, "transactionID", yields, m_parsePending,
        [this](std::int32_t page) { count(1, page); },
        [&](const QByteArray& xml,
            const std::function<void(const modWallet::PageResult& read)>& read) {
            modWallet::PageResult page;
            // parse fills the page's row count and whole flag, and its return becomes
            // page.smallest, which nextPage uses as the next fromID.
            page.smallest = parse(character, xml, charOrCorp, wallet, page.rows, page.whole, read);
            return page;
        });
}

Money cEVEWalletTransactions::ParseXML(const cEVEChar& character, const QString& xml,
                                       std::int32_t charOrCorp, std::int32_t wallet,
                                       std::int32_t& rowCount) {
    const QString source = QStringLiteral("cEVEWalletTransactions:ParseXML->");
    try {
        // The stop flag is not reported back here; parse only needs somewhere to write it.
        bool whole = true;
        // Converted to UTF-8 because the parser works on bytes.
        return parse(character, xml.toUtf8(), charOrCorp, wallet, rowCount, whole);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        // A failure yields a default Money, the same 0 a malformed document gives.
        return Money();
    }
}

Money cEVEWalletTransactions::parse(
    const cEVEChar& character, const QByteArray& xml, std::int32_t charOrCorp, std::int32_t wallet,
    std::int32_t& rowCount, bool& whole,
    const std::function<void(const modWallet::PageResult& read)>& read) {
    modWallet::Trace(QStringLiteral("cEVEWalletTransactions:ParseXML->"), charOrCorp, wallet);
    pugi::xml_document document;
    // Returns 0 with rowCount untouched; in the walk a smallest id of 0 then ends the paging in
    // nextPage.
    if (!LoadXMLText(document, xml)) {
        return Money();
    }
    const pugi::xml_node rowset = document.select_node("//eveapi/result/rowset").node();
    if (!rowset) {
        return Money();
    }
    // The member columns are read only when the side is not 1; m_rows is reused from page to page.
    cEVEWalletTransactionPage::ReadRows(rowset, charOrCorp != 1, m_rows);
    if (read) {
        modWallet::PageResult rows;
        for (const TransactionRow& row : m_rows) {
            // The smallest id is found before any store so the prefetcher can ask for the next
            // page meanwhile; e.g. ids 905, 901, 903 give 901 and 3 rows.
            if (rows.rows == 0 || row.transactionID < rows.smallest) {
                rows.smallest = row.transactionID;
            }
            ++rows.rows;
        }
        read(rows);
    }
    return ImportRows(character, m_rows, charOrCorp, wallet, rowCount, whole);
}

Money cEVEWalletTransactions::ImportRows(const cEVEChar& character,
                                         const std::vector<TransactionRow>& rows,
                                         std::int32_t charOrCorp, std::int32_t wallet,
                                         std::int32_t& rowCount, bool& whole) {
    // -1 marks an empty page; Import overwrites it with the smallest id of the rows it does.
    Money smallest = Money::fromWhole(-1);
    if (rows.empty()) {
        // Zero rows is fewer than kPageRows, so the walk ends after this page.
        rowCount = 0;
        return smallest;
    }
    // Created on the first non-empty page and kept, so later pages and wallets reuse it.
    if (!m_page) {
        m_page = std::make_unique<cEVEWalletTransactionPage>();
    }
    // count(2, row) reports each row's number after it is done; the filter is applied only to
    // transactions not stored yet.
    rowCount = m_page->Import(
        rows, TransactionOwner::Of(character, charOrCorp, wallet),
        [](const TransactionRow& row) { return passesImportFilter(row.transactionFor); }, smallest,
        whole, [this](std::int32_t row) { count(2, row); });
    return smallest;
}

bool cEVEWalletTransactions::ExistByTransactionID(Money transactionID, std::int32_t charOrCorp,
                                                  std::int32_t transactionType) {
    const QString source = QStringLiteral("cEVEWalletTransactions:ExistByTransactionID->");
    modWallet::Trace(source, transactionID, charOrCorp, transactionType);
    try {
        // Any failure is logged and reported as not stored.
        return exists(transactionID, charOrCorp, transactionType);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

bool cEVEWalletTransactions::exists(Money transactionID, std::int32_t charOrCorp,
                                    std::int32_t transactionType) {
    cDBConnection& db = modDBLog::Connection();
    // Values are written into the text itself; IdText gives the whole-number form of the id.
    const QString sql =
        QStringLiteral(
            "SELECT COUNT(ID) AS RecCount FROM twnav_tWalletTransactions WHERE transactionID = ") +
        modWallet::IdText(transactionID) + QStringLiteral(" AND CharOrCorp = ") +
        QString::number(charOrCorp) + QStringLiteral(" AND TransactionType = ") +
        QString::number(transactionType) + QStringLiteral(" ;");
    cDBRecordset rs = db.OpenRecordset(sql);
    // An empty result counts as not found, and an unreadable count reads as 0.
    const bool found = !rs.AtEnd() && rs.GetInt64(QStringLiteral("RecCount"), 0) > 0;
    rs.Close();
    // The first queued database error, if any, raises here after the recordset is closed, and
    // ExistByTransactionID turns it into false.
    RaiseFirstError(db);
    return found;
}
