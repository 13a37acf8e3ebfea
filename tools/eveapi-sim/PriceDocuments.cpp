/*
 * Generates two price services' answers from the seed alone: a marketstat document of buy, sell
 * and all statistics per type, and an item orders document of eight invented orders per type.
 * Figures come from Hash of the seed, a salt and the type, with Pick drawing values from different
 * bit slices of one hash, so the same seed and request give the same numbers. Prices start from
 * the static data's base price, or a hashed one when a type has none.
 */
#include "PriceDocuments.h"

#include "ApiTime.h"
#include "Random.h"
#include "StaticData.h"
#include "XmlWriter.h"

namespace eveapisim {

namespace {

// The salts keep the hash streams apart: kSaltStats for fallback prices and, plus one, the
// statistics; kSaltItemOrders for the listed orders.
constexpr quint64 kSaltStats = 0x4543;
constexpr quint64 kSaltItemOrders = 0x454d;

qint64 UnitPriceCents(quint64 seed, int typeID) {
    if (const SimType* type = FindType(typeID); type != nullptr && type->basePriceCents > 0) {
        return type->basePriceCents;
    }
    // Types without a positive base price get a stable price between 100 and 100000000 hundredths.
    return Pick(Hash(seed, kSaltStats, typeID), 100, 100000000);
}

// A value in ten-millionths written with seven decimals, as the service wrote its deviations.
QByteArray SevenDecimals(qint64 tenMillionths) {
    // 12345678 gives "1.2345678"; 5 gives fraction "5", padded to "0.0000005".
    QByteArray fraction = QByteArray::number(tenMillionths % 10000000);
    return QByteArray::number(tenMillionths / 10000000) + '.' +
           QByteArray(7 - fraction.size(), '0') + fraction;
}

struct Stats {
    qint64 volume, avg, max, min, median, percentile;  // prices in hundredths
    qint64 stddev;                                     // ten-millionths
};

void WriteStats(XmlWriter& xml, const char* group, const Stats& s) {
    xml.begin(group);
    xml.element("volume", QByteArray::number(s.volume));
    xml.element("avg", CentsText(s.avg));
    xml.element("max", CentsText(s.max));
    xml.element("min", CentsText(s.min));
    xml.element("stddev", SevenDecimals(s.stddev));
    xml.element("median", CentsText(s.median));
    xml.element("percentile", CentsText(s.percentile));
    xml.end();
}

qint64 Scaled(qint64 cents, int percent) {
    // Never below 1 hundredth; integer division rounds down, so 199 at 50 % is 99.
    return std::max<qint64>(1, cents * percent / 100);
}

}  // namespace

QByteArray MarketStatDocument(quint64 seed, const QList<int>& typeIDs, int hours, int regionLimit) {
    XmlWriter xml(512 + typeIDs.size() * 900);
    xml.declaration();
    xml.comment("Automatically generated data from EVE-Central.com");
    xml.comment("This is the new API :-)");
    xml.begin("evec_api").attr("version", "2.0").attr("method", "marketstat_xml");
    xml.begin("marketstat");
    for (int typeID : typeIDs) {
        // hours and regionLimit enter the hash, so the same type asked with other options gets
        // other figures.
        const quint64 h = Hash(seed, kSaltStats + 1, typeID, Hash(hours, regionLimit));
        // One base between 85 and 115 % of the unit price; buy figures take 50 to 99 % of it and
        // sell figures 101 to 200 %.
        const qint64 base =
            Scaled(UnitPriceCents(seed, typeID), static_cast<int>(Pick(h, 85, 115)));
        const Stats buy{Pick(h >> 8, 1000, 50000000),
                        Scaled(base, 95),
                        Scaled(base, 99),
                        Scaled(base, 50),
                        Scaled(base, 96),
                        Scaled(base, 98),
                        Pick(h >> 16, 1, 900000000)};
        const Stats sell{Pick(h >> 24, 1000, 50000000),
                         Scaled(base, 106),
                         Scaled(base, 200),
                         Scaled(base, 101),
                         Scaled(base, 104),
                         Scaled(base, 102),
                         Pick(h >> 32, 1, 900000000)};
        // The all group reuses the sides' volumes and extremes: its max is the sell max and its
        // min the buy min.
        const Stats all{buy.volume + sell.volume,
                        Scaled(base, 101),
                        sell.max,
                        buy.min,
                        Scaled(base, 100),
                        Scaled(base, 99),
                        Pick(h >> 40, 1, 900000000)};
        xml.begin("type").attr("id", typeID);
        WriteStats(xml, "buy", buy);
        WriteStats(xml, "sell", sell);
        WriteStats(xml, "all", all);
        xml.end();
    }
    xml.end();
    xml.end();
    return xml.take();
}

QList<SimMarketOrder> MarketOrdersOfType(quint64 seed, int typeID, qint64 now) {
    // Each order's range follows n % 4, the same four for buys and sells.
    static constexpr int kRanges[] = {32767, -1, 0, 5};
    QList<SimMarketOrder> orders;
    const qint64 base = UnitPriceCents(seed, typeID);
    for (int n = 0; n < 8; ++n) {
        const bool buy = n < 4;
        const quint64 h = Hash(seed, kSaltItemOrders, typeID, n);
        // Picking by hash modulo the station count needs a non-empty station list.
        const SimStation& station = Stations().at(h % Stations().size());
        const qint64 price =
            Scaled(base, static_cast<int>(buy ? Pick(h >> 8, 70, 99) : Pick(h >> 8, 101, 140)));
        // Types under 10000 hundredths get up to 5000000 units entered, dearer ones up to 100.
        const qint64 entered = Pick(h >> 16, 1, base < 10000 ? 5000000 : 100);
        // Ids are 3100000000 + 10 x type + n, distinct while n stays below 10: type 34, order 5 is
        // 3100000345.
        orders.append(SimMarketOrder{3100000000LL + static_cast<qint64>(typeID) * 10 + n,
                                     station.regionID, station.solarSystemID, station.stationID,
                                     typeID, buy, price, entered, Pick(h >> 32, 1, entered),
                                     kRanges[n % 4], now - Pick(h >> 24, 3600, 20 * 86400),
                                     now - Pick(h >> 40, 60, 3600), 90});
    }
    return orders;
}

QByteArray ItemOrdersDocument(quint64 seed, const QList<int>& typeIDs, char buySell,
                              const QDateTime& now) {
    XmlWriter xml(512 + typeIDs.size() * 2400);
    xml.declaration();
    xml.begin("emd").attr("version", "2");
    xml.element("currentTime", ApiTimeText(now));
    xml.begin("result");
    xml.begin("rowset")
        .attr("name", "orders")
        .attr("key", "orderID")
        .attr("columns",
              "orderID,regionID,solarsystemID,stationID,typeID,buysell,price,volEntered,"
              "volRemaining,minVolume,range,issued,expires,created");
    for (int typeID : typeIDs) {
        for (const SimMarketOrder& order :
             MarketOrdersOfType(seed, typeID, now.toSecsSinceEpoch())) {
            // 'b' keeps only buys, 's' only sells, any other character keeps both.
            if ((buySell == 'b' && !order.buy) || (buySell == 's' && order.buy)) {
                continue;
            }
            xml.begin("row")
                .attr("orderID", order.orderID)
                .attr("regionID", order.regionID)
                .attr("solarsystemID", order.solarSystemID)
                .attr("stationID", order.stationID)
                .attr("typeID", typeID)
                .attr("buysell", order.buy ? "b" : "s")
                .cents("price", order.price)
                .attr("volEntered", order.volEntered)
                .attr("volRemaining", order.volRemaining)
                .attr("minVolume", 1)
                .attr("range", order.range)
                .attr("issued", ApiTimeText(order.issued))
                .attr("expires", ApiTimeText(order.issued + 90LL * 86400))
                .attr("created", ApiTimeText(order.created))
                .end();
        }
    }
    // Closes rowset, result and emd, in that order.
    xml.end();
    xml.end();
    xml.end();
    return xml.take();
}

}  // namespace eveapisim
