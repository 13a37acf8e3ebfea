#pragma once

#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QString>
#include <vector>

namespace pugi {
class xml_document;
}

// ESI's flat asset list of one owner as the asset tree of the XML API: an item whose
// location_id is the item_id of another item of the list goes into that item's contents (and
// carries no location, as in the XML list); every other item is at the top with its location.
// Flags are numbered from their names, rawQuantity comes from is_blueprint_copy (-2) and
// is_singleton (-1), and an office, which ESI puts in its station with the flag OfficeFolder,
// gets the office location and the flag the XML list gave it.
class EsiAssetDocument {
public:
    // The rows of one page, in the order ESI sent them.
    void Add(const QJsonArray& items);
    // Links every item to its container; call once, after the last page.
    void Link();

    int Size() const { return static_cast<int>(m_items.size()); }
    // The locations of the top-level items that lie beyond the station ids (player-owned
    // structures, and containers missing from the list), each once.
    QList<qint64> OuterLocations() const;
    // Flag names the table does not know; their items are stored with flag 0 (none).
    const QSet<QString>& UnknownFlags() const { return m_unknownFlags; }

    void Build(pugi::xml_document* document) const;

private:
    struct Item {
        qint64 itemID = 0;
        qint64 locationID = 0;
        qint64 typeID = 0;
        qint64 quantity = 0;
        int flag = 0;
        bool singleton = false;
        bool copy = false;
        bool office = false;
    };
    std::vector<Item> m_items;
    std::vector<qsizetype> m_parent;  // -1: at the top
    std::vector<std::vector<qsizetype>> m_children;
    QSet<QString> m_unknownFlags;
};
