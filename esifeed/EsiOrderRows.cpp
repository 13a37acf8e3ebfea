/*
 * Collects the JSON pages of one owner's open orders and order history into Order records, then
 * turns them into OrderRow values shaped like the XML API's order list. Add is called once per
 * answer page, open and history pages in any order, and keeps one record per order id through
 * m_index, so that a history entry overrides an open one. StructureIDs then names the player-owned
 * locations, whose places the caller looks up and passes to Rows. Rows checks each record and
 * fills the rows in the order the orders were first seen.
 */
#include "esifeed/EsiOrderRows.h"

#include <QTimeZone>
#include <limits>

#include "esifeed/EsiJsonList.h"
#include "esifeed/EsiStructures.h"

namespace {

// Every personal order gets this account key, whatever wallet division it names.
constexpr std::int32_t kPersonalAccountKey = 1000;
// Corporation wallets: division 1 is account key 1000, 7 is 1006.
constexpr std::int32_t kDivisionToAccountKey = 999;
// The numbers written to the range column in place of ESI's range names; a jump count such as 5
// passes through as itself.
constexpr std::int32_t kStationRange = -1;
constexpr std::int32_t kSolarSystemRange = 0;
constexpr std::int32_t kRegionRange = 32767;
// The states of ended orders; open rows keep 0.
constexpr std::int32_t kExpired = 2;
constexpr std::int32_t kCancelled = 3;
// The largest order id the orderID column (currency) holds.
constexpr std::int64_t kLargestOrderID = std::numeric_limits<std::int64_t>::max() / Money::kScale;

using Value = EsiJsonList::Value;

// ESI names the ranges the XML API numbered; a number stays a number. A name ESI adds later
// reads as the widest range, so the order is never taken for a narrower one.
std::int32_t rangeNumber(std::string_view range) {
    if (range == "station") {
        return kStationRange;
    }
    if (range == "solarsystem") {
        return kSolarSystemRange;
    }
    // A jump count such as "10" yields 10, while "region" or any unknown name fails Whole and
    // falls back to kRegionRange.
    std::int32_t jumps = 0;
    return EsiJsonScanner::Whole(range, &jumps) ? jumps : kRegionRange;
}

// An ESI date-time ("2026-12-01T12:34:56Z", fractions allowed) to the second, in UTC; invalid
// for anything else.
QDateTime issuedTime(std::string_view iso) {
    // The 'T' must sit at index 10, and at least 20 characters means the 19-character
    // "yyyy-MM-ddTHH:mm:ss" part plus the closing 'Z'; any fraction sits between the two and is
    // dropped.
    if (iso.size() < 20 || iso[10] != 'T' || iso.back() != 'Z') {
        return QDateTime();
    }
    const QString text = QString::fromLatin1(iso.data(), 19);
    QDateTime when = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!when.isValid()) {
        return QDateTime();
    }
    // fromString gives a local time, so the date and time fields are rebuilt as the same
    // wall-clock values in UTC rather than converted.
    return QDateTime(when.date(), when.time(), QTimeZone::utc());
}

}  // namespace

EsiOrderRows::EsiOrderRows(std::int32_t charOrCorp, std::int32_t characterID)
    : m_charOrCorp(charOrCorp), m_characterID(characterID) {}

