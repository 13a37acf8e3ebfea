#pragma once

#include <QStringList>
#include <string>

#include "prices/MarketStatistics.h"

// Every figure of a side on one line (volume, average, maximum, minimum, median, percentile,
// deviation), so that a failure shows which one is off.
inline std::string Text(const MarketFigures& f) {
    return QStringList{QString::number(f.volume), f.average.toString(), f.maximum.toString(),
                       f.minimum.toString(),      f.median.toString(),  f.percentile.toString(),
                       f.stddev.toString()}
        .join(QStringLiteral(" "))
        .toStdString();
}
