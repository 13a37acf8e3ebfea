// ESI's orders read into the rows of the XML API's order list.
#include <gtest/gtest.h>

#include "esifeed/EsiOrderRows.h"

namespace {

// The character the list belongs to; personal orders and corporation orders that name an issuer
// are expected to carry a charID, while a corporation history row without issued_by gets 0 (order
// 5004).
constexpr std::int32_t kCharacter = 90000001;
// The only structure whose place is known to the rows; an order at any other id above the station
// range would come out without a solar system.
constexpr qint64 kStructure = 1035466617946LL;

// The rows' columns, "name=value" joined by spaces, one row per line; or the reason the
// orders were refused.
std::string rowsOf(const EsiOrderRows& orders) {
    std::vector<OrderRow> rows;
    QString error;
    // The place lookup names only kStructure with solar system 30000142; the region in its row is
    // the order's own region_id (10000002 in case 5003).
    if (!orders.Rows({{kStructure, EsiOrderRows::Place{30000142}}}, &rows, &error)) {
        return error.toStdString();
    }
    std::string text;
    for (const OrderRow& r : rows) {
        QString line = QStringLiteral("orderID=%1 charID=%2 stationID=%3 ")
                           .arg(r.orderID.toString())
                           .arg(r.charID)
                           .arg(r.stationID);
        // Only rows with a place print solar system and region, so the expected lines of station
        // orders leave both out.
        if (r.hasPlace) {
            line += QStringLiteral("solarSystemID=%1 regionID=%2 ")
                        .arg(r.solarSystemID)
                        .arg(r.regionID);
        }
        line += QStringLiteral(
                    "volEntered=%1 volRemaining=%2 minVolume=%3 orderState=%4 typeID=%5 "
                    "range=%6 accountKey=%7 duration=%8 escrow=%9 ")
                    .arg(r.volEntered)
                    .arg(r.volRemaining)
                    .arg(r.minVolume)
                    .arg(r.orderState)
                    .arg(r.typeID)
                    .arg(r.range)
                    .arg(r.accountKey)
                    .arg(r.duration)
                    .arg(r.escrow.toString());
        // Each line ends with a space and a newline, and the expected strings must repeat that
        // exactly; issued prints in UTC form without the ISO "T" and "Z".
        line += QStringLiteral("price=%1 bid=%2 issued=%3 \n")
                    .arg(r.price.toString())
                    .arg(r.bid)
                    .arg(r.issued.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        text += line.toStdString();
    }
    return text;
}

// An empty result means Add accepted the list, so ASSERT_EQ against "" prints the refusal reason
// when it fails.
std::string read(EsiOrderRows& orders, const char* json, bool history) {
    QString error;
    return orders.Add(QByteArray(json), history, &error) ? std::string() : error.toStdString();
}

// The cases trace the mappings: range "region" and "constellation" become 32767, "station" -1,
// "solarsystem" 0 and "10" stays 10; state "expired" and "withdrawn" become 2, "cancelled" 3, an
// open list 0; wallet_division 3 gives accountKey 1002 and a personal order 1000.
TEST(EsiOrderRowsTest, OrderFieldsReadAsTheXmlListWroteThem) {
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
         "escrow=0 price=1200 bid=0 issued=2011-03-30 08:15:00 \n"},
        // the corporation's: the member who issued it, the wallet division; a structure
        {2, true,
         R"({"order_id":5003,"type_id":34,"location_id":1035466617946,"region_id":10000002,
             "volume_total":9,"volume_remain":0,"price":4,"issued":"2011-03-01T00:00:00Z",
             "duration":30,"range":"solarsystem","issued_by":90000002,"wallet_division":3,
             "state":"expired"})",
         "orderID=5003 charID=90000002 stationID=-1 solarSystemID=30000142 regionID=10000002 "
         "volEntered=9 volRemaining=0 minVolume=1 orderState=2 typeID=34 range=0 "
         "accountKey=1002 duration=30 escrow=0 price=4 bid=0 "
         "issued=2011-03-01 00:00:00 \n"},
        // an old history row names nobody; a range and a state of a later day
        {2, true,
         R"({"order_id":5004,"type_id":34,"location_id":60003760,"volume_total":9,
             "volume_remain":4,"price":4,"issued":"2011-03-01T00:00:00Z","duration":30,
             "range":"constellation","wallet_division":1,"state":"cancelled"})",
         "orderID=5004 charID=0 stationID=60003760 volEntered=9 volRemaining=4 minVolume=1 "
         "orderState=3 typeID=34 range=32767 accountKey=1000 duration=30 escrow=0 "
         "price=4 bid=0 issued=2011-03-01 00:00:00 \n"},
        {1, true,
         R"({"order_id":5005,"type_id":34,"location_id":60003760,"volume_total":9,
             "volume_remain":4,"price":4,"issued":"2011-03-01T00:00:00Z","duration":30,
             "range":"10","state":"withdrawn"})",
         "orderID=5005 charID=90000001 stationID=60003760 volEntered=9 volRemaining=4 "
         "minVolume=1 orderState=2 typeID=34 range=10 accountKey=1000 duration=30 "
         "escrow=0 price=4 bid=0 issued=2011-03-01 00:00:00 \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        EsiOrderRows orders(c.charOrCorp, kCharacter);
        // Add reads a JSON array, so each single order is wrapped in brackets.
        ASSERT_EQ(read(orders, (std::string("[") + c.order + "]").c_str(), c.history), "");
        EXPECT_EQ(rowsOf(orders), c.row);
    }
}

