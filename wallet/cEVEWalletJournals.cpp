/*
 * Downloads wallet journal pages from the EVE API, for one character wallet or for each
 * corporation wallet in turn, and stores their entries. The Get methods build each wallet's
 * request body and call walk, which pages through the XML cache with modWallet::WalkPages; each
 * fetched page goes to parse, which reads the rowset into m_rows, reports the row count and
 * smallest refID, and hands the rows to one cEVEWalletJournalPage kept across pages. ParseXML
 * instead stores one given page inside its own StorePage transaction. The IDs of stored entries
 * collect in m_ids, which Contains checks.
 */
#include "wallet/cEVEWalletJournals.h"

#include <pugixml.hpp>

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "accounts/modDBLog.h"
#include "api/EveApiRequest.h"
#include "api/cXMLCacheFile.h"
#include "api/modXMLUtil.h"
#include "app/NumberReader.h"
#include "app/UiPump.h"
#include "app/config/cApplication.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/db/cDBTransaction.h"
#include "app/modApp.h"
#include "wallet/cEVEWalletJournal.h"
#include "wallet/cEVEWalletJournalPage.h"
#include "wallet/cEVEWalletTransaction.h"

namespace {

const QString kCharPath = QStringLiteral("/char/WalletJournal.xml.aspx");
const QString kCorpPath = QStringLiteral("/corp/WalletJournal.xml.aspx");
constexpr std::int32_t kCharQueryType = 3;
constexpr std::int32_t kCorpQueryType = 4;
// The four placeholders are filled in the order exists adds its parameters: refIDUnique,
// CharOrCorp, WalletID, characterID.
const QString kExistsStatement = QStringLiteral(
    "SELECT COUNT(ID) AS RecCount FROM twnav_tWalletJournal WHERE refIDUnique = ? AND CharOrCorp "
    "= ? AND WalletID = ? AND characterID = ?;");

// The body of the walk of one wallet, before its paging.
QString walletBody(const cEVEAPIKey& key, const cEVEChar& character, std::int32_t side,
                   std::int32_t wallet) {
    // Side 1 uses the key's character body alone; any other side gets the corporation body plus
    // characterID and accountKey, e.g. wallet 1001 appends "&accountKey=1001".
    if (side == 1) {
        return key.CharRequestBody(character.EVEcharID());
    }
    return key.CorpRequestBody() + QStringLiteral("&characterID=") +
           QString::number(character.EVEcharID()) + QStringLiteral("&accountKey=") +
           QString::number(wallet);
}

}  // namespace

std::vector<RequestPrefetcher::Request> cEVEWalletJournals::FirstRequests(const cEVEAPIKey& key,
                                                                          const cEVEChar& character,
                                                                          std::int32_t side) {
    // A negative key ID for the requested side yields no first requests at all.
    if ((side == 1 ? key.KeyIDChar() : key.KeyIDCorp()) < 0) {
        return {};
    }
    return modWallet::FirstPages(
        EveApiBaseURL() + (side == 1 ? kCharPath : kCorpPath), side,
        [&](std::int32_t wallet) { return walletBody(key, character, side, wallet); });
}

// The cache reports its pending parses into m_parsePending, which walk passes on to WalkPages, and
// API errors only reach the status line.
cEVEWalletJournals::cEVEWalletJournals() : m_cache(std::make_unique<cXMLCacheFile>()) {
    m_cache->TrackParsePending(m_parsePending);
    m_cache->setHoldFetched(true);
    m_cache->setAPIErrorHandler([](std::int32_t, const QString& sMsg) {
        modApp::StatusMsg(QStringLiteral("API error: ") + sMsg);
    });
}

cEVEWalletJournals::~cEVEWalletJournals() = default;

QString cEVEWalletJournals::LastError() const {
    return m_cache->FirstError();
}

// Progress events are dropped when no m_onCount callback is set.
void cEVEWalletJournals::count(std::int32_t eType, std::int32_t lValue) const {
    if (m_onCount) {
        m_onCount(eType, lValue);
    }
}

