#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>

namespace eveapisim {

// EVE Central /api/marketstat: root evec_api version="2.0" method="marketstat_xml", one type
// element per requested id with buy, sell and all statistics. hours and regionlimit (0: none)
// change the figures, so different requests give different answers.
QByteArray MarketStatDocument(quint64 seed, const QList<int>& typeIDs, int hours, int regionLimit);

// EVE Marketdata /api/item_orders2.xml: root emd, rowset "orders", buy ("b") and sell ("s")
// orders of each type; buysell "a" gives both sides.
QByteArray ItemOrdersDocument(quint64 seed, const QList<int>& typeIDs, char buySell,
                              const QDateTime& now);

}  // namespace eveapisim
