#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include "prices/MarketStatistics.h"

// Reads an answer of the Fuzzwork market aggregates service,
// {"34":{"buy":{...},"sell":{...}},...}, keyed by the type id as text. Each side's figures are
// decimal strings, or a bare 0 number where the service has no data. The buy and sell figures
// come as the service computed them (volume, weightedAverage, max, min, median, percentile,
// stddev); of all orders only what follows exactly from the two sides is derived: the volume
// (their sum), the minimum and maximum (over the sides with volume) and the average (the two
// averages weighted by volume). The median and the percentile of all orders cannot be derived:
// allMedianAndPercentile is false. A type listed with no volume on either side reads as empty.
// False with `error` when the text is not such an answer (not JSON, not an object).
bool ParseFuzzworkAggregates(const QByteArray& json, QHash<int, TypeFigures>* figures,
                             QString* error);
