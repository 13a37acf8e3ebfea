/*
 * Turns World rows into ESI-shaped JSON. Most routes build QJsonObject and QJsonArray values,
 * while the journal and region order pages are written straight into a byte buffer with local
 * helpers for strings, timestamps and cents. Both journal forms use the same field order and the
 * same rules for leaving out parties, reason and context. Amounts stay integer hundredths until
 * output, where Isk or AppendCents converts them. Assets are flattened from their trees in
 * preorder and cut to one page.
 */
#include "EsiDocuments.h"

#include "ApiTime.h"
#include "EsiCatalogue.h"
#include "EsiHttp.h"
#include "PriceDocuments.h"
#include "Random.h"
#include "StaticData.h"

namespace eveapisim {

namespace {

constexpr qint64 kOfficeInStation = 6000001;  // XML office locations: station + 6000001
constexpr qint64 kOfficeInOutpost = 6000000;  // and outpost + 6000000

// Hundredths to ISK as a double, e.g. 12345 becomes 123.45.
double Isk(qint64 cents) {
    return static_cast<double>(cents) / 100.0;
}

// One line as the game writes it in the journal's description.
QString Description(const JournalRow& row) {
    return QStringLiteral("%1: %2 to %3")
        .arg(EsiRefType(row.refTypeID), row.ownerName1, row.ownerName2);
}

// Where a top-level item is, as ESI puts it: offices sit in their station, whatever number
// the XML API gave their location.
void TopLocation(const AssetNode& item, QJsonObject* row) {
    qint64 location = item.locationID;
    QString type = QStringLiteral("other");
    QString flag = EsiLocationFlag(item.flag);
    // Office locations are shifted back to their station: 66000050 minus 6000001 gives 60000049,
    // and 67000100 minus 6000000 gives 61000100; in both cases the flag becomes OfficeFolder.
    if (location >= 66000000 && location < 67000000) {
        location -= kOfficeInStation;
        flag = QStringLiteral("OfficeFolder");
    } else if (location >= 67000000 && location < 68000000) {
        location -= kOfficeInOutpost;
        flag = QStringLiteral("OfficeFolder");
    }
    // The type is chosen from the adjusted id, so an office ends up as a station; an id that falls
    // in none of the ranges stays "other".
    if (location >= 60000000 && location < 64000000) {
        type = QStringLiteral("station");
    } else if (location >= 30000000 && location < 33000000) {
        type = QStringLiteral("solar_system");
    } else if (location >= 1000000000000LL) {
        type = QStringLiteral("item");
    }
    row->insert(QStringLiteral("location_id"), location);
    row->insert(QStringLiteral("location_type"), type);
    row->insert(QStringLiteral("location_flag"), flag);
}

QJsonObject AssetJson(const AssetNode& item, qint64 containerID) {
    QJsonObject row{{QStringLiteral("item_id"), item.itemID},
                    {QStringLiteral("type_id"), item.typeID},
                    {QStringLiteral("quantity"), item.quantity},
                    {QStringLiteral("is_singleton"), item.singleton != 0}};
    // A container id of 0 marks a root item, the only kind whose own locationID is read; contents
    // point at their container instead.
    if (containerID == 0) {
        TopLocation(item, &row);
    } else {
        row.insert(QStringLiteral("location_id"), containerID);
        row.insert(QStringLiteral("location_type"), QStringLiteral("item"));
        row.insert(QStringLiteral("location_flag"), EsiLocationFlag(item.flag));
    }
    // The field appears only for rawQuantity -2; every other row leaves it out rather than writing
    // false.
    if (item.rawQuantity == -2) {
        row.insert(QStringLiteral("is_blueprint_copy"), true);
    }
    return row;
}

// The flat list's rows from `first` to `end`; `at` counts the rows of the whole list.
struct AssetSlice {
    qint64 first = 0;
    qint64 end = 0;
    qint64 at = 0;
    QJsonArray rows;
};

void AddAsset(const AssetNode& item, qint64 containerID, AssetSlice* out) {
    // Every node takes the next index whether or not it lands in the page, so at ends as the
    // length of the whole flattened list. For example, roots A holding B and C, then D, are
    // numbered A0 B1 C2 D3, and first 2 with end 4 keeps C and D.
    const qint64 index = out->at++;
    if (index >= out->first && index < out->end) {
        out->rows.append(AssetJson(item, containerID));
    }
    // Contents follow their container, so a container is emitted before the rows that name it; the
    // recursion goes on past the page end so that the count is finished.
    for (const AssetNode& inner : item.contents) {
        AddAsset(inner, item.itemID, out);
    }
}

}  // namespace

QJsonObject EsiCharacterJson(const World& world, const SimCharacter& character) {
    // Every derived field comes from the character's offset from the first id: index 3, for
    // example, gives a birthday 739 days before the world's anchor, male, race 4 and bloodline 4.
    const int index = character.characterID - World::kFirstCharacterID;
    return QJsonObject{
        {QStringLiteral("name"), character.name},
        {QStringLiteral("corporation_id"), character.corporationID},
        {QStringLiteral("birthday"), IsoTime(world.anchor() - (700LL + 13 * index) * 86400)},
        {QStringLiteral("gender"),
         index % 2 == 0 ? QStringLiteral("female") : QStringLiteral("male")},
        {QStringLiteral("race_id"), 1 + index % 4},
        {QStringLiteral("bloodline_id"), 1 + index % 8},
        {QStringLiteral("security_status"), 0.5},
        {QStringLiteral("description"), QString()},
    };
}

QJsonArray EsiCorporationWalletsJson(const World& world, int corporationID) {
    QJsonArray list;
    for (int division = 1; division <= 7; ++division) {
        // Divisions 1 to 7 are the wallets with account keys 1000 to 1006.
        const WalletRef wallet{corporationID, true, 999 + division};
        list.append(QJsonObject{{QStringLiteral("division"), division},
                                {QStringLiteral("balance"), Isk(world.walletBalance(wallet))}});
    }
    return list;
}

QJsonArray EsiJournalJson(const QList<JournalRow>& rows) {
    QJsonArray list;
    for (const JournalRow& row : rows) {
        QJsonObject entry{{QStringLiteral("id"), row.refID},
                          {QStringLiteral("date"), IsoTime(row.date)},
                          {QStringLiteral("ref_type"), EsiRefType(row.refTypeID)},
                          {QStringLiteral("amount"), Isk(row.amount)},
                          {QStringLiteral("balance"), Isk(row.balance)},
                          {QStringLiteral("description"), Description(row)}};
        // Zero party ids are left out instead of being written as 0.
        if (row.ownerID1 != 0) {
            entry.insert(QStringLiteral("first_party_id"), row.ownerID1);
        }
        if (row.ownerID2 != 0) {
            entry.insert(QStringLiteral("second_party_id"), row.ownerID2);
        }
        if (!row.reason.isEmpty()) {
            entry.insert(QStringLiteral("reason"), row.reason);
        }
        // the world's context: a sale's transaction id, or the solar system of a bounty
        if (row.refTypeID == reftypes::kMarketTransaction && !row.argName1.isEmpty()) {
            // The transaction id is stored as text and parsed here; text that is not a number
            // becomes 0.
            entry.insert(QStringLiteral("context_id"), row.argName1.toLongLong());
            entry.insert(QStringLiteral("context_id_type"),
                         QStringLiteral("market_transaction_id"));
        } else if (row.refTypeID == reftypes::kBountyPrizes && row.argID1 != 0) {
            entry.insert(QStringLiteral("context_id"), row.argID1);
            entry.insert(QStringLiteral("context_id_type"), QStringLiteral("system_id"));
        }
        list.append(entry);
    }
    return list;
}

namespace {

void AppendJsonString(QByteArray* out, QStringView text) {
    out->append('"');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\') {
            out->append('\\').append(static_cast<char>(u));
        } else if (u < 0x20) {
            out->append("\\u00")
                .append("0123456789abcdef"[u >> 4])
                .append("0123456789abcdef"[u & 15]);
        } else if (u < 0x80) {
            out->append(static_cast<char>(u));
        } else {
            out->append(QStringView(&c, 1).toUtf8());
        }
    }
    out->append('"');
}

