/*
 * Builds a region's public order book on demand. DepthOrder turns a seed, a region and an index
 * into one order by hashing alone. RegionBook stores only the short listed part, which is the
 * newer snapshot's orders and then MarketOrdersOfType's orders for the region, and it treats
 * indices 0 to m_depth - 1 as generated orders. count, slice and forEach take the listed orders
 * first and the generated ones after. A type filter narrows the generated orders to every
 * stride-th index, because an order's type is MarketTypes()[index % size]. A side filter costs one
 * hash for each such candidate.
 */
#include "RegionBook.h"

#include <algorithm>
#include <iterator>

#include "Random.h"
#include "StaticData.h"

namespace eveapisim {

namespace {

constexpr quint64 kSaltDepth = 0x5242;
// Id = base + slot × 10^9 + index; index stays far below 10^9, so regions never share ids: slot 2,
// index 5 gives 8000000005.
constexpr qint64 kDepthOrderIDBase = 6000000000LL;  // + 10^9 x the region's station + index
constexpr qint64 kRegionIDSpan = 1000000000LL;
constexpr int kLevelsPerSide = 30;
// The public market structure of Jita ("Jita - Ledger Exchange") and The Forge.
constexpr qint64 kJitaMarketStructure = 1035466617946LL;
constexpr int kTheForge = 10000002;
// Buy orders draw one of these ranges, while sell orders always get 32767; every order draws one
// of the durations, in days.
constexpr int kRanges[] = {32767, -1, 0, 1, 5, 10};
constexpr int kDurations[] = {1, 3, 7, 14, 30, 90};

// The position of the region's station in Stations(); -1 when the world has none there.
int StationSlot(int regionID) {
    // The first station found in the region wins, so a region with several stations uses the
    // earliest of them.
    const QList<SimStation>& stations = Stations();
    for (qsizetype i = 0; i < stations.size(); ++i) {
        if (stations.at(i).regionID == regionID) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

quint64 DepthHash(quint64 seed, int regionID, qint64 index) {
    return Hash(seed, kSaltDepth, static_cast<quint64>(regionID), static_cast<quint64>(index));
}

// Bit 0 of the hash decides the side, and DepthOrder draws the price level from h >> 1, so the two
// draws never share a bit.
bool DepthIsBuy(quint64 hash) {
    return (hash & 1) != 0;
}

int MarketTypeIndex(int typeID) {
    const QList<SimType>& types = MarketTypes();
    for (qsizetype i = 0; i < types.size(); ++i) {
        if (types.at(i).typeID == typeID) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

bool RegionOrderFilter::accepts(const SimMarketOrder& order) const {
    return (typeID == 0 || order.typeID == typeID) &&
           (side == Side::All || order.buy == (side == Side::Buy));
}

bool DepthOrder(quint64 seed, int regionID, qint64 index, qint64 now, SimMarketOrder* out) {
    const int slot = StationSlot(regionID);
    // An unknown region or a negative index gives false and leaves *out untouched.
    if (slot < 0 || index < 0) {
        return false;
    }
    const SimStation& station = Stations().at(slot);
    const QList<SimType>& types = MarketTypes();
    // Types repeat in a cycle of MarketTypes().size(): with 40 types, index 83 has type 3, the
    // same as indices 3 and 43.
    const SimType& type = types.at(static_cast<qsizetype>(index % types.size()));
    const quint64 h = DepthHash(seed, regionID, index);
    // g is a second hash taken from h, so the structure, age, extra volume, range and duration
    // draws do not reuse the bits of h.
    const quint64 g = Mix(h);
    const bool buy = DepthIsBuy(h);
    // levels step by 1 % of the base price: buys from 99 % down, sells from 101 % up
    const qint64 level = Pick(h >> 1, 0, kLevelsPerSide - 1);
    // Level 4 gives a buy at 95 % or a sell at 105 %; for a base of 10000 hundredths that is 9500
    // or 10500.
    const qint64 percent = buy ? 99 - level : 101 + level;
    // The floor of 1 keeps the cheapest types from pricing at zero: a base of 1 hundredth at 99 %
    // rounds down to 0 and becomes 1.
    const qint64 price = std::max<qint64>(1, type.basePriceCents * percent / 100);
    // most orders are modest, one in twenty is large
    const bool cheap = type.basePriceCents < 10000;
    const bool large = (h >> 8) % 20 == 0;
    // Types under 10000 hundredths have up to 20000 units, or 5,000,000 when large. Dearer types
    // have up to 12, or 400 when large.
    const qint64 most = cheap ? (large ? 5000000 : 20000) : (large ? 400 : 12);
    const qint64 remain = Pick(h >> 16, 1, most);
    const bool inStructure = regionID == kTheForge && (g >> 8) % 10 == 0;
    // Issued between one minute and 30 days before now. The same value is used as created, and
    // volume entered lies between remain and twice remain.
    const qint64 issued = now - Pick(g >> 24, 60, 30 * 86400);
    *out = SimMarketOrder{kDepthOrderIDBase + slot * kRegionIDSpan + index,
                          regionID,
                          station.solarSystemID,
                          inStructure ? kJitaMarketStructure : station.stationID,
                          type.typeID,
                          buy,
                          price,
                          remain + Pick(g >> 16, 0, remain),
                          remain,
                          buy ? kRanges[(g >> 40) % std::size(kRanges)] : 32767,
                          issued,
                          issued,
                          kDurations[(g >> 48) % std::size(kDurations)]};
    return true;
}

// A region without a station has a depth of 0. Any other region has its depth clamped to the range
// 0 to kMaxRegionDepth.
RegionBook::RegionBook(quint64 seed, int regionID, qint64 depth, qint64 now, int newer)
    : m_seed(seed),
      m_regionID(regionID),
      m_depth(StationSlot(regionID) < 0 ? 0 : std::clamp<qint64>(depth, 0, kMaxRegionDepth)),
      m_now(now) {
    // a newer snapshot's orders follow the generated ones in index, so their ids are new
    for (qint64 index = m_depth; index < m_depth + newer; ++index) {
        SimMarketOrder order;
        // DepthOrder fails only for a region without a station, so such a region lists no newer
        // orders.
        if (DepthOrder(seed, regionID, index, now, &order)) {
            m_listed.append(order);
        }
    }
    for (const SimType& type : MarketTypes()) {
        for (const SimMarketOrder& order : MarketOrdersOfType(seed, type.typeID, now)) {
            if (order.regionID == regionID) {
                m_listed.append(order);
            }
        }
    }
}

RegionBook::Candidates RegionBook::candidates(const RegionOrderFilter& filter) const {
    // Without a type filter, every generated index from 0 to m_depth - 1 is a candidate.
    if (filter.typeID == 0) {
        return {0, 1, m_depth};
    }
    const int index = MarketTypeIndex(filter.typeID);
    const qint64 stride = MarketTypes().size();
    // An unknown type, or a type whose first index lies beyond the depth, has no generated orders.
    if (index < 0 || index >= m_depth) {
        return {0, stride, 0};
    }
    // n is the number of indices index, index + stride, … below m_depth: depth 100, stride 40,
    // index 3 gives 3, 43 and 83, and (100 - 3 + 39) / 40 = 3.
    return {index, stride, (m_depth - index + stride - 1) / stride};
}

bool RegionBook::sideMatches(const RegionOrderFilter& filter, qint64 index) const {
    return filter.side == RegionOrderFilter::Side::All ||
           DepthIsBuy(DepthHash(m_seed, m_regionID, index)) ==
               (filter.side == RegionOrderFilter::Side::Buy);
}

SimMarketOrder RegionBook::generated(qint64 index) const {
    SimMarketOrder order;
    DepthOrder(m_seed, m_regionID, index, m_now, &order);
    return order;
}

qint64 RegionBook::count(const RegionOrderFilter& filter) const {
    qint64 total =
        std::count_if(m_listed.cbegin(), m_listed.cend(),
                      [&](const SimMarketOrder& order) { return filter.accepts(order); });
    const Candidates c = candidates(filter);
    // With both sides, every candidate counts without being hashed, so counting stays cheap at any
    // depth.
    if (filter.side == RegionOrderFilter::Side::All) {
        return total + c.n;
    }
    // A side filter has to hash each candidate, so the cost grows with the number of candidates.
    for (qint64 k = 0; k < c.n; ++k) {
        total += sideMatches(filter, c.start + k * c.stride) ? 1 : 0;
    }
    return total;
}

QList<SimMarketOrder> RegionBook::slice(const RegionOrderFilter& filter, qint64 from,
                                        qint64 size) const {
    QList<SimMarketOrder> page;
    if (size <= 0) {
        return page;
    }
    // A negative from counts as 0. Skip first consumes matching listed orders and carries what is
    // left over to the generated ones.
    qint64 skip = std::max<qint64>(0, from);
    for (const SimMarketOrder& order : m_listed) {
        if (!filter.accepts(order)) {
            continue;
        }
        if (skip > 0) {
            --skip;
        } else if (page.size() < size) {
            page.append(order);
        }
    }
    const Candidates c = candidates(filter);
    if (filter.side == RegionOrderFilter::Side::All) {
        // every candidate passes: the page starts right at its index
        for (qint64 k = skip; k < c.n && page.size() < size; ++k) {
            page.append(generated(c.start + k * c.stride));
        }
        return page;
    }
    // Under a side filter, the generated orders that match cannot be located directly, so the skip
    // is spent one matching candidate at a time.
    for (qint64 k = 0; k < c.n && page.size() < size; ++k) {
        const qint64 index = c.start + k * c.stride;
        if (!sideMatches(filter, index)) {
            continue;
        }
        if (skip > 0) {
            --skip;
        } else {
            page.append(generated(index));
        }
    }
    return page;
}

// Visits orders in the same sequence that slice pages through, listed first and then generated,
// and a sided filter costs one hash per candidate here too.
void RegionBook::forEach(const RegionOrderFilter& filter,
                         const std::function<void(const SimMarketOrder&)>& visit) const {
    for (const SimMarketOrder& order : m_listed) {
        if (filter.accepts(order)) {
            visit(order);
        }
    }
    const Candidates c = candidates(filter);
    for (qint64 k = 0; k < c.n; ++k) {
        const qint64 index = c.start + k * c.stride;
        if (sideMatches(filter, index)) {
            visit(generated(index));
        }
    }
}

}  // namespace eveapisim
