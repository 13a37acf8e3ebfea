/*
 * Turns price levels into market figures. A level is the volume summed at one price, kept in raw
 * ten-thousandths and ordered by price. The figures are total volume, the volume-weighted average,
 * minimum and maximum, the median, the price where 5% of the volume is reached from one end, and
 * the standard deviation. FiguresOf computes buy from the dearest end, and sell and all (buy
 * merged with sell) from the cheapest. Sums of price times volume use the wide type so they cannot
 * overflow.
 */
#include "prices/MarketStatistics.h"

#include <cmath>
#include <iterator>
#include <limits>

#include "prices/twMath.h"

namespace {

using twMath::Wide;

// Only the upper bound is clamped, since summed volumes are never negative.
qint64 Saturated(Wide value) {
    return value > std::numeric_limits<qint64>::max() ? std::numeric_limits<qint64>::max()
                                                      : static_cast<qint64>(value);
}

// The first level, walking from one end, at which the counted volume reaches `share` of the
// total: the level where counted * denominator >= total * numerator.
template <typename Iterator>
Iterator LevelReaching(Iterator level, Iterator end, Wide total, int numerator, int denominator,
                       Wide* counted) {
    *counted = 0;
    for (; level != end; ++level) {
        *counted += level->second;
        // Example: levels of volume 3, 2 and 5 (total 10) with a share of 1/2 count 3 (6 < 10),
        // then 5 (10 >= 10), so the second level is returned with exactly half counted.
        if (*counted * denominator >= total * numerator) {
            return level;
        }
    }
    // Reached only when the total is never met; for a non-empty book whose total is the sum of its
    // levels, the last level always meets it.
    return end;
}

}  // namespace

void PriceLevels::Add(Money price, qint64 volume) {
    // Non-positive volumes are dropped, so every level holds a positive volume and a non-empty map
    // never has a zero total.
    if (volume <= 0) {
        return;
    }
    m_levels[price.raw()] += volume;
}

void PriceLevels::Merge(const PriceLevels& other) {
    for (const auto& [price, volume] : other.m_levels) {
        m_levels[price] += volume;
    }
}

MarketFigures PriceLevels::Figures(bool fromDearest) const {
    MarketFigures figures;
    if (m_levels.empty()) {
        return figures;
    }
    Wide volume = 0;
    Wide turnover = 0;  // price in ten-thousandths times volume, summed
    for (const auto& [price, units] : m_levels) {
        volume += units;
        turnover += static_cast<Wide>(price) * units;
    }
    figures.volume = Saturated(volume);
    figures.average =
        Money::fromRaw(static_cast<qint64>(twMath::RoundedQuotient(turnover, volume)));
    figures.minimum = Money::fromRaw(m_levels.begin()->first);
    figures.maximum = Money::fromRaw(m_levels.rbegin()->first);

    // The median: half the volume from the cheapest; exactly half ending on a level takes the
    // mean of that level and the next.
    Wide counted = 0;
    const auto middle = LevelReaching(m_levels.begin(), m_levels.end(), volume, 1, 2, &counted);
    const auto next = std::next(middle);
    // Example: levels 100 and 200 with volume 5 each count exactly 5 of 10 at 100, so the median
    // is (100 + 200) / 2 = 150.
    if (counted * 2 == volume && next != m_levels.end()) {
        figures.median = Money::fromRaw(static_cast<qint64>(
            twMath::RoundedQuotient(static_cast<Wide>(middle->first) + next->first, 2)));
    } else {
        figures.median = Money::fromRaw(middle->first);
    }

    // Example: for buy with a volume of 100, dearest levels 90 (volume 3) and 80 (volume 4) reach
    // 7 * 20 >= 100 at 80.
    if (fromDearest) {
        figures.percentile = Money::fromRaw(
            LevelReaching(m_levels.rbegin(), m_levels.rend(), volume, 1, 20, &counted)->first);
    } else {
        figures.percentile = Money::fromRaw(
            LevelReaching(m_levels.begin(), m_levels.end(), volume, 1, 20, &counted)->first);
    }

    // The spread around the exact mean, in ten-thousandths.
    const long double mean = static_cast<long double>(turnover) / static_cast<long double>(volume);
    long double squares = 0;
    for (const auto& [price, units] : m_levels) {
        const long double away = static_cast<long double>(price) - mean;
        squares += away * away * static_cast<long double>(units);
    }
    const long double deviation = std::sqrt(squares / static_cast<long double>(volume));
    // Rounded to the nearest whole ten-thousandth.
    figures.stddev = Money::fromRaw(static_cast<qint64>(std::nearbyint(deviation)));
    return figures;
}

TypeFigures FiguresOf(const TypeBook& book) {
    TypeFigures figures;
    figures.buy = book.buy.Figures(true);
    figures.sell = book.sell.Figures(false);
    PriceLevels all = book.buy;
    all.Merge(book.sell);
    figures.all = all.Figures(false);
    return figures;
}
