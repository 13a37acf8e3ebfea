/*
 * Renders one owner's market orders from the World as an EVE API XML document: the envelope opens,
 * one orders rowset gets a row per order, and EndEveApi closes it with the orders cache time.
 */
#include "OrderDocuments.h"

#include "ApiEnvelope.h"
#include "ApiTime.h"

namespace eveapisim {

QByteArray OrdersDocument(const World& world, int ownerID, bool corporation, const QDateTime& now) {
    const QList<SimOrderRow> rows = world.orders(ownerID, corporation);
    // About 300 bytes per row reserved up front saves regrowing the buffer.
    XmlWriter xml(512 + rows.size() * 300);
    BeginEveApi(xml, now);
    BeginRowset(xml, "orders", "orderID",
                "orderID,charID,stationID,volEntered,volRemaining,minVolume,orderState,typeID,"
                "range,accountKey,duration,escrow,price,bid,issued");
    for (const SimOrderRow& row : rows) {
        xml.begin("row")
            .attr("orderID", row.orderID)
            .attr("charID", row.charID)
            .attr("stationID", row.stationID)
            .attr("volEntered", row.volEntered)
            .attr("volRemaining", row.volRemaining)
            .attr("minVolume", row.minVolume)
            .attr("orderState", row.orderState)
            .attr("typeID", row.typeID)
            .attr("range", row.range)
            .attr("accountKey", row.accountKey)
            .attr("duration", row.duration)
            .cents("escrow", row.escrow)
            .cents("price", row.price)
            .attr("bid", row.bid)
            .attr("issued", ApiTimeText(row.issued))
            .end();
    }
    // Closes the rowset only; EndEveApi finishes the envelope.
    xml.end();
    return EndEveApi(xml, now, cache::kOrders);
}

}  // namespace eveapisim