void AppendIsoTime(QByteArray* out, qint64 secsSinceEpoch) {
    // Index 10 is the space between date and time; replacing it with T and adding Z gives the ISO
    // form that IsoTime produces, without going through QDateTime.
    QByteArray text = ApiTimeText(secsSinceEpoch);  // "yyyy-mm-dd hh:mm:ss"
    text[10] = 'T';
    out->append('"').append(text).append("Z\"");
}

// An amount in hundredths as a JSON number with two decimals.
void AppendCents(QByteArray* out, qint64 cents) {
    // The sign is written apart from the magnitude so the remainder stays non-negative: -1205
    // gives "-12.05" and -5 gives "-0.05", where whole/100 alone would lose the sign.
    const qint64 whole = (cents < 0 ? -cents : cents);
    if (cents < 0) {
        out->append('-');
    }
    out->append(QByteArray::number(whole / 100)).append('.');
    const qint64 rest = whole % 100;
    // Two digits always follow the point, so 700 cents is written as 7.00.
    out->append(static_cast<char>('0' + rest / 10)).append(static_cast<char>('0' + rest % 10));
}

}  // namespace

QByteArray EsiJournalText(const QList<JournalRow>& rows) {
    QByteArray out;
    out.reserve(64 + rows.size() * 360);
    out.append('[');
    for (const JournalRow& row : rows) {
        // Anything after the opening bracket means a row is already written and needs a comma.
        if (out.size() > 1) {
            out.append(',');
        }
        out.append("{\"id\":").append(QByteArray::number(row.refID));
        out.append(",\"date\":");
        AppendIsoTime(&out, row.date);
        out.append(",\"ref_type\":");
        AppendJsonString(&out, EsiRefType(row.refTypeID));
        out.append(",\"amount\":");
        AppendCents(&out, row.amount);
        out.append(",\"balance\":");
        AppendCents(&out, row.balance);
        out.append(",\"description\":");
        AppendJsonString(&out, Description(row));
        if (row.ownerID1 != 0) {
            out.append(",\"first_party_id\":").append(QByteArray::number(row.ownerID1));
        }
        if (row.ownerID2 != 0) {
            out.append(",\"second_party_id\":").append(QByteArray::number(row.ownerID2));
        }
        if (!row.reason.isEmpty()) {
            out.append(",\"reason\":");
            AppendJsonString(&out, row.reason);
        }
        if (row.refTypeID == reftypes::kMarketTransaction && !row.argName1.isEmpty()) {
            // Unlike EsiJournalJson, the stored text is copied as it stands rather than parsed, so
            // it is written unquoted as a JSON number.
            out.append(",\"context_id\":").append(row.argName1.toLatin1());
            out.append(",\"context_id_type\":\"market_transaction_id\"");
        } else if (row.refTypeID == reftypes::kBountyPrizes && row.argID1 != 0) {
            out.append(",\"context_id\":").append(QByteArray::number(row.argID1));
            out.append(",\"context_id_type\":\"system_id\"");
        }
        out.append('}');
    }
    out.append(']');
    return out;
}