// Every object is read into `read` first, so an answer that fails to parse adds nothing to
// m_orders.
bool EsiOrderRows::Add(const QByteArray& body, bool history, QString* error) {
    EsiJsonList list;
    std::vector<Order> read;
    Order* order = nullptr;
    // begin appends a default Order for each object, and its field defaults stand for any key the
    // object lacks; `order` is repointed on each call, so member always writes into the newest
    // entry.
    const auto begin = [&] { order = &read.emplace_back(); };
    // Called for each key of the current object; a null value keeps the default. A false return
    // rejects the whole answer, with `why` naming the kind of value that failed.
    const auto member = [&](std::string_view key, const Value& value, const char** why) {
        if (value.kind == Value::Kind::Null) {
            return true;
        }
        const bool number = value.kind == Value::Kind::Number;
        const bool text = value.kind == Value::Kind::Text;
        std::int32_t* whole32 = key == "type_id"           ? &order->typeID
                                : key == "region_id"       ? &order->regionID
                                : key == "volume_total"    ? &order->volumeTotal
                                : key == "volume_remain"   ? &order->volumeRemain
                                : key == "min_volume"      ? &order->minVolume
                                : key == "duration"        ? &order->duration
                                : key == "issued_by"       ? &order->issuedBy
                                : key == "wallet_division" ? &order->walletDivision
                                                           : nullptr;
        if (whole32) {
            *why = "a number that is no whole number of 32 bits";
            // A string, or any other kind that is not a number, fails here just as a number does
            // that is no whole number of 32 bits.
            return number && EsiJsonScanner::Whole(value.text, whole32);
        }
        if (key == "order_id" || key == "location_id") {
            *why = "an id that is no whole number of 64 bits";
            return number &&
                   EsiJsonScanner::Whole(value.text,
                                         key == "order_id" ? &order->orderID : &order->locationID);
        }
        // Currency reads the digits straight into Money and fails when the amount is beyond the
        // currency columns' range.
        if (key == "price" || key == "escrow") {
            *why = "an amount beyond the range of the currency columns";
            return number && EsiJsonScanner::Currency(
                                 value.text, key == "price" ? &order->price : &order->escrow);
        }
        if (key == "issued") {
            *why = "an issue time that is no date";
            // A time that is missing or cannot be parsed rejects the answer; an object without an
            // issued key leaves the time invalid, and Rows then refuses it.
            order->issued = text ? issuedTime(value.text) : QDateTime();
            return order->issued.isValid();
        }
        // Unlike the number keys, range and state accept any kind: range reads value.text, so a
        // numeric range is taken as well as a name.
        if (key == "range") {
            order->range = rangeNumber(value.text);
        } else if (key == "state") {
            // Of the ended orders ESI tells expired (run out or filled) from cancelled; a state
            // it adds later reads as expired, an order that has ended either way.
            order->state = value.text == "cancelled" ? kCancelled : kExpired;
        } else if (key == "is_buy_order") {
            // Only a JSON true sets the flag; false or any other kind leaves it false.
            order->buy = value.kind == Value::Kind::True;
        } else if (key == "is_corporation") {
            order->forCorporation = value.kind == Value::Kind::True;
        }
        return true;
    };
    if (!list.Read(body, begin, member, error)) {
        return false;
    }
    for (Order& entry : read) {
        if (m_charOrCorp == 1 && entry.forCorporation) {
            // Placed for the corporation: its own list carries it, with its wallet division.
            continue;
        }
        // Open orders get state 0 whatever the entry said, so an open row can always be told from
        // an ended one; a history entry without a state counts as expired.
        if (!history) {
            entry.state = 0;  // open orders have no state
        } else if (entry.state == 0) {
            entry.state = kExpired;
        }
        // A new id is appended. For a known id, a history entry always replaces the stored record,
        // and an open entry replaces only another open one. Example: order 7 open on page 1 and
        // later in the history as cancelled ends with state 3; if the history came first, the
        // later open entry is ignored and 7 stays cancelled.
        const auto known = m_index.constFind(entry.orderID);
        if (known == m_index.constEnd()) {
            m_index.insert(entry.orderID, m_orders.size());
            m_orders.push_back(std::move(entry));
        } else if (history || m_orders[*known].state == 0) {
            m_orders[*known] = std::move(entry);
        }
    }
    return true;
}

// Each structure is kept once, in the order it was first met; locations below the first structure
// id are left out.
QList<std::int64_t> EsiOrderRows::StructureIDs() const {
    QList<std::int64_t> ids;
    for (const Order& order : m_orders) {
        if (EsiStructures::IsStructure(order.locationID) && !ids.contains(order.locationID)) {
            ids.append(order.locationID);
        }
    }
    return ids;
}

bool EsiOrderRows::Rows(const QHash<std::int64_t, Place>& structures, std::vector<OrderRow>* rows,
                        QString* error) const {
    // The rows are rebuilt on every call; on a false return the vector holds the rows made before
    // the order that failed.
    rows->clear();
    rows->reserve(m_orders.size());
    for (const Order& order : m_orders) {
        // kLargestOrderID times Money's scale still fits in 64 bits, so an id within plus or minus
        // kLargestOrderID survives Money::fromWhole below.
        if (order.orderID > kLargestOrderID || order.orderID < -kLargestOrderID) {
            if (error) {
                *error = QStringLiteral(
                             "The order_id %1 cannot be stored: it is beyond the "
                             "orderID column.")
                             .arg(order.orderID);
            }
            return false;
        }
        if (!order.issued.isValid()) {
            if (error) {
                *error = QStringLiteral("The order %1 has no issue time.").arg(order.orderID);
            }
            return false;
        }
        OrderRow& row = rows->emplace_back();
        row.orderID = Money::fromWhole(order.orderID);
        // Personal rows all name the character; corporation rows name the issuing member, or 0
        // when the entry names none.
        row.charID = m_charOrCorp == 1 ? m_characterID : order.issuedBy;
        // Ids up to the 32-bit maximum fit the stationID column directly; larger ones take the
        // row's own place fields.
        if (order.locationID <= std::numeric_limits<std::int32_t>::max()) {
            row.stationID = static_cast<std::int32_t>(order.locationID);
        } else {
            // No station column holds a structure id: the order names its place itself.
            row.stationID = EsiStructures::kUnknown;
            row.hasPlace = true;
            // A structure the caller did not pass gets a default Place, so its solar system is -1.
            row.solarSystemID = structures.value(order.locationID).solarSystemID;
            row.regionID = order.regionID;
        }
        row.volEntered = order.volumeTotal;
        row.volRemaining = order.volumeRemain;
        row.minVolume = order.minVolume;
        row.orderState = order.state;
        row.typeID = order.typeID;
        row.range = order.range;
        // A corporation entry without wallet_division keeps the default division 1 and so gets
        // account key 1000.
        row.accountKey =
            m_charOrCorp == 1 ? kPersonalAccountKey : kDivisionToAccountKey + order.walletDivision;
        row.duration = order.duration;
        row.escrow = order.escrow;
        row.price = order.price;
        // 1 for a buy order, 0 for a sell order.
        row.bid = order.buy ? 1 : 0;
        row.issued = order.issued;
    }
    return true;
}
