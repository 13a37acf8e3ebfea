#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>

#include "prices/MarketStatistics.h"

class EsiClient;

// The public market of one region from ESI (/markets/{region_id}/orders?order_type=all, every
// page), boiled down to the books of the types asked for: only their price levels are kept, page
// by page, and nothing of the orders themselves. All pages come from one snapshot: a page of a
// newer one starts the walk again once (the books begin anew).
class EsiRegionMarket {
public:
    // Told of every page taken in: its number and the walk's page count.
    using Progress = std::function<void(int page, int pages)>;

    explicit EsiRegionMarket(EsiClient& client) : m_client(client) {}

    // Walks the region; true when every page arrived. A stop request (the cycle's RunState)
    // ends the walk between pages with false and stopped() true. Failures leave their reason in
    // error(), which the client has logged already.
    bool Walk(int regionID, const QSet<int>& types, const Progress& progress = {});

    const QHash<int, TypeBook>& books() const { return m_books; }
    // The books are given up (the figures are stored).
    void clear() { m_books = {}; }
    bool stopped() const { return m_stopped; }
    int restarts() const { return m_restarts; }
    int pages() const { return m_pages; }
    const QString& error() const { return m_error; }

private:
    EsiClient& m_client;
    QHash<int, TypeBook> m_books;
    bool m_stopped = false;
    int m_restarts = 0;
    int m_pages = 0;
    QString m_error;
};
