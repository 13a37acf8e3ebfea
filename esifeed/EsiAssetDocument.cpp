/*
 * Turns ESI asset pages into the XML asset list. Add reads each JSON page into flat items, mapping
 * location_flag names to numbers and collecting the names it cannot map. Link must run after the
 * last Add and before OuterLocations or Build. It indexes items by id, hangs each under the item
 * its location_id names, cuts container loops and marks offices. Build then writes the tree depth
 * first as nested rowsets, with a locationID only on top-level rows.
 */
#include "esifeed/EsiAssetDocument.h"

#include <QHash>
#include <QJsonObject>
#include <algorithm>
#include <limits>
#include <pugixml.hpp>
#include <utility>

#include "esifeed/EsiAssetFlags.h"

namespace {

constexpr int kOfficeFolder = 2;
// The XML list numbered an office after its station: NPC stations + 6000001, outposts
// (61000000 on) + 6000000, with no flag.
constexpr qint64 kFirstStation = 60000000;
constexpr qint64 kFirstOutpost = 61000000;
constexpr qint64 kFirstOtherStation = 62000000;
constexpr qint64 kOfficeOffset = 6000001;
constexpr qint64 kOutpostOfficeOffset = 6000000;
constexpr int kOfficeFlag = 0;
// Written as rawQuantity; a blueprint copy takes kCopy even when it is also a singleton.
constexpr int kCopy = -2;
constexpr int kSingleton = -1;

void setWhole(pugi::xml_node& row, const char* name, qint64 value) {
    row.append_attribute(name).set_value(static_cast<long long>(value));
}

}  // namespace

void EsiAssetDocument::Add(const QJsonArray& items) {
    m_items.reserve(m_items.size() + items.size());
    for (const QJsonValue& value : items) {
        const QJsonObject object = value.toObject();
        Item item;
        // Missing fields read as 0 or false. An unknown flag leaves item.flag at its default, and
        // its name is recorded in m_unknownFlags.
        item.itemID = object.value(QLatin1String("item_id")).toInteger();
        item.locationID = object.value(QLatin1String("location_id")).toInteger();
        item.typeID = object.value(QLatin1String("type_id")).toInteger();
        item.quantity = object.value(QLatin1String("quantity")).toInteger();
        item.singleton = object.value(QLatin1String("is_singleton")).toBool();
        item.copy = object.value(QLatin1String("is_blueprint_copy")).toBool();
        const QString flag = object.value(QLatin1String("location_flag")).toString();
        if (const std::optional<int> number = EsiAssetFlags::Number(flag)) {
            item.flag = *number;
        } else {
            m_unknownFlags.insert(flag);
        }
        m_items.push_back(item);
    }
}

void EsiAssetDocument::Link() {
    // An item id listed twice stands for one item: its contents go to the first.
    QHash<qint64, qsizetype> first;
    first.reserve(static_cast<qsizetype>(m_items.size()));
    for (qsizetype i = 0; i < static_cast<qsizetype>(m_items.size()); ++i) {
        if (!first.contains(m_items[i].itemID)) {
            first.insert(m_items[i].itemID, i);
        }
    }
    m_parent.assign(m_items.size(), -1);
    m_children.assign(m_items.size(), {});
    for (qsizetype i = 0; i < static_cast<qsizetype>(m_items.size()); ++i) {
        const auto container = first.constFind(m_items[i].locationID);
        // An item naming its own id as its location stays on top, as does one whose location is no
        // listed item.
        if (container != first.constEnd() && *container != i) {
            m_parent[i] = *container;
            m_children[*container].push_back(i);
        }
    }
    // A loop of containers (none reaches the top) is cut: its first item goes to the top.
    std::vector<bool> reached(m_items.size(), false);
    std::vector<qsizetype> stack;
    // Marks each item reachable from `top` through children, using an explicit stack rather than
    // recursion.
    const auto reach = [&](qsizetype top) {
        stack.push_back(top);
        while (!stack.empty()) {
            const qsizetype at = stack.back();
            stack.pop_back();
            if (reached[at]) {
                continue;
            }
            reached[at] = true;
            for (const qsizetype child : m_children[at]) {
                stack.push_back(child);
            }
        }
    };
    for (qsizetype i = 0; i < static_cast<qsizetype>(m_items.size()); ++i) {
        if (m_parent[i] < 0) {
            reach(i);
        }
    }
    // Items still unreached sit in a loop. E.g. with A inside B and B inside A, A comes first: it
    // leaves B's children and goes to the top, and B, reached through it, stays A's child.
    for (qsizetype i = 0; i < static_cast<qsizetype>(m_items.size()); ++i) {
        if (!reached[i]) {
            auto& siblings = m_children[m_parent[i]];
            siblings.erase(std::find(siblings.begin(), siblings.end(), i));
            m_parent[i] = -1;
            reach(i);
        }
    }
    for (qsizetype i = 0; i < static_cast<qsizetype>(m_items.size()); ++i) {
        Item& item = m_items[i];
        if (m_parent[i] < 0 && item.flag == kOfficeFolder && item.locationID >= kFirstStation &&
            item.locationID < kFirstOtherStation) {
            item.office = true;
        }
    }
}

