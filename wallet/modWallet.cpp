/*
 * Shared helpers for paged wallet downloads: fixed-format date reading, id and batch-insert text,
 * prepared key-list queries, page scanning and the page walk itself. WalkPages asks the cache for
 * the newest page (fromID 0). It then either only scans a page that was already imported, or
 * stores it through StorePage with the caller's importPage. After each page it moves fromID to
 * that page's smallest id, until a short page, a stop, or a page with nothing older ends the walk.
 * While a page is stored, its `read` callback lets the prefetcher plan the next one. FailPage
 * rolls back a running transaction and raises the first queued database error.
 */
#include "wallet/modWallet.h"

#include <QTimeZone>

#include "accounts/modDBLog.h"
#include "api/RequestPrefetcher.h"
#include "api/cXMLCacheFile.h"
#include "api/modXMLUtil.h"
#include "app/NumberReader.h"
#include "app/RunTimeError.h"
#include "app/UiPump.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBPrepared.h"
#include "app/db/cDBRecordset.h"
#include "app/db/cDBTransaction.h"
#include "app/db/modSQL.h"

namespace modWallet {

namespace {

// The number of `count` digits at `at`, or -1.
int digits(QStringView text, qsizetype at, int count) {
    // Digits accumulate left to right, e.g. "0537" gives 0, 5, 53, 537; readDateTime checks the
    // length first so every index is in range.
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return -1;
        }
        value = value * 10 + (c - u'0');
    }
    return value;
}

// "yyyy-mm-dd hh:nn:ss" read without the general date parser, which costs more than the rest
// of a row.
bool readDateTime(QStringView text, QDate& date, QTime& time) {
    // Only the exact 19-character form with its separators passes; a fraction of a second or a
    // zone mark makes it fail.
    if (text.size() != 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' ||
        text[13] != u':' || text[16] != u':') {
        return false;
    }
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    // Range checks go to Qt, so day 31 in a 30-day month or hour 24 fails instead of wrapping.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 ||
        !QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second)) {
        return false;
    }
    date = QDate(year, month, day);
    time = QTime(hour, minute, second);
    return true;
}

}  // namespace

QDateTime APIDateTime(QStringView text) {
    QDate date;
    QTime time;
    // Surrounding blanks are trimmed; anything else outside the fixed form raises a type-mismatch
    // RunTimeError.
    if (!readDateTime(text.trimmed(), date, time)) {
        throw RunTimeError(RunTimeError::kTypeMismatch, QStringLiteral("Foxfetch"),
                           QStringLiteral("Type mismatch"));
    }
    // Held as UTC so that no local gap or overlap can move the wall-clock value.
    return QDateTime(date, time, QTimeZone::utc());
}

QDateTime StoredDateTime(const cDBRecordset& rs, const QString& column) {
    const QString text = rs.GetText(column, QString());
    if (text.isEmpty()) {
        // An empty column gives ZeroDateTime, still marked UTC.
        return QDateTime(ZeroDateTime().date(), ZeroDateTime().time(), QTimeZone::utc());
    }
    QDate date;
    QTime time;
    // Only the first 19 characters are read, so stored text with fractional seconds still takes
    // the fast path; other forms fall back to the recordset's own date reading.
    if (readDateTime(QStringView(text).left(19), date, time)) {
        return QDateTime(date, time, QTimeZone::utc());
    }
    const QDateTime stored = rs.GetDate(column, ZeroDateTime());
    return QDateTime(stored.date(), stored.time(), QTimeZone::utc());
}