void cEVEWalletJournals::Add(const cEVEWalletJournal& entry) {
    m_ids.insert(entry.ID());
}

// Only keys of the form "WALJ<number>" can match: "WALJ42" looks up ID 42 in m_ids, while "WALJx"
// fails to parse and gives false.
bool cEVEWalletJournals::Contains(const QString& key) const {
    if (!key.startsWith(QLatin1String("WALJ"))) {
        return false;
    }
    bool ok = false;
    const int id = QStringView(key).mid(4).toInt(&ok);
    return ok && m_ids.contains(id);
}

bool cEVEWalletJournals::GetWalletJournalCharXML(const cEVEAPIKey& key, const cEVEChar& character) {
    const QString source = QStringLiteral("cEVEWalletJournals:GetWalletJournalCharXML->");
    modWallet::Trace(source, key, character);
    try {
        // Without a character key ID nothing is downloaded and the call reports false.
        if (key.KeyIDChar() < 0) {
            return false;
        }
        const QString url = EveApiBaseURL() + kCharPath;
        modApp::StatusMsg(QStringLiteral("Attempting to download ") + url + QStringLiteral(" ..."));
        const QString baseBody = walletBody(key, character, 1, modWallet::kFirstWallet);
        // Progress is reset, then told the wallet, before the single character walk with
        // charOrCorp 1.
        count(0, 0);
        count(3, modWallet::kFirstWallet);
        walk(url, baseBody, kCharQueryType, character, 1, modWallet::kFirstWallet, 1);
        return true;
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

bool cEVEWalletJournals::GetWalletJournalCorpXML(const cEVEAPIKey& key, const cEVEChar& character) {
    const QString source = QStringLiteral("cEVEWalletJournals:GetWalletJournalCorpXML->");
    modWallet::Trace(source, key, character);
    try {
        if (key.KeyIDCorp() < 0) {
            return false;
        }
        // Each corporation wallet from kFirstWallet through kLastCorpWallet inclusive gets its own
        // walk; a stop request seen after a wallet ends the loop, yet the call still returns true.
        for (std::int32_t wallet = modWallet::kFirstWallet; wallet <= modWallet::kLastCorpWallet;
             ++wallet) {
            count(0, 0);
            count(3, wallet);
            const QString url = EveApiBaseURL() + kCorpPath;
            modApp::StatusMsg(QStringLiteral("Attempting to download ") + url +
                              QStringLiteral(" for wallet #") + QString::number(wallet) +
                              QStringLiteral(" ..."));
            const QString baseBody = walletBody(key, character, 2, wallet);
            walk(url, baseBody, kCorpQueryType, character, 2, wallet, 2);
            DoEvents();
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

void cEVEWalletJournals::walk(const QString& url, const QString& baseBody, std::int32_t queryType,
                              const cEVEChar& character, std::int32_t charOrCorp,
                              std::int32_t wallet, int yields) {
    // Pages are chained on the "refID" field; the first callback reports each page number, the
    // second parses the fetched XML into the PageResult WalkPages needs.
    modWallet::WalkPages(
        *m_cache, url, baseBody, queryType, "refID", yields, m_parsePending,
        [this](std::int32_t page) { count(1, page); },
        [&](const QByteArray& xml, const std::function<void(const modWallet::PageResult&)>& read) {
            modWallet::PageResult page;
            page.smallest = parse(character, xml, charOrCorp, wallet, page.rows, page.whole, read);
            return page;
        });
}

Money cEVEWalletJournals::ParseXML(const cEVEChar& character, const QString& xml,
                                   std::int32_t charOrCorp, std::int32_t wallet,
                                   std::int32_t& rowCount) {
    try {
        Money smallest;
        // The page is stored inside a StorePage transaction; the lambda's `whole` is its result,
        // and on failure the error is logged and an empty Money returned.
        StorePage(
            modDBLog::Connection(),
            [&] {
                bool whole = true;
                smallest = parse(character, xml.toUtf8(), charOrCorp, wallet, rowCount, whole, {});
                return whole;
            },
            [] { return true; });
        return smallest;
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, QStringLiteral("cEVEWalletJournals:ParseXML->"), failure);
        return Money();
    }
}

Money cEVEWalletJournals::parse(const cEVEChar& character, const QByteArray& xml,
                                std::int32_t charOrCorp, std::int32_t wallet,
                                std::int32_t& rowCount, bool& whole,
                                const std::function<void(const modWallet::PageResult&)>& read) {
    modWallet::Trace(QStringLiteral("cEVEWalletJournals:ParseXML->"), charOrCorp);
    // Results: empty Money when the XML or its rowset is missing, -1 for an empty rowset,
    // otherwise whatever Import leaves in `smallest`.
    Money smallest = Money::fromWhole(-1);
    pugi::xml_document document;
    if (!LoadXMLText(document, xml)) {
        return Money();
    }
    const pugi::xml_node rowset = document.select_node("//eveapi/result/rowset").node();
    if (!rowset) {
        return Money();
    }
    if (!rowset.first_child()) {
        return smallest;
    }
    // m_rows is reused per page, so it is cleared first; its texts point into `document`, so the
    // rows are only valid within this call.
    m_rows.clear();
    if (const std::exception_ptr unreadable = cEVEWalletJournalPage::ReadRows(rowset, m_rows)) {
        // Nothing of a page with a row that cannot be read is stored: the page stays pending
        // and the walk fails.
        std::rethrow_exception(unreadable);
    }
    // The caller hears the row count and smallest refID before anything is stored, with an empty
    // Money meaning none yet; refIDs 120, 95, 130 give 95.
    if (read) {
        modWallet::PageResult rows;
        rows.rows = static_cast<std::int32_t>(m_rows.size());
        for (const modWallet::JournalRow& row : m_rows) {
            if (rows.smallest == Money() || row.refID < rows.smallest) {
                rows.smallest = row.refID;
            }
        }
        read(rows);
    }
    const JournalOwner owner = JournalOwner::Of(character, charOrCorp, wallet);
    // One page object is made lazily and kept, so its prepared statements serve every later page
    // of the walk.
    if (!m_page) {
        m_page = std::make_unique<cEVEWalletJournalPage>();
    }
    // Each new entry's ID goes into m_ids as soon as its page is in, so Contains sees it.
    rowCount = m_page->Import(
        m_rows, owner, smallest, whole, [this](std::int32_t row) { count(2, row); },
        [this](std::int32_t id) { m_ids.insert(id); });
    return smallest;
}

bool cEVEWalletJournals::ExistByRefIDUnique(const QString& refIDUnique, std::int32_t charOrCorp,
                                            std::int32_t wallet, std::int32_t characterID) {
    const QString source = QStringLiteral("cEVEWalletJournals:ExistByRefIDUnique->");
    modWallet::Trace(source, refIDUnique, charOrCorp, wallet, characterID);
    try {
        // Failures of the lookup are logged and answered as not found.
        return exists(refIDUnique, charOrCorp, wallet, characterID);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
        return false;
    }
}

bool cEVEWalletJournals::exists(const QString& refIDUnique, std::int32_t charOrCorp,
                                std::int32_t wallet, std::int32_t characterID) {
    // The count runs once per row: its values go in as parameters, so the statement is
    // translated and compiled once for the whole walk.
    cDBConnection& db = modDBLog::Connection();
    cDBCommand command(&db, kExistsStatement);
    // The refIDUnique is trimmed before binding, so surrounding spaces do not prevent a match.
    command.AddText(QStringLiteral("refIDUnique"), refIDUnique.trimmed());
    command.AddInteger(QStringLiteral("CharOrCorp"), charOrCorp);
    command.AddInteger(QStringLiteral("WalletID"), wallet);
    command.AddInteger(QStringLiteral("characterID"), characterID);
    cDBRecordset rs = command.Open();
    // An empty recordset or a zero count both mean not stored.
    const bool found = !rs.AtEnd() && rs.GetInt64(QStringLiteral("RecCount"), 0) > 0;
    rs.Close();
    // Any error left on the connection is raised after the recordset closes, so a failed count
    // does not pass as false here.
    RaiseFirstError(db);
    return found;
}
