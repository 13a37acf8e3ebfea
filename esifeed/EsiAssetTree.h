#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <cstdint>
#include <vector>

#include "market/AssetRow.h"

// ESI's flat asset list of one owner as the rows of the asset tree the XML API sent: an item
// whose location_id is the item_id of another item of the list goes into that item's contents
// (and carries no location, as in the XML list); every other item is at the top with its
// location. Flags are numbered from their names, rawQuantity comes from is_blueprint_copy (-2)
// and is_singleton (-1), and an office, which ESI puts in its station with the flag
// OfficeFolder, gets the office location and the flag the XML list gave it. Numbers are read
// from the answer's digits: a location id near 9.0e18 arrives whole.
class EsiAssetTree {
public:
    // The items of one page, in the order ESI sent them. False, with a one-line reason, when the
    // answer is no list of items or a value cannot be stored in its column.
    bool Add(const QByteArray& body, QString* error);
    // Links every item to its container; call once, after the last page.
    void Link();

    int Size() const { return static_cast<int>(m_items.size()); }
    // The locations of the top-level items that lie beyond the station ids (player-owned
    // structures, containers missing from the list, ESI's "other" places), each once.
    QList<std::int64_t> OuterLocations() const;
    // Flag names the table does not know; their items are stored with flag 0 (none).
    const QSet<QString>& UnknownFlags() const { return m_unknownFlags; }

    // The rows in the order they are stored: the items inside a container before the
    // container. False, with the reason, when an item id is beyond what the itemID column holds.
    bool Rows(std::vector<AssetRow>* rows, QString* error) const;

private:
    struct Item {
        std::int64_t itemID = 0;
        std::int64_t locationID = 0;
        std::int32_t typeID = 0;
        std::int32_t quantity = 0;
        std::int32_t flag = 0;
        bool singleton = false;
        bool copy = false;
        bool office = false;
    };
    std::vector<Item> m_items;
    std::vector<std::int64_t> m_parent;  // -1: at the top
    std::vector<std::vector<std::int64_t>> m_children;
    QSet<QString> m_unknownFlags;
};