QList<qint64> EsiAssetDocument::OuterLocations() const {
    QList<qint64> locations;
    QSet<qint64> seen;
    for (size_t i = 0; i < m_items.size(); ++i) {
        const qint64 location = m_items[i].locationID;
        // Only top-level locations beyond the signed 32-bit range are listed, each once, in
        // first-seen order.
        if (m_parent[i] < 0 && location > std::numeric_limits<std::int32_t>::max() &&
            !seen.contains(location)) {
            seen.insert(location);
            locations.append(location);
        }
    }
    return locations;
}

void EsiAssetDocument::Build(pugi::xml_document* document) const {
    pugi::xml_node rowset =
        document->append_child("eveapi").append_child("result").append_child("rowset");
    rowset.append_attribute("name").set_value("assets");
    rowset.append_attribute("key").set_value("itemID");
    // Depth first without recursion: a list nested deep must not use up the stack. Each entry
    // is an item and the list its row goes into.
    std::vector<std::pair<qsizetype, pugi::xml_node>> stack;
    // Roots and, below, children are pushed in reverse, so rows come out in input order.
    for (qsizetype i = static_cast<qsizetype>(m_items.size()) - 1; i >= 0; --i) {
        if (m_parent[i] < 0) {
            stack.emplace_back(i, rowset);
        }
    }
    while (!stack.empty()) {
        auto [index, list] = stack.back();
        stack.pop_back();
        const Item& item = m_items[index];
        pugi::xml_node row = list.append_child("row");
        setWhole(row, "itemID", item.itemID);
        // A contained row carries no locationID; the row around it gives its place.
        if (m_parent[index] < 0) {
            qint64 location = item.locationID;
            if (item.office) {
                // E.g. an office at station 60003760 is written at 66003761 and one at outpost
                // 61000100 at 67000100, each with flag 0.
                location += location < kFirstOutpost ? kOfficeOffset : kOutpostOfficeOffset;
            }
            setWhole(row, "locationID", location);
        }
        setWhole(row, "typeID", item.typeID);
        setWhole(row, "quantity", item.quantity);
        setWhole(row, "flag", item.office ? kOfficeFlag : item.flag);
        setWhole(row, "singleton", item.singleton ? 1 : 0);
        if (item.copy || item.singleton) {
            setWhole(row, "rawQuantity", item.copy ? kCopy : kSingleton);
        }
        const std::vector<qsizetype>& children = m_children[index];
        if (!children.empty()) {
            pugi::xml_node contents = row.append_child("rowset");
            contents.append_attribute("name").set_value("contents");
            contents.append_attribute("key").set_value("itemID");
            for (auto child = children.rbegin(); child != children.rend(); ++child) {
                stack.emplace_back(*child, contents);
            }
        }
    }
}
