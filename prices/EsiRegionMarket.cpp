/*
 * Every page of a region's order list is walked. Each page's text goes through a single-pass JSON
 * scanner into per-type buy and sell books for the types asked for. Each page's answer is kept
 * without its text, for its cache row. Pages answered unchanged have no text to read. If only some
 * pages were unchanged, or the caller does not accept an unchanged market, those pages' cache rows
 * are reset and the walk is repeated once. A failure, a stop or a second unchanged result empties
 * the books, so they never describe part of a market.
 */
#include "prices/EsiRegionMarket.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/cAppLog.h"
#include "app/modGlobal.h"
#include "esi/EsiClient.h"

namespace {

// What the books need of one order of a page.
struct PageOrder {
    qint64 typeID = 0;
    bool buy = false;  // is_buy_order; absent reads as a sell order
    double price = 0;
    qint64 volume = 0;  // volume_remain
    // hasType and hasPrice tell a member that was absent apart from one that held 0. Orders
    // lacking either, or left with volume 0, are dropped by the walk.
    bool hasType = false;
    bool hasPrice = false;
};

// Reads a page of region orders, a JSON array of flat objects, in one pass over the text and
// without building a document: a region of 400 pages of 1000 orders is read in about a second.
// Members other than the four the books need are skipped whatever they hold.
class OrderPageReader {
public:
    // The reader only points into body, which must outlive it and stay unchanged while Read()
    // runs.
    explicit OrderPageReader(const QByteArray& body)
        : m_begin(body.constData()), m_at(m_begin), m_end(m_begin + body.size()) {}

    // onOrder is called once per object, in page order, with unseen members left at their
    // defaults. The first syntax error stops the read and leaves its description in error().
    template <typename OnOrder>
    bool Read(OnOrder&& onOrder) {
        space();
        if (!take('[')) {
            return fail("a list of orders");
        }
        space();
        if (take(']')) {
            // An empty list is a valid page with no orders; end() still allows only whitespace
            // after it.
            return end();
        }
        for (;;) {
            PageOrder order;
            if (!object(&order)) {
                return false;
            }
            onOrder(order);
            space();
            if (take(']')) {
                return end();
            }
            if (!take(',')) {
                return fail("',' or ']'");
            }
            space();
        }
    }

    const QString& error() const { return m_error; }

private:
    // Members may come in any order, and a repeated member overwrites the earlier one. Keys are
    // compared raw, so an escaped key never matches and its value is skipped.
    bool object(PageOrder* order) {
        if (!take('{')) {
            return fail("an order object");
        }
        space();
        if (take('}')) {
            return true;
        }
        for (;;) {
            std::string_view key;
            if (!string(&key)) {
                return false;
            }
            space();
            if (!take(':')) {
                return fail("':'");
            }
            space();
            bool ok = true;
            if (key == "type_id") {
                // A type_id that is not a number fails the whole page rather than dropping one
                // order.
                order->hasType = wholeNumber(&order->typeID);
                ok = order->hasType;
            } else if (key == "price") {
                order->hasPrice = number(&order->price);
                ok = order->hasPrice;
            } else if (key == "volume_remain") {
                ok = wholeNumber(&order->volume);
            } else if (key == "is_buy_order") {
                // A null is_buy_order reads as a sell order, like an absent one.
                ok = boolean(&order->buy);
            } else {
                ok = skipValue();
            }
            if (!ok) {
                return false;
            }
            space();
            if (take('}')) {
                return true;
            }
            if (!take(',')) {
                return fail("',' or '}'");
            }
            space();
        }
    }

    // The raw text of a string (escapes are passed over, not decoded: the keys have none).
    bool string(std::string_view* text) {
        if (!take('"')) {
            return fail("a string");
        }
        const char* start = m_at;
        while (m_at < m_end && *m_at != '"') {
            // A backslash steps over the next character, so an escaped quote does not end the
            // string.
            m_at += *m_at == '\\' ? 2 : 1;
        }
        if (m_at >= m_end) {
            return fail("the end of a string");
        }
        *text = std::string_view(start, static_cast<size_t>(m_at - start));
        ++m_at;
        return true;
    }

    // This takes the longest run of characters that may appear in a JSON number, without checking
    // their order. number() and wholeNumber() then reject any run that from_chars does not consume
    // whole; for example, "1-2" stops after the 1.
    std::string_view numberText() {
        const char* start = m_at;
        while (m_at < m_end && ((*m_at >= '0' && *m_at <= '9') || *m_at == '-' || *m_at == '+' ||
                                *m_at == '.' || *m_at == 'e' || *m_at == 'E')) {
            ++m_at;
        }
        return std::string_view(start, static_cast<size_t>(m_at - start));
    }

    bool number(double* value) {
        const std::string_view text = numberText();
        // from_chars accepts no leading '+', so a value such as "+5" fails here.
        const auto [last, status] = std::from_chars(text.data(), text.data() + text.size(), *value);
        if (text.empty() || status != std::errc() || last != text.data() + text.size()) {
            return fail("a number");
        }
        return true;
    }