QJsonArray EsiTransactionsJson(const QList<SimTransactionRow>& rows, bool corporation) {
    QJsonArray list;
    for (const SimTransactionRow& row : rows) {
        QJsonObject entry{{QStringLiteral("transaction_id"), row.transactionID},
                          {QStringLiteral("date"), IsoTime(row.date)},
                          {QStringLiteral("quantity"), row.quantity},
                          {QStringLiteral("type_id"), row.typeID},
                          {QStringLiteral("unit_price"), Isk(row.price)},
                          {QStringLiteral("client_id"), row.clientID},
                          {QStringLiteral("location_id"), row.stationID},
                          {QStringLiteral("is_buy"), row.buy}};
        if (corporation) {
            // Corporation rows write -1 when there is no journal reference; character rows write
            // the value as it is, 0 included, and add is_personal.
            entry.insert(QStringLiteral("journal_ref_id"),
                         row.journalTransactionID != 0 ? row.journalTransactionID : -1);
        } else {
            entry.insert(QStringLiteral("journal_ref_id"), row.journalTransactionID);
            entry.insert(QStringLiteral("is_personal"), !row.forCorporation);
        }
        list.append(entry);
    }
    return list;
}

QJsonArray EsiOrdersJson(const QList<SimOrderRow>& rows, bool corporation, bool history) {
    QJsonArray list;
    for (const SimOrderRow& row : rows) {
        const bool open = row.orderState == 0;
        const bool ended = row.orderState == 2 || row.orderState == 3;
        if (history ? !ended : !open) {
            continue;
        }
        // region_id comes from the station list, so an order at an id that list lacks gets 0.
        QJsonObject entry{{QStringLiteral("order_id"), row.orderID},
                          {QStringLiteral("type_id"), row.typeID},
                          {QStringLiteral("location_id"), row.stationID},
                          {QStringLiteral("region_id"), RegionOfStation(row.stationID)},
                          {QStringLiteral("volume_total"), row.volEntered},
                          {QStringLiteral("volume_remain"), row.volRemaining},
                          {QStringLiteral("price"), Isk(row.price)},
                          {QStringLiteral("issued"), IsoTime(row.issued)},
                          {QStringLiteral("duration"), row.duration},
                          {QStringLiteral("range"), EsiOrderRange(row.range)}};
        // Buy-only fields; a sell order leaves out is_buy_order instead of writing false.
        if (row.bid != 0) {
            entry.insert(QStringLiteral("is_buy_order"), true);
            entry.insert(QStringLiteral("min_volume"), row.minVolume);
            entry.insert(QStringLiteral("escrow"), Isk(row.escrow));
        }
        if (corporation) {
            entry.insert(QStringLiteral("issued_by"), row.charID);
            // Account keys start at 1000, so key 1000 is division 1.
            entry.insert(QStringLiteral("wallet_division"), row.accountKey - 999);
        } else {
            entry.insert(QStringLiteral("is_corporation"), false);
        }
        if (history) {
            // Only states 2 and 3 get this far, so anything not expired is cancelled.
            entry.insert(QStringLiteral("state"), row.orderState == 2
                                                      ? QStringLiteral("expired")
                                                      : QStringLiteral("cancelled"));
        }
        list.append(entry);
    }
    return list;
}