QString CompactDateTime(const QDateTime& when) {
    // Fourteen digits, year first, on a 24-hour clock with no separators.
    return when.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString IdText(Money id) {
    // Only the whole part of the id is written.
    return QString::number(id.toWhole());
}

void RaiseUnprepared(cDBConnection& db, const QString& what) {
    // A queued database error raises first; the generic statement error is thrown only when none
    // is queued.
    RaiseFirstError(db);
    throw RunTimeError(cDBConnection::kErrStatement, QStringLiteral("Foxfetch"),
                       QStringLiteral("The %1 could not be prepared.").arg(what));
}

void FailPage(cDBConnection& db, const QString& row, const QString& statement,
              const QString& source) {
    // The first queued error is kept before FlushErrors logs the queue; with none queued, a
    // generic error naming the row and statement is used.
    const DBError first =
        db.Errors().isEmpty()
            ? DBError{cDBConnection::kErrStatement, QStringLiteral("Foxfetch"),
                      QStringLiteral("The %1 could not be stored.").arg(row), statement}
            : db.Errors().first();
    modDBLog::FlushErrors(db, AppLog, source, false);
    // Rolls back whatever transaction is running, so none of the page stays stored.
    if (db.InTransaction()) {
        db.RollbackTrans();
    }
    throw RunTimeError(first.Number, first.Source, first.Description);
}

void WriteLog(int eventId, const QString& text) {
    if (AppLog) {
        AppLog->WriteLog(eventId, text);
    }
}

bool TraceOn() {
    return AppLog && AppLog->TraceLevel() > 0;
}

QString BatchInsert(const QString& insert, int rows) {
    // Splits at "VALUES " (7 characters) and repeats its tuple, e.g. "INSERT ... VALUES (?, ?);"
    // for 3 rows becomes "INSERT ... VALUES (?, ?), (?, ?), (?, ?);". The text must contain
    // "VALUES " and end in ";".
    const qsizetype values = insert.indexOf(QStringLiteral("VALUES ")) + 7;
    const QString tuple = insert.mid(values).chopped(1);  // "(?, ..., ?)" without ";"
    QString text = insert.left(values) + tuple;
    for (int i = 1; i < rows; ++i) {
        text += QStringLiteral(", ") + tuple;
    }
    return text + u';';
}

KeyListQuery::KeyListQuery(cDBConnection& db, QString head) : m_db(db), m_head(std::move(head)) {}

KeyListQuery::~KeyListQuery() = default;

// Gives the smallest prepared length that holds the keys; more keys than the largest length still
// get the largest, so the caller must split them.
int KeyListQuery::Length(std::size_t keys) {
    for (const int length : kLengths) {
        if (keys <= static_cast<std::size_t>(length)) {
            return length;
        }
    }
    return kLengths.back();
}

cDBPrepared& KeyListQuery::For(std::size_t keys) {
    std::size_t slot = 0;
    // Picks the slot the same way as Length, so a statement for n keys has Length(n) placeholders.
    while (slot + 1 < kLengths.size() && keys > static_cast<std::size_t>(kLengths[slot])) {
        ++slot;
    }
    // Each length's statement is prepared once, on first use, and kept for the object's life.
    if (!m_statements[slot]) {
        QString text = m_head;
        // Each placeholder after the first costs three characters (", ?"), plus ");" at the end.
        text.reserve(m_head.size() + kLengths[slot] * 3 + 2);
        for (int i = 0; i < kLengths[slot]; ++i) {
            text += i ? QStringLiteral(", ?") : QStringLiteral("?");
        }
        text += QStringLiteral(");");
        m_statements[slot] = std::make_unique<cDBPrepared>(m_db, text, cDBPrepared::Identity::Read,
                                                           cDBPrepared::Plan::EachRun);
    }
    return *m_statements[slot];
}

PageResult ScanPage(const QByteArray& xml, const char* idAttribute) {
    PageResult page;
    pugi::xml_document document;
    if (!LoadXMLText(document, xml)) {
        return page;
    }
    const pugi::xml_node rowset = document.select_node("//eveapi/result/rowset").node();
    // A missing rowset gives an empty child range, so the page counts 0 rows.
    for (const pugi::xml_node& row : rowset.children()) {
        const Money id = ReadCurrency(GetNodeAttribute(row, idAttribute, QString()));
        // The first row sets the smallest id; later rows can only lower it.
        if (page.rows == 0 || id < page.smallest) {
            page.smallest = id;
        }
        ++page.rows;
    }
    return page;
}

QString PageBody(const QString& baseBody, Money fromID) {
    // Always asks for kPageRows rows; fromID 0 is the value the walk and FirstPages start from.
    return baseBody + QStringLiteral("&rowCount=") + QString::number(kPageRows) +
           QStringLiteral("&fromID=") + IdText(fromID);
}

std::vector<RequestPrefetcher::Request> FirstPages(
    const QString& url, std::int32_t side, const std::function<QString(std::int32_t)>& walletBody) {
    std::vector<RequestPrefetcher::Request> pages;
    // Side 1 yields only the first wallet; any other side yields every corporation wallet.
    const std::int32_t last = side == 1 ? kFirstWallet : kLastCorpWallet;
    for (std::int32_t wallet = kFirstWallet; wallet <= last; ++wallet) {
        pages.push_back({url, PageBody(walletBody(wallet), Money())});
    }
    return pages;
}

namespace {

// A page asked below an id must bring an older one; a server that answers the same page
// whatever fromID says would otherwise be asked (or its cached copy read) forever. False when
// the walk ends after `page`.
bool nextPage(const PageResult& page, const QString& url, Money& fromID) {
    // A page with fewer than kPageRows rows is the oldest, and a smallest id of 0 or less means no
    // id was read.
    if (RunState.stopRequested() || page.rows < kPageRows || page.smallest <= Money()) {
        return false;
    }
    // E.g. with fromID 500, a page whose smallest id is 500 would ask for the same page again, so
    // the walk logs this and ends; the first page has fromID 0 and skips this test.
    if (fromID > Money() && page.smallest >= fromID) {
        WriteLog(cAppLog::ApplicationError,
                 QStringLiteral("modWallet:WalkPages-> The page of %1 asked below fromID %2 "
                                "brings no older row; the walk ends there.")
                     .arg(url, IdText(fromID)));
        return false;
    }
    fromID = page.smallest;
    return true;
}

}  // namespace

void WalkPages(cXMLCacheFile& cache, const QString& url, const QString& baseBody,
               std::int32_t queryType, const char* idAttribute, int yields, bool& parsePending,
               const std::function<void(std::int32_t page)>& onPage, const PageImport& importPage) {
    Money fromID;  // 0: the newest page
    std::int32_t pages = 0;
    RequestPrefetcher& prefetcher = RequestPrefetcher::instance();
    do {
        // A page the cache cannot bring ends the walk without raising.
        if (!cache.GetXML(url, PageBody(baseBody, fromID), queryType)) {
            return;
        }
        PageResult page;
        // The cached copy only needs its row count and smallest id to page on; the flag is set
        // back so the next page is judged afresh.
        if (!parsePending) {
            // A still valid copy was imported with its cache row; an older page may not be.
            parsePending = true;
            page = ScanPage(cache.XMLBytes(), idAttribute);
        } else {
            // Only pages that are stored are counted in the page events.
            onPage(++pages);
            const auto read = [&](const PageResult& rows) {
                // The next page is on its way while this one is stored.
                if (prefetcher.Active() && rows.rows >= kPageRows && rows.smallest > Money()) {
                    prefetcher.PlanNext({url, PageBody(baseBody, rows.smallest)});
                }
            };
            // StorePage gets the import, which returns whether the page was stored whole, and the
            // cache's StoreFetched for the held copy.
            StorePage(
                modDBLog::Connection(),
                [&] {
                    page = importPage(cache.XMLBytes(), read);
                    return page.whole;
                },
                [&] { return cache.StoreFetched(); });
        }
        if (!nextPage(page, url, fromID)) {
            return;
        }
        // The caller's `yields` lets the user interface run between pages; 0 gives it none.
        for (int i = 0; i < yields; ++i) {
            DoEvents();
        }
    } while (true);
}

}  // namespace modWallet