    // A whole number; one written with a fraction or an exponent is rounded.
    bool wholeNumber(qint64* value) {
        // start is kept so the same text can be parsed again as a double when the integer parse
        // fails. For example, "12.0" stops at '.', is re-read as 12.0 and gives 12.
        const char* start = m_at;
        const std::string_view text = numberText();
        long long whole = 0;
        const auto [last, status] = std::from_chars(text.data(), text.data() + text.size(), whole);
        if (!text.empty() && status == std::errc() && last == text.data() + text.size()) {
            *value = whole;
            return true;
        }
        m_at = start;
        double written = 0;
        // The bound keeps the rounded value inside qint64, whose limit is about 9.22e18, so
        // llround cannot overflow.
        if (!number(&written) || !std::isfinite(written) || std::fabs(written) > 9e18) {
            return fail("a whole number");
        }
        *value = std::llround(written);
        return true;
    }

    bool boolean(bool* value) {
        if (literal("true")) {
            *value = true;
            return true;
        }
        if (literal("false") || literal("null")) {
            *value = false;
            return true;
        }
        return fail("true or false");
    }

    bool literal(std::string_view word) {
        // The remaining length is checked first, so the comparison never reads past m_end. The
        // word must match exactly but need not be followed by a delimiter; the caller's next
        // take() decides.
        if (static_cast<size_t>(m_end - m_at) >= word.size() &&
            std::string_view(m_at, word.size()) == word) {
            m_at += word.size();
            return true;
        }
        return false;
    }

    // Any value, nested lists and objects included.
    bool skipValue() {
        if (m_at >= m_end) {
            return fail("a value");
        }
        const char c = *m_at;
        if (c == '"') {
            std::string_view ignored;
            return string(&ignored);
        }
        // Brackets are counted without matching their kinds, and strings are skipped whole so
        // brackets inside them are ignored. The scan returns at the close that brings the depth
        // back to zero: for example, [1,{"a":[2]}] ends at its last ']'.
        if (c == '{' || c == '[') {
            int depth = 0;
            while (m_at < m_end) {
                const char d = *m_at;
                if (d == '"') {
                    std::string_view ignored;
                    if (!string(&ignored)) {
                        return false;
                    }
                    continue;
                }
                ++m_at;
                if (d == '{' || d == '[') {
                    ++depth;
                } else if ((d == '}' || d == ']') && --depth == 0) {
                    return true;
                }
            }
            return fail("the end of a nested value");
        }
        if (literal("true") || literal("false") || literal("null")) {
            return true;
        }
        // Anything else must be a number; a word such as NaN yields an empty run and fails.
        double ignored = 0;
        return number(&ignored);
    }

    void space() {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t')) {
            ++m_at;
        }
    }

