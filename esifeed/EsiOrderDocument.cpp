#include "esifeed/EsiOrderDocument.h"

#include <QJsonValue>
#include <limits>
#include <pugixml.hpp>

#include "esifeed/EsiJson.h"
#include "esifeed/EsiStructures.h"

namespace {

constexpr std::int32_t kPersonalAccountKey = 1000;
// Corporation wallets: division 1 is account key 1000, 7 is 1006.
constexpr std::int32_t kDivisionToAccountKey = 999;
constexpr std::int32_t kStationRange = -1;
constexpr std::int32_t kSolarSystemRange = 0;
constexpr std::int32_t kRegionRange = 32767;
constexpr int kExpired = 2;
constexpr int kCancelled = 3;

// ESI names the ranges the XML API numbered; a number stays a number. A name ESI adds later
// reads as the widest range, so the order is never taken for a narrower one.
std::int32_t rangeNumber(const QString& range) {
    if (range == QLatin1String("station")) {
        return kStationRange;
    }
    if (range == QLatin1String("solarsystem")) {
        return kSolarSystemRange;
    }
    bool number = false;
    const int jumps = range.toInt(&number);
    return number ? jumps : kRegionRange;
}

// Open orders have no state. Of the ended ones ESI tells expired (run out or filled) from
// cancelled; a state it adds later reads as expired, an order that has ended either way.
int orderState(const QJsonObject& order, bool history) {
    if (!history) {
        return 0;
    }
    return order.value(QLatin1String("state")).toString() == QLatin1String("cancelled") ? kCancelled
                                                                                        : kExpired;
}

void set(pugi::xml_node& row, const char* name, const QString& value) {
    row.append_attribute(name).set_value(value.toUtf8().constData());
}

void setWhole(pugi::xml_node& row, const char* name, qint64 value) {
    row.append_attribute(name).set_value(static_cast<long long>(value));
}

}  // namespace

EsiOrderDocument::EsiOrderDocument(std::int32_t charOrCorp, std::int32_t characterID)
    : m_charOrCorp(charOrCorp), m_characterID(characterID) {}

void EsiOrderDocument::Add(const QJsonArray& orders, bool history) {
    for (const QJsonValue& value : orders) {
        Entry entry{value.toObject(), history};
        if (m_charOrCorp == 1 && entry.order.value(QLatin1String("is_corporation")).toBool()) {
            // Placed for the corporation: its own list carries it, with its wallet division.
            continue;
        }
        const qint64 id = entry.order.value(QLatin1String("order_id")).toInteger();
        const auto known = m_index.constFind(id);
        if (known == m_index.constEnd()) {
            m_index.insert(id, m_orders.size());
            m_orders.append(std::move(entry));
        } else if (history || !m_orders.at(*known).ended) {
            m_orders[*known] = std::move(entry);
        }
    }
}

QList<qint64> EsiOrderDocument::StructureIDs() const {
    QList<qint64> ids;
    for (const Entry& entry : m_orders) {
        const qint64 location = entry.order.value(QLatin1String("location_id")).toInteger();
        if (EsiStructures::IsStructure(location) && !ids.contains(location)) {
            ids.append(location);
        }
    }
    return ids;
}

void EsiOrderDocument::Build(pugi::xml_document* document,
                             const QHash<qint64, Place>& structures) const {
    pugi::xml_node rowset =
        document->append_child("eveapi").append_child("result").append_child("rowset");
    rowset.append_attribute("name").set_value("orders");
    rowset.append_attribute("key").set_value("orderID");
    for (const Entry& entry : m_orders) {
        const QJsonObject& order = entry.order;
        const bool history = entry.ended;
        const bool buy = order.value(QLatin1String("is_buy_order")).toBool();
        pugi::xml_node row = rowset.append_child("row");
        setWhole(row, "orderID", order.value(QLatin1String("order_id")).toInteger());
        if (m_charOrCorp == 1) {
            setWhole(row, "charID", m_characterID);
        } else {
            // Older history rows may name nobody: stored as no member (0).
            setWhole(row, "charID", order.value(QLatin1String("issued_by")).toInteger());
        }
        const qint64 location = order.value(QLatin1String("location_id")).toInteger();
        if (location <= std::numeric_limits<std::int32_t>::max()) {
            setWhole(row, "stationID", location);
        } else {
            // No station column holds a structure id: the order names its place itself.
            setWhole(row, "stationID", EsiStructures::kUnknown);
            const Place place = structures.value(location);
            setWhole(row, "solarSystemID", place.solarSystemID);
            setWhole(row, "regionID",
                     order.value(QLatin1String("region_id")).toInteger(EsiStructures::kUnknown));
        }
        setWhole(row, "volEntered", order.value(QLatin1String("volume_total")).toInteger());
        setWhole(row, "volRemaining", order.value(QLatin1String("volume_remain")).toInteger());
        // Sell orders carry no minimum: the XML API wrote 1.
        setWhole(row, "minVolume", order.value(QLatin1String("min_volume")).toInteger(1));
        setWhole(row, "orderState", orderState(order, history));
        setWhole(row, "typeID", order.value(QLatin1String("type_id")).toInteger());
        setWhole(row, "range", rangeNumber(order.value(QLatin1String("range")).toString()));
        setWhole(row, "accountKey",
                 m_charOrCorp == 1
                     ? kPersonalAccountKey
                     : kDivisionToAccountKey +
                           order.value(QLatin1String("wallet_division")).toInteger(1));
        setWhole(row, "duration", order.value(QLatin1String("duration")).toInteger());
        set(row, "escrow", EsiJson::Isk(order.value(QLatin1String("escrow")).toDouble()));
        set(row, "price", EsiJson::Isk(order.value(QLatin1String("price")).toDouble()));
        setWhole(row, "bid", buy ? 1 : 0);
        set(row, "issued", EsiJson::ApiDateTime(order.value(QLatin1String("issued")).toString()));
    }
}
