#include "prices/FuzzworkAggregates.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <algorithm>
#include <cmath>

namespace {

__extension__ using Wide = __int128;

// A price figure: a decimal string, or a bare number (the service's 0 for "no data").
Money PriceOf(const QJsonValue& value) {
    if (value.isString()) {
        return Money::parse(value.toString());
    }
    if (value.isDouble()) {
        return Money::tryFromDouble(value.toDouble()).value_or(Money());
    }
    return Money();
}

// The volume, a whole number written as a decimal ("10024734026.0") or a bare number.
qint64 VolumeOf(const QJsonValue& value) {
    if (value.isDouble()) {
        return std::llround(value.toDouble());
    }
    if (!value.isString()) {
        return 0;
    }
    const QString text = value.toString().trimmed();
    bool ok = false;
    const qint64 whole = text.section(u'.', 0, 0).toLongLong(&ok);
    if (ok) {
        return whole;
    }
    const double number = text.toDouble(&ok);
    return ok && std::isfinite(number) ? std::llround(number) : 0;
}

// One side as the service gives it; a side that is not an object (a bare 0, or missing) or
// has no volume is empty, with every figure 0.
MarketFigures SideOf(const QJsonValue& value) {
    MarketFigures side;
    if (!value.isObject()) {
        return side;
    }
    const QJsonObject figures = value.toObject();
    side.volume = VolumeOf(figures.value(QLatin1String("volume")));
    if (side.volume <= 0) {
        return MarketFigures();
    }
    side.average = PriceOf(figures.value(QLatin1String("weightedAverage")));
    side.maximum = PriceOf(figures.value(QLatin1String("max")));
    side.minimum = PriceOf(figures.value(QLatin1String("min")));
    side.median = PriceOf(figures.value(QLatin1String("median")));
    side.percentile = PriceOf(figures.value(QLatin1String("percentile")));
    side.stddev = PriceOf(figures.value(QLatin1String("stddev")));
    return side;
}

// What follows exactly from the two sides: the summed volume, the extremes over the sides with
// volume and the volume-weighted mean of the two averages (four decimals, halves to even).
MarketFigures BothSides(const MarketFigures& buy, const MarketFigures& sell) {
    if (buy.empty()) {
        MarketFigures all;
        all.volume = sell.volume;
        all.average = sell.average;
        all.maximum = sell.maximum;
        all.minimum = sell.minimum;
        return all;
    }
    if (sell.empty()) {
        return BothSides(sell, buy);
    }
    MarketFigures all;
    const Wide volume = static_cast<Wide>(buy.volume) + sell.volume;
    all.volume = static_cast<qint64>(volume);
    all.maximum = std::max(buy.maximum, sell.maximum);
    all.minimum = std::min(buy.minimum, sell.minimum);
    const Wide turnover = static_cast<Wide>(buy.average.raw()) * buy.volume +
                          static_cast<Wide>(sell.average.raw()) * sell.volume;
    Wide quotient = turnover / volume;
    Wide remainder = turnover % volume;
    if (remainder < 0) {
        quotient -= 1;
        remainder += volume;
    }
    if (remainder * 2 > volume || (remainder * 2 == volume && quotient % 2 != 0)) {
        quotient += 1;
    }
    all.average = Money::fromRaw(static_cast<qint64>(quotient));
    return all;
}

}  // namespace

bool ParseFuzzworkAggregates(const QByteArray& json, QHash<int, TypeFigures>* figures,
                             QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error) {
            *error = QStringLiteral("The market aggregates are not JSON: %1 at offset %2.")
                         .arg(parseError.errorString())
                         .arg(parseError.offset);
        }
        return false;
    }
    if (!document.isObject()) {
        if (error) {
            *error = QStringLiteral("The market aggregates are not an object of types.");
        }
        return false;
    }
    // The types of this answer join those of earlier answers (one request per batch of types).
    const QJsonObject types = document.object();
    for (auto it = types.constBegin(); it != types.constEnd(); ++it) {
        bool isNumber = false;
        const int typeID = it.key().toInt(&isNumber);
        if (!isNumber) {
            continue;
        }
        const QJsonObject sides = it.value().toObject();
        TypeFigures type;
        type.buy = SideOf(sides.value(QLatin1String("buy")));
        type.sell = SideOf(sides.value(QLatin1String("sell")));
        type.all = BothSides(type.buy, type.sell);
        type.allMedianAndPercentile = false;
        figures->insert(typeID, type);
    }
    return true;
}