    bool take(char c) {
        if (m_at < m_end && *m_at == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    bool end() {
        space();
        // Any bytes after the closing ']' other than whitespace fail the page.
        return m_at == m_end || fail("the end of the page");
    }

    bool fail(const char* expected) {
        // The offset counts bytes from the start of the page text. For example, the page "[1]"
        // fails with "expected an order object at offset 1".
        m_error = QStringLiteral("expected %1 at offset %2")
                      .arg(QLatin1String(expected))
                      .arg(static_cast<qint64>(m_at - m_begin));
        return false;
    }

    const char* m_begin;
    const char* m_at;
    const char* m_end;
    QString m_error;
};

}  // namespace

bool EsiRegionMarket::Walk(int regionID, const QSet<int>& types, const Progress& progress,
                           bool mayStayUnchanged) {
    // The result flags are reset before the first pass, and each pass starts from empty books; at
    // most two passes run.
    m_stopped = false;
    m_unchanged = false;
    m_restarts = 0;
    m_error.clear();
    for (int attempt = 0;; ++attempt) {
        beginPass();
        if (!walkOnce(regionID, types, progress)) {
            // A walk cut short leaves books of part of the market: none are kept.
            beginPass();
            return false;
        }
        // No page was unchanged, so every page was read in this pass and the books are complete.
        if (m_unread.isEmpty()) {
            return true;
        }
        // When every page was unchanged and the caller allows it, the caller's earlier figures
        // stand; the books stay empty and m_unchanged is set.
        if (m_read.isEmpty() && mayStayUnchanged) {
            m_unchanged = true;
            return true;
        }
        // Pages answered unchanged beside changed ones (a new snapshot), or for figures that do
        // not stand: their text was never kept, so they are asked again without their ETags.
        // A second walk asks every page unconditionally; unchanged pages in it are another
        // program's rows stored meanwhile.
        if (attempt > 0 || !forgetUnread()) {
            m_error = QStringLiteral(
                          "The market of region %1 answered pages unchanged whose orders are not "
                          "kept; the figures wait for the next cycle.")
                          .arg(regionID);
            // The client's own log is used when it has one; otherwise the global log is used.
            cAppLog* log = m_client.Log() ? m_client.Log() : AppLog;
            if (log) {
                log->WriteLog(cAppLog::XMLError, m_error);
            }
            beginPass();
            return false;
        }
    }
}

// This clears everything a pass builds, so a new pass or a failure leaves no partial books or page
// lists.
void EsiRegionMarket::beginPass() {
    m_books = {};
    m_read.clear();
    m_unread.clear();
    m_pages = 0;
}

// Each unchanged page's cache row is overwritten with an empty fresh answer for the same route and
// character, so the page's next request carries no ETag. Every row is tried even after a failure,
// and the result is true only when all were stored.
bool EsiRegionMarket::forgetUnread() {
    bool forgotten = true;
    for (const EsiAnswer& page : std::as_const(m_unread)) {
        // A row without ETag that has expired: the next request of the page asks for its text.
        EsiAnswer nothing;
        nothing.outcome = EsiAnswer::Outcome::Fresh;
        nothing.characterID = page.characterID;
        nothing.cacheRoute = page.cacheRoute;
        forgotten = m_client.StoreCacheRow(nothing, false) && forgotten;
    }
    return forgotten;
}

qint64 EsiRegionMarket::snapshot() const {
    // The first page kept from the read pages gives the snapshot time; when none were read, the
    // first unchanged page gives it; a pass with no pages gives 0.
    const QList<EsiAnswer>& pages = m_read.isEmpty() ? m_unread : m_read;
    return pages.isEmpty() ? 0 : pages.first().lastModified;
}

// This writes the kept headers of the pages read in the last pass, trying all of them even when
// one fails.
bool EsiRegionMarket::StoreCacheRows() {
    bool stored = true;
    for (const EsiAnswer& page : std::as_const(m_read)) {
        stored = m_client.StoreCacheRow(page, false) && stored;
    }
    return stored;
}

bool EsiRegionMarket::walkOnce(int regionID, const QSet<int>& types, const Progress& progress) {
    // Only the first page's request is built here; the client's Walk() calls onPage with each page
    // number and its answer.
    const EsiRequest first(QStringLiteral("/markets/%1/orders?order_type=all").arg(regionID));
    bool unreadable = false;
    // The pages are read into the books and dropped; what their cache rows need is kept.
    const auto onPage = [&](int page, const EsiAnswer& answer) {
        // m_pages > 0 tells a repeated page 1 apart from the first call of the walk.
        if (page == 1 && m_pages > 0) {
            // a newer snapshot: the walk begins again, and so do the books
            beginPass();
        }
        // The text is dropped from the kept copy, so a pass of hundreds of pages does not hold all
        // their text.
        EsiAnswer header = answer;
        header.body.clear();
        if (answer.outcome == EsiAnswer::Outcome::NotModified) {
            m_unread.append(header);
        } else {
            OrderPageReader reader(answer.body);
            const bool read = reader.Read([&](const PageOrder& order) {
                // Orders missing a type or a price, with no volume left, or of a type not asked
                // for are skipped.
                if (!order.hasType || !order.hasPrice || order.volume <= 0 ||
                    !types.contains(static_cast<int>(order.typeID))) {
                    return;
                }
                // A price no currency column holds counts as none.
                const std::optional<Money> price = Money::tryFromDouble(order.price);
                if (!price) {
                    return;
                }
                TypeBook& book = m_books[static_cast<int>(order.typeID)];
                (order.buy ? book.buy : book.sell).Add(*price, order.volume);
            });
            if (!read) {
                unreadable = true;
                m_error = QStringLiteral("Page %1 of the market of region %2 cannot be read: %3.")
                              .arg(page)
                              .arg(regionID)
                              .arg(answer.body.isEmpty() ? QStringLiteral("it has no text")
                                                         : reader.error());
                // unreadable records that a page, not the client, caused the failure, so walkOnce
                // logs m_error below.
                return false;
            }
            m_read.append(header);
        }
        // m_pages is the last page handled, which the page-1 check above relies on.
        m_pages = page;
        if (progress) {
            // The total shown never falls below the current page: for example, page 3 with a
            // reported count of 0 shows 3 of 3.
            progress(page, std::max(page, answer.pages));
        }
        // Stopping is checked after the page is taken into the books. Setting m_stopped makes
        // walkOnce report a stop rather than an error.
        if (RunState.stopRequested()) {
            m_stopped = true;
            return false;
        }
        return true;
    };

    EsiWalkResult result;
    const bool complete = m_client.Walk(first, onPage, &result);
    m_restarts += result.restarts;
    if (complete) {
        // The client's page count replaces the last page seen.
        m_pages = result.pages;
        return true;
    }
    if (unreadable) {
        cAppLog* log = m_client.Log() ? m_client.Log() : AppLog;
        if (log) {
            log->WriteLog(cAppLog::XMLError, m_error);
        }
        return false;
    }
    // A stop, seen either in onPage or reported by the client, returns without an error text.
    if (m_stopped || result.outcome == EsiAnswer::Outcome::Stopped) {
        m_stopped = true;
        return false;
    }
    // The client's error is used when it gave one; otherwise a generic message names the region.
    m_error = result.error.isEmpty()
                  ? QStringLiteral("The market of region %1 could not be walked.").arg(regionID)
                  : result.error;
    return false;
}
