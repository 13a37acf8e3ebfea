// ESI's flat asset list rebuilt into the XML API's asset tree.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <pugixml.hpp>
#include <sstream>

#include "esifeed/EsiAssetDocument.h"

namespace {

// Add is given the whole array before Link, because an item can be listed before its container
// (item 3 before item 2 below). UnknownFlags is copied out only when asked. The first rowset in
// document order, the outer assets list, is printed raw so that it can be compared as one exact
// string.
std::string built(const char* json, QStringList* unknownFlags = nullptr) {
    EsiAssetDocument assets;
    assets.Add(QJsonDocument::fromJson(json).array());
    assets.Link();
    if (unknownFlags) {
        *unknownFlags = assets.UnknownFlags().values();
    }
    pugi::xml_document document;
    assets.Build(&document);
    std::ostringstream text;
    document.select_node("//rowset").node().print(text, "", pugi::format_raw);
    return text.str();
}

// The list order is deliberately not the tree order. Items 3 and 6 name containers that come
// earlier or later in the list.
TEST(EsiAssetDocumentTest, FlatListBecomesTheTreeOfTheXmlList) {
    // A ship holding a container of minerals, listed before its ship; a copy; an office in an
    // NPC station and one in an outpost, with a corporation hangar's stack.
    const std::string tree = built(R"([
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
    // In the expected tree, contents rows carry no locationID. Hangar becomes flag 4, Cargo 5,
    // OfficeFolder 0 and CorpSAG2 116. Singletons carry rawQuantity -1, the copy -2, and stacks
    // leave it out. Office items take a new location: 60003760 becomes 66003761 and 61000042
    // becomes 67000042.
    EXPECT_EQ(
        tree,
        std::string("<rowset name=\"assets\" key=\"itemID\">"
                    "<row itemID=\"1\" locationID=\"60003760\" typeID=\"587\" quantity=\"1\" "
                    "flag=\"4\" singleton=\"1\" rawQuantity=\"-1\">"
                    "<rowset name=\"contents\" key=\"itemID\">"
                    "<row itemID=\"2\" typeID=\"11489\" quantity=\"1\" flag=\"5\" singleton=\"1\" "
                    "rawQuantity=\"-1\"><rowset name=\"contents\" key=\"itemID\">"
                    "<row itemID=\"3\" typeID=\"34\" quantity=\"100\" flag=\"5\" singleton=\"0\"/>"
                    "</rowset></row></rowset></row>"
                    "<row itemID=\"4\" locationID=\"60003760\" typeID=\"691\" quantity=\"1\" "
                    "flag=\"4\" singleton=\"1\" rawQuantity=\"-2\"/>"
                    "<row itemID=\"5\" locationID=\"66003761\" typeID=\"27\" quantity=\"1\" "
                    "flag=\"0\" singleton=\"1\" rawQuantity=\"-1\">"
                    "<rowset name=\"contents\" key=\"itemID\">"
                    "<row itemID=\"6\" typeID=\"35\" quantity=\"7\" flag=\"116\" singleton=\"0\"/>"
                    "</rowset></row>"
                    "<row itemID=\"7\" locationID=\"67000042\" typeID=\"27\" quantity=\"1\" "
                    "flag=\"0\" singleton=\"1\" rawQuantity=\"-1\"/>"
                    "</rowset>"));
}

// Items 8 and 9 contain each other, item 10 lies in itself, and item 11 has a flag unknown to the
// builder.
TEST(EsiAssetDocumentTest, OddListsLoseNoItem) {
    QStringList unknown;
    // A loop of two containers, an item in itself, a flag of a later day.
    const std::string tree = built(R"([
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
    // The loop is broken by keeping item 8 at the top holding item 9, with neither repeated. Item
    // 10 stays at the top under its own id. The unknown flag is written as 0.
    EXPECT_EQ(tree, std::string(
                        "<rowset name=\"assets\" key=\"itemID\">"
                        "<row itemID=\"8\" locationID=\"9\" typeID=\"1\" quantity=\"1\" flag=\"5\" "
                        "singleton=\"1\" rawQuantity=\"-1\"><rowset name=\"contents\" "
                        "key=\"itemID\"><row itemID=\"9\" typeID=\"1\" quantity=\"1\" flag=\"5\" "
                        "singleton=\"1\" rawQuantity=\"-1\"/></rowset></row>"
                        "<row itemID=\"10\" locationID=\"10\" typeID=\"1\" quantity=\"1\" "
                        "flag=\"4\" singleton=\"0\"/>"
                        "<row itemID=\"11\" locationID=\"60003760\" typeID=\"1\" quantity=\"2\" "
                        "flag=\"0\" singleton=\"0\"/>"
                        "</rowset>"));
    // The unknown flag is reported once, by its ESI name.
    EXPECT_EQ(unknown, QStringList{QStringLiteral("SomeNewBay")});
}

}  // namespace
