#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <vector>

#include "app/Money.h"
#include "market/OrderRow.h"

// ESI's orders of one owner as the rows of the XML API's order list, read straight from the
// answers' JSON: ids and prices from their digits (four decimals, as sent). A row of the history
// replaces an open row of the same order (the history is the later word: an order in it has
// ended).
class EsiOrderRows {
public:
    // Where a player-owned structure lies; the region comes from the order itself.
    struct Place {
        std::int32_t solarSystemID = -1;
    };

    // `characterID` is the charID of the personal side's rows (charOrCorp 1); the corporation's
    // rows name the member who issued them.
    EsiOrderRows(std::int32_t charOrCorp, std::int32_t characterID);

    // The orders of one answer of the open orders (history false) or of the history. False, with
    // a one-line reason, when the answer is no list of orders or a value cannot be stored in its
    // column.
    bool Add(const QByteArray& body, bool history, QString* error);
    // The structures the orders lie in (locations from 1,000,000,000,000).
    QList<std::int64_t> StructureIDs() const;
    int Size() const { return static_cast<int>(m_orders.size()); }
    // The rows, with the structures' places. False, with the reason, when an order id is beyond
    // what the orderID column holds.
    bool Rows(const QHash<std::int64_t, Place>& structures, std::vector<OrderRow>* rows,
              QString* error) const;

private:
    struct Order {
        std::int64_t orderID = 0;
        std::int64_t locationID = 0;
        std::int32_t regionID = -1;
        std::int32_t typeID = 0;
        std::int32_t volumeTotal = 0;
        std::int32_t volumeRemain = 0;
        std::int32_t minVolume = 1;  // sell orders carry none: the XML API wrote 1
        std::int32_t duration = 0;
        std::int32_t range = 32767;  // none named: the widest
        std::int32_t issuedBy = 0;   // older history rows name nobody
        std::int32_t walletDivision = 1;
        std::int32_t state = 0;
        Money escrow;
        Money price;
        bool buy = false;
        bool forCorporation = false;
        QDateTime issued;
    };
    std::int32_t m_charOrCorp;
    std::int32_t m_characterID;
    std::vector<Order> m_orders;
    QHash<std::int64_t, std::size_t> m_index;  // order id -> position in m_orders
};
