/*
 * Rebuilds the market aggregates answer from the simulated region books. AnswerAggregates checks
 * the path, reads region, station and types from the form, and passes them to AggregatesDocument.
 * That turns the place into a Scope of regions plus an optional system or station filter, sums
 * each type's remaining volume per price level on each side, and lets AggregateSide derive the
 * figures that AppendSide writes as JSON text. The answer expires kLifetime seconds after now.
 */
#include "MarketAggregates.h"

#include <QLocale>
#include <QSet>
#include <cmath>
#include <vector>

#include "EsiHttp.h"
#include "RegionBook.h"
#include "StaticData.h"

namespace eveapisim {

namespace {

constexpr int kLifetime = 300;

// The service's decimal strings: the shortest text that reads back as the same number, with a
// ".0" on whole prices ("5.50168617928", "52.0").
QByteArray PriceText(double value) {
    // Fixed notation keeps exponents out while the shortest precision drops trailing digits: 52
    // gives "52", then "52.0".
    QByteArray text = QString::number(value, 'f', QLocale::FloatingPointShortest).toLatin1();
    if (!text.contains('.')) {
        text.append(".0");
    }
    return text;
}

void AppendSide(QByteArray* out, const AggregateFigures& f) {
    // A side without orders writes bare numeric zeros; a side with orders writes every figure as a
    // quoted string.
    if (f.empty()) {
        out->append(
            "{\"weightedAverage\":0,\"max\":0,\"min\":0,\"stddev\":0,\"median\":0,\"volume\":0,"
            "\"orderCount\":0,\"percentile\":0}");
        return;
    }
    out->append("{\"weightedAverage\":\"").append(PriceText(f.weightedAverage));
    out->append("\",\"max\":\"").append(PriceText(f.max));
    out->append("\",\"min\":\"").append(PriceText(f.min));
    out->append("\",\"stddev\":\"").append(PriceText(f.stddev));
    out->append("\",\"median\":\"").append(PriceText(f.median));
    out->append("\",\"volume\":\"").append(QByteArray::number(f.volume));
    out->append("\",\"orderCount\":\"").append(QByteArray::number(f.orderCount));
    out->append("\",\"percentile\":\"").append(PriceText(f.percentile)).append("\"}");
}

// Where the orders counted lie: the regions to walk and, inside them, one system or station.
struct Scope {
    QList<int> regions;
    qint64 solarSystemID = 0;
    qint64 stationID = 0;

