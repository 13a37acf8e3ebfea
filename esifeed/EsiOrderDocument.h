#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <cstdint>

namespace pugi {
class xml_document;
}

// ESI's orders of one owner as the order list of the XML API: one row per order with the XML
// attribute names and value texts. A row of the history replaces an open row of the same order
// (the history is the later word: an order in it has ended).
class EsiOrderDocument {
public:
    // Where a player-owned structure lies; the region comes from the order itself.
    struct Place {
        std::int32_t solarSystemID = -1;
    };

    // `characterID` is the charID of the personal side's rows (charOrCorp 1); the corporation's
    // rows name the member who issued them.
    EsiOrderDocument(std::int32_t charOrCorp, std::int32_t characterID);

    // The rows of one answer of the open orders (history false) or of the history.
    void Add(const QJsonArray& orders, bool history);
    // The structures the orders lie in (locations from 1,000,000,000,000).
    QList<qint64> StructureIDs() const;
    int Size() const { return m_orders.size(); }
    // The list, with the structures' places.
    void Build(pugi::xml_document* document, const QHash<qint64, Place>& structures) const;

private:
    std::int32_t m_charOrCorp;
    std::int32_t m_characterID;
    struct Entry {
        QJsonObject order;
        bool ended = false;  // from the history
    };
    QList<Entry> m_orders;
    QHash<qint64, qsizetype> m_index;  // order id -> position in m_orders
};
