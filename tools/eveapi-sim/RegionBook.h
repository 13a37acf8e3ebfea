#pragma once

#include <QList>
#include <functional>

#include "PriceDocuments.h"

namespace eveapisim {

// Public market orders a request asks for: one type (0: every market type) and a side.
struct RegionOrderFilter {
    enum class Side { All, Buy, Sell };
    int typeID = 0;
    Side side = Side::All;

    bool accepts(const SimMarketOrder& order) const;
};

// The most generated orders a region's book may hold.
constexpr qint64 kMaxRegionDepth = 10000000;

// Generated order `index` of a region's book: a pure function of the seed, the region and the
// index (the clock only dates it). Its type is MarketTypes()[index % count]; it buys below or
// sells above the type's base price on one of 30 price levels a side; its id lies beyond those
// of MarketOrdersOfType, distinct for every region. The order sits in the region's station,
// except that one order in ten of The Forge sits in the public market structure of Jita. False
// for a region without a station of the world.
bool DepthOrder(quint64 seed, int regionID, qint64 index, qint64 now, SimMarketOrder* out);

// The public orders of one region as ESI lists them: the orders a newer snapshot put on top
// (`newer` of them, 0 for the current snapshot), then the orders MarketOrdersOfType places in
// the region, then `depth` generated ones. Only what is asked for is built: a page of a region
// of 400,000 orders costs its own orders, and a type's orders are found by their index alone
// (a side is told by one hash per candidate).
class RegionBook {
public:
    RegionBook(quint64 seed, int regionID, qint64 depth, qint64 now, int newer = 0);

    qint64 count(const RegionOrderFilter& filter) const;
    // The orders from the `from`-th one (counted from 0) that pass the filter, at most `size`.
    QList<SimMarketOrder> slice(const RegionOrderFilter& filter, qint64 from, qint64 size) const;
    // Every order that passes the filter, in the book's order.
    void forEach(const RegionOrderFilter& filter,
                 const std::function<void(const SimMarketOrder&)>& visit) const;

private:
    // The generated orders that may pass a type filter: index start + k * stride, k < n.
    struct Candidates {
        qint64 start = 0;
        qint64 stride = 1;
        qint64 n = 0;
    };
    Candidates candidates(const RegionOrderFilter& filter) const;
    bool sideMatches(const RegionOrderFilter& filter, qint64 index) const;
    SimMarketOrder generated(qint64 index) const;

    quint64 m_seed;
    int m_regionID;
    qint64 m_depth;
    qint64 m_now;
    QList<SimMarketOrder> m_listed;  // the newer snapshot's, then MarketOrdersOfType's
};

}  // namespace eveapisim
