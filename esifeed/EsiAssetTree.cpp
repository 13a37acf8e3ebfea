/*
 * Turns ESI's paged, flat asset list into a parent/child tree and then into AssetRow records. Add
 * appends one Item per listed object. Link matches each item's location_id against the item ids to
 * fill m_parent and m_children, cuts container loops and marks offices. OuterLocations and Rows
 * read those vectors, so both need Link to run after the last Add. Rows emits the items depth
 * first, each container after its contents.
 */
#include "esifeed/EsiAssetTree.h"

#include <QHash>
#include <algorithm>
#include <limits>
#include <utility>

#include "esifeed/EsiAssetFlags.h"
#include "esifeed/EsiJsonList.h"

namespace {

constexpr int kOfficeFolder = 2;
// The XML list numbered an office after its station: NPC stations + 6000001, outposts
// (61000000 on) + 6000000, with no flag.
constexpr std::int64_t kFirstStation = 60000000;
constexpr std::int64_t kFirstOutpost = 61000000;
// Office detection covers ids from kFirstStation up to, but not including, this bound.
constexpr std::int64_t kFirstOtherStation = 62000000;
constexpr std::int64_t kOfficeOffset = 6000001;
constexpr std::int64_t kOutpostOfficeOffset = 6000000;
constexpr int kOfficeFlag = 0;
constexpr int kCopy = -2;
constexpr int kSingleton = -1;
// The largest item id the itemID column (currency) holds.
constexpr std::int64_t kLargestItemID = std::numeric_limits<std::int64_t>::max() / Money::kScale;

using Value = EsiJsonList::Value;

// Only a JSON true counts; false, null or any other kind reads as false.
bool flagOf(const Value& value) {
    return value.kind == Value::Kind::True;
}

}  // namespace

bool EsiAssetTree::Add(const QByteArray& body, QString* error) {
    EsiJsonList list;
    Item* item = nullptr;
    // item points at the last element; only begin grows m_items, so the pointer stays valid while
    // member fills that element.
    const auto begin = [&] { item = &m_items.emplace_back(); };
    const auto member = [&](std::string_view key, const Value& value, const char** why) {
        const bool number = value.kind == Value::Kind::Number;
        if (key == "item_id" || key == "location_id") {
            *why = "an id that is no whole number of 64 bits";
            // Ids are read as 64-bit whole numbers; a value of another JSON kind fails the page
            // with *why as the reason.
            return number && EsiJsonScanner::Whole(
                                 value.text, key == "item_id" ? &item->itemID : &item->locationID);
        }
        if (key == "type_id" || key == "quantity") {
            *why = "a type or quantity that is no whole number of 32 bits";
            // These are written into 32-bit fields, so a type or quantity outside that width fails
            // with the reason above.
            return number && EsiJsonScanner::Whole(
                                 value.text, key == "type_id" ? &item->typeID : &item->quantity);
        }
        if (key == "is_singleton") {
            item->singleton = flagOf(value);
        } else if (key == "is_blueprint_copy") {
            item->copy = flagOf(value);
        } else if (key == "location_flag" && value.kind == Value::Kind::Text) {
            const QString flag =
                QString::fromUtf8(value.text.data(), static_cast<qsizetype>(value.text.size()));
            if (const std::optional<int> found = EsiAssetFlags::Number(flag)) {
                item->flag = *found;
            } else {
                m_unknownFlags.insert(flag);
            }
        }
        return true;
    };
    const size_t before = m_items.size();
    if (!list.Read(body, begin, member, error)) {
        // Drops whatever this page appended, so the earlier pages stay as they were.
        m_items.resize(before);
        return false;
    }
    return true;
}

void EsiAssetTree::Link() {
    const auto size = static_cast<std::int64_t>(m_items.size());
    // An item id listed twice stands for one item: its contents go to the first.
    QHash<std::int64_t, std::int64_t> first;
    first.reserve(static_cast<qsizetype>(size));
    for (std::int64_t i = 0; i < size; ++i) {
        if (!first.contains(m_items[i].itemID)) {
            first.insert(m_items[i].itemID, i);
        }
    }
    m_parent.assign(m_items.size(), -1);
    m_children.assign(m_items.size(), {});
    for (std::int64_t i = 0; i < size; ++i) {
        // An item whose location_id is its own item id stays at the top.
        const auto container = first.constFind(m_items[i].locationID);
        if (container != first.constEnd() && *container != i) {
            m_parent[i] = *container;
            m_children[*container].push_back(i);
        }
    }
    // A loop of containers (none reaches the top) is cut: its first item goes to the top.
    std::vector<bool> reached(m_items.size(), false);
    std::vector<std::int64_t> stack;
    // Marks every item under top, iteratively, so deep nesting does not grow the call stack.
    const auto reach = [&](std::int64_t top) {
        stack.push_back(top);
        while (!stack.empty()) {
            const std::int64_t at = stack.back();
            stack.pop_back();
            if (reached[at]) {
                continue;
            }
            reached[at] = true;
            for (const std::int64_t child : m_children[at]) {
                stack.push_back(child);
            }
        }
    };
    for (std::int64_t i = 0; i < size; ++i) {
        if (m_parent[i] < 0) {
            reach(i);
        }
    }
    // An item still unreached sits on a loop or under one. Example: item 0 lies in item 1 and item
    // 1 in item 0; item 0 is lifted to the top and item 1 stays inside it, and the reach marks the
    // rest.
    for (std::int64_t i = 0; i < size; ++i) {
        if (!reached[i]) {
            auto& siblings = m_children[m_parent[i]];
            siblings.erase(std::find(siblings.begin(), siblings.end(), i));
            m_parent[i] = -1;
            reach(i);
        }
    }
    for (std::int64_t i = 0; i < size; ++i) {
        Item& item = m_items[i];
        // Only a top-level OfficeFolder item in the NPC station or outpost range counts as an
        // office; contained items keep their flag.
        if (m_parent[i] < 0 && item.flag == kOfficeFolder && item.locationID >= kFirstStation &&
            item.locationID < kFirstOtherStation) {
            item.office = true;
        }
    }
}

