#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>

#include "esi/EsiAnswer.h"
#include "prices/MarketStatistics.h"

class EsiClient;

// The public market of one region from ESI (/markets/{region_id}/orders?order_type=all, every
// page), boiled down to the books of the types asked for: only their price levels are kept, page
// by page, and nothing of the orders themselves. All pages come from one snapshot: a page of a
// newer one starts the walk again once (the books begin anew).
//
// The pages follow ESI's cache: a page within its Expires is not asked, an expired one is asked
// with its ETag. Their cache rows hold no text (a region of 400 pages is far too big to keep),
// so a page answered unchanged cannot be read again: a walk where every page answered unchanged
// says so (unchanged()) and leaves the figures computed from the same pages standing, and a walk
// where only some did is walked again with those pages asked unconditionally.
class EsiRegionMarket {
public:
    // Told of every page taken in: its number and the walk's page count.
    using Progress = std::function<void(int page, int pages)>;

    explicit EsiRegionMarket(EsiClient& client) : m_client(client) {}

    // Walks the region; true when every page arrived. A stop request (the cycle's RunState)
    // ends the walk between pages with false and stopped() true. Failures leave their reason in
    // error(), which the client has logged already. With `mayStayUnchanged` a walk whose every
    // page answered unchanged ends with unchanged() true and no books (the figures computed
    // from those pages stand); without it such pages are asked again unconditionally and read.
    bool Walk(int regionID, const QSet<int>& types, const Progress& progress = {},
              bool mayStayUnchanged = false);

    // The last walk completed with every page unchanged: there are no books to read.
    bool unchanged() const { return m_unchanged; }
    // Stores the cache rows (without text) of the pages the last complete walk read, meant to
    // run in the transaction that stores what was computed from its books: a row never claims
    // figures the database lacks. True when there was nothing to store.
    bool StoreCacheRows();
    // Last-Modified of the pages of the last complete walk (0: unknown).
    qint64 snapshot() const;

    const QHash<int, TypeBook>& books() const { return m_books; }
    // The books are given up (the figures are stored).
    void clear() { m_books = {}; }
    bool stopped() const { return m_stopped; }
    int restarts() const { return m_restarts; }
    int pages() const { return m_pages; }
    const QString& error() const { return m_error; }

private:
    bool walkOnce(int regionID, const QSet<int>& types, const Progress& progress);
    void beginPass();
    bool forgetUnread();

    EsiClient& m_client;
    QHash<int, TypeBook> m_books;
    // Of the pass of the walk that is under way or completed: the pages read (their answers
    // without text, for the cache rows) and those answered unchanged (never read).
    QList<EsiAnswer> m_read;
    QList<EsiAnswer> m_unread;
    bool m_unchanged = false;
    bool m_stopped = false;
    int m_restarts = 0;
    int m_pages = 0;
    QString m_error;
};
