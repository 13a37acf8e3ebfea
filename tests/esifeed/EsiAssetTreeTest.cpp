// ESI's flat asset list linked into the rows of the XML API's asset tree.
#include <gtest/gtest.h>

#include <string>

#include "esifeed/EsiAssetTree.h"

namespace {

// The rows in store order, one a line: "item parent location heldAt type quantity flag
// singleton rawQuantity lists".
std::string linked(const char* json, QStringList* unknownFlags = nullptr) {
    EsiAssetTree assets;
    QString error;
    if (!assets.Add(QByteArray(json), &error)) {
        return error.toStdString();
    }
    assets.Link();
    if (unknownFlags) {
        *unknownFlags = assets.UnknownFlags().values();
    }
    std::vector<AssetRow> rows;
    if (!assets.Rows(&rows, &error)) {
        return error.toStdString();
    }
    std::string text;
    for (const AssetRow& r : rows) {
        text += QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10\n")
                    .arg(r.itemID.toWhole())
                    .arg(r.itemIDParent.toWhole())
                    .arg(r.locationID)
                    .arg(r.heldAt)
                    .arg(r.typeID)
                    .arg(r.quantity)
                    .arg(r.flag)
                    .arg(r.singleton)
                    .arg(r.rawQuantity)
                    .arg(r.lists)
                    .toStdString();
    }
    return text;
}

TEST(EsiAssetTreeTest, FlatListBecomesTheRowsOfTheXmlTree) {
    // A ship holding a container of minerals, listed before its ship; a copy; an office in an
    // NPC station and one in an outpost, with a corporation hangar's stack.
    const std::string rows = linked(R"([
        {"item_id":3,"location_id":2,"location_flag":"Cargo","type_id":34,"quantity":100,
         "is_singleton":false,"location_type":"item"},
        {"item_id":1,"location_id":60003760,"location_flag":"Hangar","type_id":587,"quantity":1,
         "is_singleton":true,"location_type":"station"},
        {"item_id":2,"location_id":1,"location_flag":"Cargo","type_id":11489,"quantity":1,
         "is_singleton":true,"location_type":"item"},
        {"item_id":4,"location_id":60003760,"location_flag":"Hangar","type_id":691,"quantity":1,
         "is_singleton":true,"is_blueprint_copy":true,"location_type":"station"},
        {"item_id":5,"location_id":60003760,"location_flag":"OfficeFolder","type_id":27,
         "quantity":1,"is_singleton":true,"location_type":"station"},
        {"item_id":6,"location_id":5,"location_flag":"CorpSAG2","type_id":35,"quantity":7,
         "is_singleton":false,"location_type":"item"},
        {"item_id":7,"location_id":61000042,"location_flag":"OfficeFolder","type_id":27,
         "quantity":1,"is_singleton":true,"location_type":"station"}
    ])");
    // Items inside come before their container and carry no location of their own; the
    // container's station reaches one level down.
    EXPECT_EQ(rows,
              "3 2 0 0 34 100 5 0 0 0\n"
              "2 1 0 60003760 11489 1 5 1 -1 1\n"
              "1 -1 60003760 0 587 1 4 1 -1 1\n"
              "4 -1 60003760 0 691 1 4 1 -2 0\n"
              "6 5 0 66003761 35 7 116 0 0 0\n"
              "5 -1 66003761 0 27 1 0 1 -1 1\n"
              "7 -1 67000042 0 27 1 0 1 -1 0\n");
}

TEST(EsiAssetTreeTest, OddListsLoseNoItem) {
    QStringList unknown;
    // A loop of two containers, an item in itself, a flag of a later day.
    const std::string rows = linked(R"([
        {"item_id":8,"location_id":9,"location_flag":"Cargo","type_id":1,"quantity":1,
         "is_singleton":true},
        {"item_id":9,"location_id":8,"location_flag":"Cargo","type_id":1,"quantity":1,
         "is_singleton":true},
        {"item_id":10,"location_id":10,"location_flag":"Hangar","type_id":1,"quantity":1,
         "is_singleton":false},
        {"item_id":11,"location_id":60003760,"location_flag":"SomeNewBay","type_id":1,
         "quantity":2,"is_singleton":false}
    ])",
                                    &unknown);
    EXPECT_EQ(rows,
              "9 8 0 9 1 1 5 1 -1 0\n"
              "8 -1 9 0 1 1 5 1 -1 1\n"
              "10 -1 10 0 1 1 4 0 0 0\n"
              "11 -1 60003760 0 1 2 0 0 0 0\n");
    EXPECT_EQ(unknown, QStringList{QStringLiteral("SomeNewBay")});
}

// Numbers are read from their digits: what a double would bend arrives as sent, and what no
// column holds is refused with its reason rather than stored as another number.
TEST(EsiAssetTreeTest, NumbersArriveAsSentOrAreRefused) {
    const struct {
        const char* item;
        const char* rows;  // or the start of the reason
    } cases[] = {
        // an "other" location near 9.0e18, beyond 2^53: its last digit stays
        {R"("item_id":1,"location_id":9000000000000000001,"type_id":34,"quantity":2)",
         "1 -1 9000000000000000001 0 34 2 0 0 0 0\n"},
        // the largest item id the itemID column holds
        {R"("item_id":922337203685477,"location_id":60003760,"type_id":34,"quantity":2)",
         "922337203685477 -1 60003760 0 34 2 0 0 0 0\n"},
        {R"("item_id":922337203685478,"location_id":60003760,"type_id":34,"quantity":2)",
         "The item_id 922337203685478 cannot be stored"},
        {R"("item_id":1,"location_id":60003760,"type_id":34,"quantity":4294967296)",
         "The answer cannot be read (a type or quantity"},
        {R"("item_id":1,"location_id":9223372036854775808,"type_id":34,"quantity":1)",
         "The answer cannot be read (an id"},
        {R"("item_id":1.5,"location_id":60003760,"type_id":34,"quantity":1)",
         "The answer cannot be read (an id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        const std::string rows = linked((std::string("[{") + c.item + "}]").c_str());
        EXPECT_EQ(rows.substr(0, std::string(c.rows).size()), c.rows) << rows;
    }
}

}  // namespace
