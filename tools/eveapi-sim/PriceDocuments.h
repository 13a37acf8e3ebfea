#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>

namespace eveapisim {

// One public market order of the simulated market (EVE Marketdata's rows, ESI's region orders).
struct SimMarketOrder {
    qint64 orderID;
    int regionID;
    int solarSystemID;
    qint64 stationID;  // an NPC station or an Upwell structure (beyond 10^12)
    int typeID;
    bool buy;
    qint64 price;  // hundredths
    qint64 volEntered;
    qint64 volRemaining;
    int range;
    qint64 issued;
    qint64 created;
    int duration;  // days
};

// The eight public orders of a type (four buys first), the same for a seed and a clock.
QList<SimMarketOrder> MarketOrdersOfType(quint64 seed, int typeID, qint64 now);

// EVE Central /api/marketstat: root evec_api version="2.0" method="marketstat_xml", one type
// element per requested id with buy, sell and all statistics. hours and regionlimit (0: none)
// change the figures, so different requests give different answers.
QByteArray MarketStatDocument(quint64 seed, const QList<int>& typeIDs, int hours, int regionLimit);

// EVE Marketdata /api/item_orders2.xml: root emd, rowset "orders", buy ("b") and sell ("s")
// orders of each type; buysell "a" gives both sides.
QByteArray ItemOrdersDocument(quint64 seed, const QList<int>& typeIDs, char buySell,
                              const QDateTime& now);

}  // namespace eveapisim