TEST(EsiOrderRowsTest, HistoryRowReplacesTheOpenOneAndCorporationOrdersStayOut) {
    // Side 1 is the personal list, into which an order marked is_corporation is not taken.
    EsiOrderRows orders(1, kCharacter);
    const char* issued = R"("issued":"2011-03-01T00:00:00Z")";
    // Three open orders: one at a station, one at a structure, one of the corporation; only the
    // first two count, so Size is 2 and StructureIDs lists order 2's location alone.
    ASSERT_EQ(read(orders,
                   (std::string(R"([{"order_id":1,"volume_remain":5,"location_id":60003760,)") +
                    issued + R"(},{"order_id":2,"volume_remain":5,"location_id":1035466617946,)" +
                    issued + R"(},{"order_id":3,"is_corporation":true}])")
                       .c_str(),
                   false),
              "");
    // The history entry for order 1 replaces its open row; it names no location or total, so the
    // row shows stationID=0 and volEntered=0 rather than the open list's 60003760 and 5.
    ASSERT_EQ(
        read(orders,
             (std::string(R"([{"order_id":1,"volume_remain":0,"state":"expired",)") + issued + "}]")
                 .c_str(),
             true),
        "");
    // An open list older than the history does not take an ended order back.
    ASSERT_EQ(read(orders, R"([{"order_id":1,"volume_remain":5}])", false), "");
    EXPECT_EQ(orders.Size(), 2);
    EXPECT_EQ(orders.StructureIDs(), QList<std::int64_t>{kStructure});
    const std::string rows = rowsOf(orders);
    // Only the start of order 1's row is checked, where the history values (state 2, nothing
    // remaining) prove the later open list did not restore it.
    EXPECT_NE(rows.find("orderID=1 charID=90000001 stationID=0 volEntered=0 volRemaining=0 "
                        "minVolume=1 orderState=2"),
              std::string::npos)
        << rows;
}

// Ids and amounts are read from their digits: four decimals and the last digit of a large id
// arrive as sent; what no column holds is refused with its reason.
TEST(EsiOrderRowsTest, NumbersArriveAsSentOrAreRefused) {
    // Each case adds its members to a station order issued in 2011, so only the field under test
    // varies.
    const struct {
        const char* members;
        const char* expected;  // the start of the row, or of the reason
    } cases[] = {
        {R"("order_id":1,"price":9521557812.1564,"escrow":0.0001)",
         "orderID=1 charID=90000001 stationID=60003760 volEntered=0 volRemaining=0 minVolume=1 "
         "orderState=0 typeID=0 range=32767 accountKey=1000 duration=0 escrow=0.0001 "
         "price=9521557812.1564 "},
        {R"("order_id":922337203685477,"price":1)", "orderID=922337203685477 "},
        {R"("order_id":922337203685478,"price":1)", "The order_id 922337203685478 cannot be"},
        {R"("order_id":1,"price":1e400)", "The answer cannot be read (an amount"},
        {R"("order_id":1,"price":922337203685477.5808)", "The answer cannot be read (an amount"},
        {R"("order_id":1,"price":1,"volume_total":2147483648)",
         "The answer cannot be read (a number"},
        {R"("order_id":1,"price":1,"issued":"yesterday")",
         "The answer cannot be read (an issue time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        EsiOrderRows orders(1, kCharacter);
        std::string result =
            read(orders,
                 (std::string(R"([{"location_id":60003760,"issued":"2011-03-01T00:00:00Z",)") +
                  c.members + "}]")
                     .c_str(),
                 false);
        // When Add accepted the list, the row text is compared instead, so one prefix covers both
        // outcomes.
        if (result.empty()) {
            result = rowsOf(orders);
        }
        // Only the prefix of expected is compared, so reasons and rows are matched by their start.
        EXPECT_EQ(result.substr(0, std::string(c.expected).size()), c.expected) << result;
    }
}

}  // namespace