// Returns top-level item locations above the 32-bit range, in the order first met and without
// repeats.
QList<std::int64_t> EsiAssetTree::OuterLocations() const {
    QList<std::int64_t> locations;
    QSet<std::int64_t> seen;
    for (size_t i = 0; i < m_items.size(); ++i) {
        const std::int64_t location = m_items[i].locationID;
        if (m_parent[i] < 0 && location > std::numeric_limits<std::int32_t>::max() &&
            !seen.contains(location)) {
            seen.insert(location);
            locations.append(location);
        }
    }
    return locations;
}

bool EsiAssetTree::Rows(std::vector<AssetRow>* rows, QString* error) const {
    rows->clear();
    for (const Item& item : m_items) {
        // Every id is checked before any row is built, so a failure leaves rows empty.
        if (item.itemID > kLargestItemID || item.itemID < -kLargestItemID) {
            if (error) {
                *error = QStringLiteral(
                             "The item_id %1 cannot be stored: it is beyond the "
                             "itemID column.")
                             .arg(item.itemID);
            }
            return false;
        }
    }
    rows->reserve(m_items.size());
    // Depth first without recursion: a list nested deep must not use up the stack. An entry
    // is an item and whether its contents were walked already.
    std::vector<std::pair<std::int64_t, bool>> stack;
    const auto size = static_cast<std::int64_t>(m_items.size());
    // Roots are pushed last to first, so they come off the stack in ESI's order.
    for (std::int64_t i = size - 1; i >= 0; --i) {
        if (m_parent[i] < 0) {
            stack.emplace_back(i, false);
        }
    }
    // The locationID each item's row carries: its own at the top (an office's, the office's).
    const auto location = [this](std::int64_t index) -> std::int64_t {
        if (m_parent[index] >= 0) {
            return 0;
        }
        const Item& item = m_items[index];
        if (!item.office) {
            return item.locationID;
        }
        // Example: an office in station 60003760 gives 66003761; one in outpost 61000500 gives
        // 67000500.
        return item.locationID +
               (item.locationID < kFirstOutpost ? kOfficeOffset : kOutpostOfficeOffset);
    };
    while (!stack.empty()) {
        auto& [index, walked] = stack.back();
        const std::vector<std::int64_t>& children = m_children[index];
        // An item stays on the stack while its contents are pushed and is written only when met
        // again, so its row follows all its contents.
        if (!walked && !children.empty()) {
            walked = true;
            // index is copied because the pushes below may reallocate the stack and leave the
            // binding dangling.
            const std::int64_t holder = index;
            for (auto child = m_children[holder].rbegin(); child != m_children[holder].rend();
                 ++child) {
                stack.emplace_back(*child, false);
            }
            continue;
        }
        const std::int64_t at = index;
        stack.pop_back();
        const Item& item = m_items[at];
        AssetRow row;
        row.itemID = Money::fromWhole(item.itemID);
        const std::int64_t parent = m_parent[at];
        if (parent >= 0) {
            row.itemIDParent = Money::fromWhole(m_items[parent].itemID);
            // heldAt is the container's own row location, which is 0 unless the container is at
            // the top.
            row.heldAt = location(parent);
        }
        row.locationID = location(at);
        row.typeID = item.typeID;
        row.quantity = item.quantity;
        row.flag = item.office ? kOfficeFlag : item.flag;
        row.singleton = item.singleton ? 1 : 0;
        // A copy gets -2 even when it is also a singleton; other items keep AssetRow's default
        // rawQuantity.
        if (item.copy || item.singleton) {
            row.rawQuantity = item.copy ? kCopy : kSingleton;
        }
        row.lists = m_children[at].empty() ? 0 : 1;
        rows->push_back(row);
    }
    return true;
}
