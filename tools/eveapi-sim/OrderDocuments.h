#pragma once

#include <QByteArray>
#include <QDateTime>

#include "World.h"

namespace eveapisim {

// /char/MarketOrders.xml.aspx and /corp/MarketOrders.xml.aspx: rowset "orders" with orders in
// every state (0 open to 5 character deleted), buy and sell, and every kind of range.
QByteArray OrdersDocument(const World& world, int ownerID, bool corporation, const QDateTime& now);

}  // namespace eveapisim
