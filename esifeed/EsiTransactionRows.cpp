#include "esifeed/EsiTransactionRows.h"

#include <QStringView>
#include <exception>
#include <limits>
#include <string_view>

#include "esifeed/EsiJsonList.h"
#include "wallet/modWallet.h"

namespace {

// The members a transaction cannot do without, as bits.
enum Required : unsigned {
    kTransactionID = 1u << 0,
    kDate = 1u << 1,
    kQuantity = 1u << 2,
    kTypeID = 1u << 3,
    kUnitPrice = 1u << 4,
    kClientID = 1u << 5,
    kLocationID = 1u << 6,
    kIsBuy = 1u << 7,
    kAll = (1u << 8) - 1,
};

// Money holds whole numbers up to this many units.
constexpr std::int64_t kMoneyUnits = std::numeric_limits<std::int64_t>::max() / Money::kScale;

struct Entry {
    TransactionRow* row;
    std::deque<std::array<char, 19>>* dates;
    unsigned seen = 0;
    bool personal = true;
};

// "2026-11-02T09:30:00Z" (fractions of a second allowed) as the stored text and time.
bool readDate(std::string_view iso, Entry* entry) {
    if (iso.size() < 20 || iso[10] != 'T' || iso.back() != 'Z') {
        return false;
    }
    std::array<char, 19>& text = entry->dates->emplace_back();
    char16_t wide[19];
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = i == 10 ? ' ' : iso[i];
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    }
    try {
        entry->row->when = modWallet::APIDateTime(QStringView(wide, 19));
    } catch (const std::exception&) {
        return false;
    }
    entry->row->dateText = std::string_view(text.data(), text.size());
    return true;
}

// Reads one member of a transaction into `entry`; false with the reason in `why` when the
// entry cannot be read or a member the row is made of has a value of the wrong type or one no
// column can hold.
bool member(std::string_view key, const EsiJsonList::Value& value, Entry* entry, const char** why) {
    using Kind = EsiJsonList::Value::Kind;
    TransactionRow& row = *entry->row;
    std::int64_t* id = nullptr;
    unsigned bit = 0;
    if (key == "transaction_id") {
        bit = kTransactionID;
    } else if (key == "type_id") {
        id = &row.typeID;
        bit = kTypeID;
    } else if (key == "client_id") {
        id = &row.clientID;
        bit = kClientID;
    } else if (key == "location_id") {
        id = &row.stationID;
        bit = kLocationID;
    } else if (key == "date") {
        bit = kDate;
    } else if (key == "quantity") {
        bit = kQuantity;
    } else if (key == "unit_price") {
        bit = kUnitPrice;
    } else if (key == "is_buy") {
        bit = kIsBuy;
    }
    const bool personal = key == "is_personal";
    if (bit == 0 && !personal) {
        return true;  // a member the row is not made of
    }
    if (value.kind == Kind::Nested || (value.kind == Kind::Text && bit != kDate)) {
        *why = "a member of the wrong type";
        return false;
    }
    if (value.kind == Kind::Text) {
        if (!readDate(value.text, entry)) {
            *why = "a date that is no ESI date-time";
            return false;
        }
        entry->seen |= bit;
        return true;
    }
    // null stands for a member left out; the members an entry cannot do without are checked
    // once the entry is read.
    if (value.kind == Kind::Null) {
        entry->seen &= ~bit;
        entry->personal = entry->personal || personal;
        return true;
    }
    const bool yes = value.kind == Kind::True;
    if (bit == kIsBuy || personal) {
        if (!yes && value.kind != Kind::False) {
            *why = "a member of the wrong type";
            return false;
        }
        if (personal) {
            entry->personal = yes;
        } else {
            row.transactionType = yes ? TransactionRow::Buy : TransactionRow::Sell;
        }
    } else if (bit == kDate) {
        *why = "a member of the wrong type";
        return false;
    } else if (bit == kUnitPrice) {
        if (!EsiJsonScanner::Currency(value.text, &row.price)) {
            *why = "a price that is no number of four decimals within the currency's range";
            return false;
        }
    } else {
        std::int64_t number = 0;
        if (!EsiJsonScanner::Whole(value.text, &number)) {
            *why = "an id or quantity that is no whole number of 64 bits";
            return false;
        }
        if (id) {
            *id = number;
        } else if (bit == kTransactionID) {
            if (number < -kMoneyUnits || number > kMoneyUnits) {
                *why = "a transaction_id beyond the range of its column";
                return false;
            }
            row.transactionID = Money::fromWhole(number);
        } else {
            if (number < std::numeric_limits<std::int32_t>::min() ||
                number > std::numeric_limits<std::int32_t>::max()) {
                *why = "a quantity beyond the range of its column";
                return false;
            }
            row.quantity = static_cast<std::int32_t>(number);
        }
    }
    entry->seen |= bit;
    return true;
}

}  // namespace

bool EsiTransactionRows::Read(const QByteArray& body, bool corporation, QString* error) {
    m_rows.clear();
    m_dates.clear();
    m_rows.reserve(2500);
    Entry entry{nullptr, &m_dates};
    const bool read = m_list.Read(
        body, "The transaction page",
        [&] {
            entry = Entry{&m_rows.emplace_back(), &m_dates};
        },
        [&](std::string_view key, const EsiJsonList::Value& value, const char** reason) {
            return member(key, value, &entry, reason);
        },
        [&](const char** reason) {
            *reason =
                "an entry without one of transaction_id, date, quantity, type_id, unit_price, "
                "client_id, location_id and is_buy";
            if (entry.seen != kAll) {
                return false;
            }
            // ESI says is_personal on a character's wallet only: a corporation's rows are its
            // own, and ESI does not say which member traded.
            entry.row->transactionFor = !corporation && entry.personal
                                            ? TransactionRow::Personal
                                            : TransactionRow::Corporation;
            if (corporation) {
                entry.row->characterID = -1;
            }
            return true;
        },
        error);
    if (!read) {
        m_rows.clear();
        return false;
    }
    return true;
}
