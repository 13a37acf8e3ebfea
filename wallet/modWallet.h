#pragma once

// What the journal and transaction downloaders share: the progress listener, the reading of API
// date-times into stored values, the page transaction and the small logging helpers.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <vector>

#include "api/RequestPrefetcher.h"
#include "app/Money.h"

class cDBConnection;
class cDBPrepared;
class cDBRecordset;
class cXMLCacheFile;

namespace modWallet {

// Rows a page is asked for; a page this full continues the walk.
inline constexpr int kPageRows = 2560;
// Wallet account keys: a character's wallet, and the corporation's seven divisions.
inline constexpr std::int32_t kFirstWallet = 1000;
inline constexpr std::int32_t kLastCorpWallet = 1006;

// The progress events `WJCount` / `WTCount`: (0, 0) and (3, account key) when a wallet starts,
// (1, page number) after a page was fetched, (2, row number in the page) after each row.
using CountHandler = std::function<void(std::int32_t eType, std::int32_t lValue)>;

// An API date-time ("yyyy-mm-dd hh:nn:ss") as the same wall-clock value, without any zone
// shift. Empty or unreadable text raises RunTimeError (13, "Type mismatch").
QDateTime APIDateTime(QStringView text);

// A stored date-time column as the same wall-clock value (held as UTC, like APIDateTime); NULL
// gives the zero date-time.
QDateTime StoredDateTime(const cDBRecordset& rs, const QString& column);

// "yyyymmddhhnnss" of a date-time.
QString CompactDateTime(const QDateTime& when);

// A whole-number id held as Money in plain decimal ("3960734566").
QString IdText(Money id);

// What importing one page found: its rows, the smallest id among them, and whether the whole
// page is in (every row stored now or before; no stop and no failed save cut it short). A row
// that could not be read raises its failure before anything of the page is stored.
struct PageResult {
    std::int32_t rows = 0;
    Money smallest;
    bool whole = true;
};

// Reads a page, then stores what it read. `read` hears the rows the page holds and their
// smallest id before any of them is stored (the walk asks for the next page meanwhile).
using PageImport = std::function<PageResult(
    const QByteArray& xml, const std::function<void(const PageResult& read)>& read)>;

// The walk of one wallet, newest page first. Each page is fetched through `cache` with the body
// `baseBody` + "&rowCount=2560&fromID=" + the smallest id so far (0 at first) and handed to
// `importPage`; `onPage` hears its number first. A full page continues the walk with the next
// older one, even when every row of it was stored before. A still valid copy (`parsePending`
// false) was imported with its cache row and is not imported again, but when it is full the walk
// goes on past it (its smallest `idAttribute` gives the next page), so an older page that a stop,
// a failure or a crash left pending is fetched at the next cycle. The user interface gets
// `yields` turns between pages.
// Each page is stored by StorePage: its rows and its cache row (the cache holds it back) in one
// transaction when the whole page is in. A stop or a failed row rolls the page back and leaves
// its cache row pending, so the page is fetched again; an unreadable row raises its failure with
// nothing of its page stored. A page that cannot be committed raises RunTimeError and ends the
// walk.
// The body of the page of a walk that starts below `fromID` (0: the first page).
QString PageBody(const QString& baseBody, Money fromID);
// The first page of each wallet a walk of `side` goes through: the character's one, or the
// corporation's seven; `walletBody` makes a wallet's body before its paging.
std::vector<RequestPrefetcher::Request> FirstPages(
    const QString& url, std::int32_t side, const std::function<QString(std::int32_t)>& walletBody);

void WalkPages(cXMLCacheFile& cache, const QString& url, const QString& baseBody,
               std::int32_t queryType, const char* idAttribute, int yields, bool& parsePending,
               const std::function<void(std::int32_t page)>& onPage, const PageImport& importPage);
// An insert of one row ("INSERT ... VALUES (?, ..., ?);") made into one of `rows` rows.
QString BatchInsert(const QString& insert, int rows);

// A SELECT that ends in a list of keys ("... IN (?, ?, ...)"), prepared in a few lengths as they
// are first needed, so that a short page binds (and PostgreSQL plans) a short list rather than a
// whole page's. A list longer than its keys repeats its first key.
class KeyListQuery {
public:
    // `head` is the text up to and with "IN (".
    KeyListQuery(cDBConnection& db, QString head);
    ~KeyListQuery();
    KeyListQuery(const KeyListQuery&) = delete;
    KeyListQuery& operator=(const KeyListQuery&) = delete;

    // The list's length for `keys` keys (at most kPageRows): 32, 256 or a whole page.
    static int Length(std::size_t keys);
    // The statement for `keys` keys; its failure to prepare shows when it runs.
    cDBPrepared& For(std::size_t keys);

private:
    static constexpr std::array<int, 3> kLengths{32, 256, kPageRows};
    cDBConnection& m_db;
    QString m_head;
    std::array<std::unique_ptr<cDBPrepared>, 3> m_statements;
};

// The rows of a page and the smallest `idAttribute` among them, read without storing anything
// (`whole` stays true). A text that is no well-formed document or has no rowset gives no rows.
PageResult ScanPage(const QByteArray& xml, const char* idAttribute);

// Raises the connection's errors, then the failure "The <what> could not be prepared.".
[[noreturn]] void RaiseUnprepared(cDBConnection& db, const QString& what);

// A row of a page that could not be stored: the connection's first error (else "The <row>
// could not be stored." with the row's statement) is logged under `source`, the running
// transaction (the page's) is rolled back whole and the failure is raised, so the walk fails and
// fetches the page again.
[[noreturn]] void FailPage(cDBConnection& db, const QString& row, const QString& statement,
                           const QString& source);

// The statements of a page import, prepared at their first use on a connection and again for
// another one. Statements that do not prepare are not kept: their failure is raised.
template <typename Statements>
Statements& PreparedFor(cDBConnection& db, std::unique_ptr<Statements>& held,
                        cDBConnection*& heldFor, const QString& what) {
    if (!held || heldFor != &db) {
        held.reset();
        held = std::make_unique<Statements>(db);
        heldFor = &db;
        if (!held->prepared()) {
            held.reset();
            RaiseUnprepared(db, what);
        }
    }
    return *held;
}

// Log helpers that do nothing without a log.
template <typename... Args>
void Trace(const QString& source, const Args&... args);
void WriteLog(int eventId, const QString& text);
bool TraceOn();

}  // namespace modWallet

#include "app/cAppLog.h"
#include "app/modGlobal.h"

template <typename... Args>
void modWallet::Trace(const QString& source, const Args&... args) {
    if (AppLog) {
        AppLog->WriteTrace(source, args...);
    }
}