QJsonArray EsiAssetsJson(const QList<AssetNode>& items, qint64 first, qint64 count, qint64* total) {
    // The window runs from first up to first + count. A first beyond the list yields no rows, but
    // total is still the full length because every tree is walked.
    AssetSlice slice;
    slice.first = first;
    slice.end = first + count;
    for (const AssetNode& item : items) {
        AddAsset(item, 0, &slice);
    }
    *total = slice.at;
    return slice.rows;
}

QStringList WorldRoles(const World& world, int characterID) {
    // Linear search of the accounts: a character that made any corporation key gets the same three
    // roles, whatever the corporation.
    for (const SimAccount& account : world.accounts()) {
        if (account.corpKeyCharacterID == characterID) {
            return {QStringLiteral("Director"), QStringLiteral("Accountant"),
                    QStringLiteral("Trader")};
        }
    }
    return {};
}

QJsonObject EsiRolesJson(const QStringList& roles) {
    // Only the general role list is filled; the location-bound lists are always empty.
    return QJsonObject{{QStringLiteral("roles"), QJsonArray::fromStringList(roles)},
                       {QStringLiteral("roles_at_hq"), QJsonArray{}},
                       {QStringLiteral("roles_at_base"), QJsonArray{}},
                       {QStringLiteral("roles_at_other"), QJsonArray{}}};
}

