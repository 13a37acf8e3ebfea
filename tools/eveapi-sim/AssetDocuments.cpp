/*
 * Builds the XML asset list. AssetsDocument takes the owner's item trees from the World, sizes the
 * writer by item count, wraps the rows in the API envelope and closes it with the asset cache
 * time, while AssetRow recurses into each container.
 */
#include "AssetDocuments.h"

#include "ApiEnvelope.h"

namespace eveapisim {

namespace {

void AssetRow(XmlWriter& xml, const AssetNode& item, bool topLevel) {
    xml.begin("row").attr("itemID", item.itemID);
    // Only top-level rows name a location; a nested row is placed by the row that encloses it.
    if (topLevel) {
        xml.attr("locationID", item.locationID);
    }
    xml.attr("typeID", item.typeID)
        .attr("quantity", item.quantity)
        .attr("flag", item.flag)
        .attr("singleton", item.singleton);
    // A zero rawQuantity is left out entirely.
    if (item.rawQuantity != 0) {
        xml.attr("rawQuantity", item.rawQuantity);
    }
    if (!item.contents.isEmpty()) {
        BeginRowset(xml, "contents", "itemID", "itemID,typeID,quantity,flag,singleton");
        for (const AssetNode& inner : item.contents) {
            AssetRow(xml, inner, false);
        }
        xml.end();
    }
    xml.end();
}

}  // namespace

QByteArray AssetsDocument(const World& world, int ownerID, bool corporation, const QDateTime& now) {
    const QList<AssetNode> items = world.assets(ownerID, corporation);
    XmlWriter xml(1024 + items.size() * 600);
    BeginEveApi(xml, now);
    BeginRowset(xml, "assets", "itemID", "itemID,locationID,typeID,quantity,flag,singleton");
    for (const AssetNode& item : items) {
        AssetRow(xml, item, true);
    }
    xml.end();
    return EndEveApi(xml, now, cache::kAssets);
}

}  // namespace eveapisim