    bool holds(const SimMarketOrder& order) const {
        return (solarSystemID == 0 || order.solarSystemID == solarSystemID) &&
               (stationID == 0 || order.stationID == stationID);
    }
};

Scope ScopeOf(const AggregatesPlace& place) {
    Scope scope;
    // A present region always wins, and one that is no number reads as 0, meaning every region.
    // Only a station without a region switches to station ids.
    const bool byRegion = place.hasRegion || !place.hasStation;
    const qint64 id = byRegion ? place.region : place.station;
    for (const SimStation& station : Stations()) {
        // Checked per station in this order: every region for id 0, a region id, a solar system id
        // (also filtering by system), then a station id (also filtering by station), which a
        // region parameter may name too. An id matching no station leaves regions empty, so every
        // type gets zeros.
        if (id == 0 && byRegion) {
            scope.regions.append(station.regionID);  // every region
        } else if (byRegion && id == station.regionID) {
            scope.regions.append(station.regionID);
        } else if (byRegion && id == station.solarSystemID) {
            scope.regions.append(station.regionID);
            scope.solarSystemID = id;
        } else if (id == station.stationID) {
            scope.regions.append(station.regionID);
            scope.stationID = id;
        }
    }
    return scope;
}

}  // namespace

AggregateFigures AggregateSide(const std::map<qint64, qint64>& levels, bool buy) {
    AggregateFigures f;
    if (levels.empty()) {
        return f;
    }
    // levels is ordered by price, so the first key is the cheapest and the last the dearest.
    const qint64 lowest = levels.cbegin()->first;
    const qint64 highest = levels.crbegin()->first;
    // far-off prices (a sell at 100 times the cheapest, a buy at a hundredth of the dearest)
    // weigh nothing
    const auto weighs = [&](qint64 cents) {
        return buy ? cents * 100 >= highest : cents <= lowest * 100;
    };
    std::vector<double> prices;
    prices.reserve(levels.size());
    double weight = 0;
    double weighted = 0;
    double sum = 0;
    for (const auto& [cents, volume] : levels) {
        const double price = static_cast<double>(cents) / 100.0;
        f.volume += volume;
        prices.push_back(price);
        sum += price;
        if (weighs(cents)) {
            weight += static_cast<double>(volume);
            weighted += price * static_cast<double>(volume);
        }
    }
    const size_t n = prices.size();
    f.orderCount = static_cast<qint64>(n);
    f.min = prices.front();
    f.max = prices.back();
    f.weightedAverage = weighted / weight;
    // Over distinct levels: prices 1, 2, 200 give 2; four levels give the mean of the second and
    // third.
    f.median = n % 2 == 1 ? prices[n / 2] : (prices[n / 2 - 1] + prices[n / 2]) / 2.0;
    const double mean = sum / static_cast<double>(n);
    double squares = 0;
    for (const double price : prices) {
        squares += (price - mean) * (price - mean);
    }
    f.stddev = std::sqrt(squares / static_cast<double>(n));

    // the best 5 % of the weighted volume, counted from the best price
    const double target = weight * 0.05;
    double taken = 0;
    double spent = 0;
    // Takes volume from the best price onward until 5 % of the weighted volume is reached, the
    // last level only in part. Sells {100: 5, 200: 3, 20000: 1}: 20000 exceeds 100x100 and weighs
    // nothing, weight 8, target 0.4, all taken at 1.00, so percentile 1.0 and weightedAverage (5x1
    // + 3x2) / 8 = 1.375.
    const auto take = [&](qint64 cents, qint64 volume) {
        if (taken >= target || !weighs(cents)) {
            return;
        }
        const double part = std::min(static_cast<double>(volume), target - taken);
        taken += part;
        spent += part * static_cast<double>(cents) / 100.0;
    };
    if (buy) {
        for (auto it = levels.crbegin(); it != levels.crend(); ++it) {
            take(it->first, it->second);
        }
    } else {
        for (const auto& [cents, volume] : levels) {
            take(cents, volume);
        }
    }
    f.percentile = spent / taken;
    return f;
}

QByteArray AggregatesDocument(quint64 seed, qint64 depth, const AggregatesPlace& place,
                              const QList<int>& typeIDs, qint64 now) {
    const Scope scope = ScopeOf(place);
    QByteArray out;
    out.reserve(64 + typeIDs.size() * 400);
    out.append('{');
    for (const int typeID : typeIDs) {
        std::map<qint64, qint64> buys;
        std::map<qint64, qint64> sells;
        // Unknown type ids skip the books but still get an entry, with both sides at zero.
        if (FindType(typeID) != nullptr) {
            RegionOrderFilter filter;
            filter.typeID = typeID;
            for (const int regionID : scope.regions) {
                RegionBook(seed, regionID, depth, now)
                    .forEach(filter, [&](const SimMarketOrder& o) {
                        // Keying by price merges orders at one price into one level; orders with
                        // nothing remaining are left out.
                        if (scope.holds(o) && o.volRemaining > 0) {
                            (o.buy ? buys : sells)[o.price] += o.volRemaining;
                        }
                    });
            }
        }
        // out holds only the opening brace until the first type is written, so commas go only
        // between entries.
        if (out.size() > 1) {
            out.append(',');
        }
        out.append('"').append(QByteArray::number(typeID)).append("\":{\"buy\":");
        AppendSide(&out, AggregateSide(buys, true));
        out.append(",\"sell\":");
        AppendSide(&out, AggregateSide(sells, false));
        out.append('}');
    }
    out.append('}');
    return out;
}

bool AnswerAggregates(quint64 seed, qint64 depth, QStringView path, const FormParams& params,
                      qint64 now, HttpResponse* out) {
    if (path.compare(u"/aggregates/", Qt::CaseInsensitive) != 0 &&
        path.compare(u"/aggregates", Qt::CaseInsensitive) != 0) {
        return false;
    }
    AggregatesPlace place;
    place.hasRegion = !FormValue(params, u"region").trimmed().isEmpty();
    place.hasStation = !FormValue(params, u"station").trimmed().isEmpty();
    place.region = FormValue(params, u"region").trimmed().toLongLong();
    place.station = FormValue(params, u"station").trimmed().toLongLong();
    QList<int> typeIDs;
    QSet<int> seen;
    // types may come several times, each a comma list; ids that fail to parse, are not positive or
    // repeat are dropped, keeping first-seen order: "34,35,34,x" gives 34, 35.
    for (const QString& value : FormValues(params, u"types")) {
        for (const QString& part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int id = part.trimmed().toInt(&ok);
            if (ok && id > 0 && !seen.contains(id)) {
                seen.insert(id);
                typeIDs.append(id);
            }
        }
    }
    out->status = 200;
    out->contentType = "application/json";
    out->body = AggregatesDocument(seed, depth, place, typeIDs, now);
    // A Date given here replaces the server's clock date, so Date and Expires both rest on now.
    out->headers.append({"Date", HttpDateText(now)});
    out->headers.append({"Expires", HttpDateText(now + kLifetime)});
    out->headers.append({QByteArray("Access-Control-Allow-Origin"), QByteArray("*")});
    return true;
}

}  // namespace eveapisim
