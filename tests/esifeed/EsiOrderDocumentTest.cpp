// ESI's orders read into the rows of the XML API's order list.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <pugixml.hpp>

#include "esifeed/EsiOrderDocument.h"

namespace {

// The owner character: personal orders show it as charID.
constexpr std::int32_t kCharacter = 90000001;
// A location that is no station; Build is told it lies in solar system 30000142, so its rows get
// stationID=-1 and that system.
constexpr qint64 kStructure = 1035466617946LL;

// The rows' attributes, "name=value" joined by spaces, one row per line.
std::string rowsOf(const EsiOrderDocument& orders) {
    pugi::xml_document document;
    // Only orders at a structure read the map; station orders keep their location as stationID.
    orders.Build(&document, {{kStructure, EsiOrderDocument::Place{30000142}}});
    std::string text;
    // Each attribute is written as "name=value " in document order, with a newline after each row,
    // matching the expected strings below.
    for (const pugi::xpath_node& row : document.select_nodes("//rowset/row")) {
        for (const pugi::xml_attribute& a : row.node().attributes()) {
            text += std::string(a.name()) + "=" + a.value() + " ";
        }
        text += "\n";
    }
    return text;
}

QJsonArray array(const char* json) {
    // Text that is no JSON array gives an empty array.
    return QJsonDocument::fromJson(json).array();
}

// Traced from the cases: range "region" and "constellation" give 32767, "station" gives -1,
// "solarsystem" gives 0 and "10" gives 10. State "expired" and "withdrawn" give orderState 2,
// "cancelled" gives 3, and an open order gives 0. wallet_division 3 gives accountKey 1002 and
// division 1 gives 1000, as a personal order does. A missing minimum reads as 1 and a missing
// escrow as 0.00.
TEST(EsiOrderDocumentTest, OrderFieldsReadAsTheXmlListWroteThem) {
    const struct {
        int charOrCorp;
        bool history;
        const char* order;
        const char* row;
    } cases[] = {
        {1, false,
         R"({"order_id":5001,"type_id":34,"location_id":60003760,"region_id":10000002,
             "volume_total":20,"volume_remain":7,"price":5.25,"issued":"2011-03-30T08:15:00Z",
             "duration":90,"range":"region","is_buy_order":true,"min_volume":5,
             "escrow":36.75,"is_corporation":false})",
         "orderID=5001 charID=90000001 stationID=60003760 volEntered=20 volRemaining=7 "
         "minVolume=5 orderState=0 typeID=34 range=32767 accountKey=1000 duration=90 "
         "escrow=36.75 price=5.25 bid=1 issued=2011-03-30 08:15:00 \n"},
        // a sell order names no minimum and no escrow
        {1, false,
         R"({"order_id":5002,"type_id":35,"location_id":60003760,"volume_total":3,
             "volume_remain":3,"price":1200,"issued":"2011-03-30T08:15:00Z","duration":3,
             "range":"station"})",
         "orderID=5002 charID=90000001 stationID=60003760 volEntered=3 volRemaining=3 "
         "minVolume=1 orderState=0 typeID=35 range=-1 accountKey=1000 duration=3 "
         "escrow=0.00 price=1200.00 bid=0 issued=2011-03-30 08:15:00 \n"},
        // the corporation's: the member who issued it, the wallet division; a structure
        {2, true,
         R"({"order_id":5003,"type_id":34,"location_id":1035466617946,"region_id":10000002,
             "volume_total":9,"volume_remain":0,"price":4,"issued":"2011-03-01T00:00:00Z",
             "duration":30,"range":"solarsystem","issued_by":90000002,"wallet_division":3,
             "state":"expired"})",
         "orderID=5003 charID=90000002 stationID=-1 solarSystemID=30000142 regionID=10000002 "
         "volEntered=9 volRemaining=0 minVolume=1 orderState=2 typeID=34 range=0 "
         "accountKey=1002 duration=30 escrow=0.00 price=4.00 bid=0 "
         "issued=2011-03-01 00:00:00 \n"},
        // an old history row names nobody; a range and a state of a later day
        {2, true,
         R"({"order_id":5004,"type_id":34,"location_id":60003760,"volume_total":9,
             "volume_remain":4,"price":4,"issued":"2011-03-01T00:00:00Z","duration":30,
             "range":"constellation","wallet_division":1,"state":"cancelled"})",
         "orderID=5004 charID=0 stationID=60003760 volEntered=9 volRemaining=4 minVolume=1 "
         "orderState=3 typeID=34 range=32767 accountKey=1000 duration=30 escrow=0.00 "
         "price=4.00 bid=0 issued=2011-03-01 00:00:00 \n"},
        {1, true,
         R"({"order_id":5005,"type_id":34,"location_id":60003760,"volume_total":9,
             "volume_remain":4,"price":4,"issued":"2011-03-01T00:00:00Z","duration":30,
             "range":"10","state":"withdrawn"})",
         "orderID=5005 charID=90000001 stationID=60003760 volEntered=9 volRemaining=4 "
         "minVolume=1 orderState=2 typeID=34 range=10 accountKey=1000 duration=30 "
         "escrow=0.00 price=4.00 bid=0 issued=2011-03-01 00:00:00 \n"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh document, so no order carries over into the next case's rows.
        EsiOrderDocument orders(c.charOrCorp, kCharacter);
        // One order is wrapped in brackets, because Add takes the array ESI returns.
        orders.Add(array((std::string("[") + c.order + "]").c_str()), c.history);
        EXPECT_EQ(rowsOf(orders), c.row);
    }
}

// In the first list, order 3 is the corporation's and a personal document leaves it out; order 2
// sits at the structure.
TEST(EsiOrderDocumentTest, HistoryRowReplacesTheOpenOneAndCorporationOrdersStayOut) {
    EsiOrderDocument orders(1, kCharacter);
    orders.Add(array(R"([{"order_id":1,"volume_remain":5,"location_id":60003760},
                         {"order_id":2,"volume_remain":5,"location_id":1035466617946},
                         {"order_id":3,"is_corporation":true}])"),
               false);
    // The history row takes the whole place of the open one: lacking location_id, the row's
    // stationID reads 0 and volEntered reads 0 below.
    orders.Add(array(R"([{"order_id":1,"volume_remain":0,"state":"expired"}])"), true);
    // An open list older than the history does not take an ended order back.
    orders.Add(array(R"([{"order_id":1,"volume_remain":5}])"), false);
    // Two orders are left, 1 and 2; order 3 was left out.
    EXPECT_EQ(orders.Size(), 2);
    // Only order 2's location is a structure, so it is the one id listed.
    EXPECT_EQ(orders.StructureIDs(), QList<qint64>{kStructure});
    const std::string rows = rowsOf(orders);
    EXPECT_NE(rows.find("orderID=1 charID=90000001 stationID=0 volEntered=0 volRemaining=0 "
                        "minVolume=1 orderState=2"),
              std::string::npos)
        << rows;
}

}  // namespace
