#pragma once

#include <QtGlobal>
#include <map>

#include "app/Money.h"

// The statistics of a market computed here from its orders, one definition per figure:
//
// - volume: the units the orders still offer (their remaining volume);
// - average: the mean price weighted by volume;
// - maximum, minimum: the dearest and the cheapest price of an order with volume;
// - median: the median of the price levels weighted by volume: the price at which half of the
//   volume, counted from the cheapest, is reached; when exactly half ends on a level, the mean
//   of that level and the next (so that orders of one unit each give the textbook median);
// - percentile: the price at which 5 % of the volume is reached counted from the best end: the
//   cheapest for sell orders and for all orders together (the 5th percentile), the dearest for
//   buy orders (the 95th);
// - standard deviation: of the prices, weighted by volume.
//
// Orders without remaining volume offer nothing and are left out; a side without volume has
// every figure 0. Prices are rounded to four decimals, halves to the even neighbour.

// The figures of one side of a type's market, or of both sides together.
struct MarketFigures {
    qint64 volume = 0;
    Money average;
    Money maximum;
    Money minimum;
    Money median;
    Money percentile;
    Money stddev;

    bool empty() const { return volume <= 0; }
    bool operator==(const MarketFigures&) const = default;
};

// The price levels of one side of a type's market: the volume offered at each distinct price.
class PriceLevels {
public:
    // An order of `volume` units at `price`; an order without volume is left out.
    void Add(Money price, qint64 volume);
    void Merge(const PriceLevels& other);
    bool empty() const { return m_levels.empty(); }
    qsizetype levelCount() const { return static_cast<qsizetype>(m_levels.size()); }
    // `fromDearest`: the percentile is counted from the dearest price (buy orders).
    MarketFigures Figures(bool fromDearest) const;

private:
    std::map<qint64, qint64> m_levels;  // price in ten-thousandths → summed volume
};

// The orders of one type in one market, by side.
struct TypeBook {
    PriceLevels buy;
    PriceLevels sell;
};

// The three groups of figures stored per type: all orders, buy orders, sell orders.
struct TypeFigures {
    MarketFigures all;
    MarketFigures buy;
    MarketFigures sell;
    // False when the source cannot give the median and the percentile of all orders: those two
    // figures are then not written.
    bool allMedianAndPercentile = true;

    // A type without any order: nothing of it is stored.
    bool empty() const { return buy.empty() && sell.empty(); }
};

// The figures of a book; "all" is computed over both sides' levels together.
TypeFigures FiguresOf(const TypeBook& book);
