#pragma once

#include <QByteArray>
#include <QList>
#include <QStringView>
#include <map>

#include "FormParams.h"
#include "HttpServer.h"

// The Fuzzwork market aggregates service (GET /aggregates/?region=&station=&types=), computed
// from the same region books as ESI's region orders.
namespace eveapisim {

// The figures of one side of a type's orders, as the service computes them: the volume is summed
// per distinct price; sells above 100 times the cheapest sell and buys below a hundredth of the
// dearest buy weigh nothing in the weighted average and the percentile. weightedAverage: the
// volume-weighted mean; max, min, median and stddev (of the population) over the distinct price
// levels, each counted once; volume: the remaining volume of every order; orderCount: the
// number of distinct price levels; percentile: the volume-weighted mean of the best 5 % of the
// weighted volume (the cheapest sells, the dearest buys). Prices in ISK.
struct AggregateFigures {
    double weightedAverage = 0;
    double max = 0;
    double min = 0;
    double stddev = 0;
    double median = 0;
    double percentile = 0;
    qint64 volume = 0;
    qint64 orderCount = 0;

    bool empty() const { return orderCount == 0; }
};

// The figures of one side from its price levels (price in hundredths -> summed volume).
AggregateFigures AggregateSide(const std::map<qint64, qint64>& levels, bool buy);

// The answer to /aggregates/: {"34":{"buy":{...},"sell":{...}},...}. `region` (0: every region
// of the world) may also name a solar system or a station; `station` counts when `region` is
// not given. Ids the world has no market at list every type with zeros.
struct AggregatesPlace {
    qint64 region = 0;
    qint64 station = 0;
    bool hasRegion = false;
    bool hasStation = false;
};
QByteArray AggregatesDocument(quint64 seed, qint64 depth, const AggregatesPlace& place,
                              const QList<int>& typeIDs, qint64 now);

// Answers /aggregates/ (with or without the last slash); false for any other path.
bool AnswerAggregates(quint64 seed, qint64 depth, QStringView path, const FormParams& params,
                      qint64 now, HttpResponse* out);

}  // namespace eveapisim