bool EsiStationJson(qint64 stationID, QJsonObject* out) {
    int systemID = 0;
    // Stations keep these defaults; only an outpost match overrides the type and owner.
    int typeID = 1531;
    int ownerID = 1000035;  // an NPC corporation
    QString name;
    // There is no break: a later match overwrites an earlier one, and the outpost loop runs
    // second, so an id in both lists takes the outpost's values.
    for (const SimStation& station : Stations()) {
        if (station.stationID == stationID) {
            systemID = station.solarSystemID;
            name = QString::fromUtf8(station.name);
        }
    }
    for (const SimOutpost& outpost : Outposts()) {
        if (outpost.stationID == stationID) {
            systemID = outpost.solarSystemID;
            typeID = outpost.stationTypeID;
            name = QString::fromUtf8(outpost.name);
            // the first outpost belongs to the world's first corporation, the rest to an outsider
            ownerID = outpost.stationID == Outposts().first().stationID ? World::kFirstCorporationID
                                                                        : kOutsideCorporationID;
        }
    }
    // systemID stays 0 only when neither list matched, which is how a missing id is detected.
    if (systemID == 0) {
        return false;
    }
    *out = QJsonObject{
        {QStringLiteral("station_id"), stationID},
        {QStringLiteral("name"), name},
        {QStringLiteral("type_id"), typeID},
        {QStringLiteral("system_id"), systemID},
        {QStringLiteral("owner"), ownerID},
        {QStringLiteral("race_id"), 1},
        {QStringLiteral("position"), QJsonObject{{QStringLiteral("x"), 1.0e11},
                                                 {QStringLiteral("y"), -2.5e10},
                                                 {QStringLiteral("z"), 7.0e10}}},
        {QStringLiteral("services"),
         QJsonArray{QStringLiteral("market"), QStringLiteral("office-rental"),
                    QStringLiteral("reprocessing-plant")}},
        {QStringLiteral("office_rental_cost"), 1250000.0},
        {QStringLiteral("reprocessing_efficiency"), 0.5},
        {QStringLiteral("reprocessing_stations_take"), 0.05},
        {QStringLiteral("max_dockable_ship_volume"), 50000000.0},
    };
    return true;
}

QJsonObject EsiStatusJson(const World& world, qint64 now) {
    // the server came up at the last daily downtime's end, 11:15 UTC
    const qint64 day = 86400;
    // Rounds down to the latest 11:15 at or before now: at 10:00 the subtraction lands in the
    // previous day, so start is the previous day's 11:15.
    const qint64 start = (now - 40500) / day * day + 40500;
    // The player count is 20000 plus the seed modulo 9000, so it lies between 20000 and 28999 and
    // is fixed for a given seed.
    return QJsonObject{
        {QStringLiteral("players"), 20000 + static_cast<int>(world.config().seed % 9000)},
        {QStringLiteral("server_version"), QStringLiteral("2875361")},
        {QStringLiteral("start_time"), IsoTime(start)},
        {QStringLiteral("vip"), false}};
}

QJsonArray EsiMarketPricesJson(quint64 seed) {
    QJsonArray list;
    for (const SimType& type : Types()) {
        if (type.basePriceCents <= 0) {
            continue;
        }
        // The adjusted price is the base price itself. The average scales it by the percentage
        // Pick gives for a hash of the seed and type id, with integer division, e.g. a base of
        // 10000 cents at 103 gives 10300, 103.00 ISK.
        const qint64 adjusted = type.basePriceCents;
        const qint64 average = adjusted * Pick(Hash(seed, 0x4d50, type.typeID), 95, 105) / 100;
        list.append(QJsonObject{{QStringLiteral("type_id"), type.typeID},
                                {QStringLiteral("average_price"), Isk(average)},
                                {QStringLiteral("adjusted_price"), Isk(adjusted)}});
    }
    return list;
}

QByteArray EsiRegionOrdersText(const QList<SimMarketOrder>& orders) {
    QByteArray out;
    out.reserve(64 + orders.size() * 300);
    out.append('[');
    for (const SimMarketOrder& order : orders) {
        if (out.size() > 1) {
            out.append(',');
        }
        out.append("{\"order_id\":").append(QByteArray::number(order.orderID));
        out.append(",\"type_id\":").append(QByteArray::number(order.typeID));
        out.append(",\"is_buy_order\":").append(order.buy ? "true" : "false");
        out.append(",\"price\":");
        AppendCents(&out, order.price);
        out.append(",\"volume_total\":").append(QByteArray::number(order.volEntered));
        out.append(",\"volume_remain\":").append(QByteArray::number(order.volRemaining));
        // min_volume is fixed at 1 for every public order.
        out.append(",\"min_volume\":1,\"location_id\":")
            .append(QByteArray::number(order.stationID));
        out.append(",\"system_id\":").append(QByteArray::number(order.solarSystemID));
        out.append(",\"range\":");
        AppendJsonString(&out, EsiOrderRange(order.range));
        out.append(",\"issued\":");
        AppendIsoTime(&out, order.issued);
        out.append(",\"duration\":").append(QByteArray::number(order.duration)).append('}');
    }
    out.append(']');
    return out;
}

}  // namespace eveapisim
