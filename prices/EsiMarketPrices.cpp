/*
 * The global price list is fetched, and the entries of the requested types are kept. Their average
 * and adjusted prices are written as item values of one source, inside a transaction that also
 * stores the answer's cache row. When the answer is unchanged, only requested types that have no
 * price of this source yet are written, taken from the kept text. Otherwise every requested type
 * the answer lists is written again.
 */
#include "prices/EsiMarketPrices.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <optional>

#include "app/Clock.h"
#include "app/Money.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/db/cDBTransaction.h"
#include "esi/EsiClient.h"
#include "prices/cEVEItemValue.h"

namespace {

// Either price may be absent from a row or not representable; each is stored only when present.
struct Prices {
    std::optional<Money> average;
    std::optional<Money> adjusted;
};

// A key that is absent or not a JSON number yields no price.
std::optional<Money> priceOf(const QJsonObject& row, QLatin1String key) {
    const QJsonValue value = row.value(key);
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // A price no currency column holds is none.
    return Money::tryFromDouble(value.toDouble());
}

}  // namespace

QList<std::int32_t> EsiMarketPrices::withoutPrices(cDBConnection& db,
                                                   const QList<std::int32_t>& types) {
    // Every type this source has already priced is collected in one query. The request list is
    // then filtered in memory, keeping its order and any duplicates.
    QSet<std::int32_t> priced;
    cDBRecordset rs = db.OpenRecordset(
        QStringLiteral("SELECT DISTINCT typeID FROM ") + cEVEItemValue::TableName() +
        QStringLiteral(" WHERE ValueSource = %1;").arg(kValueSource));
    while (!rs.AtEnd()) {
        priced.insert(rs.GetInt32(QStringLiteral("typeID"), 0));
        rs.MoveNext();
    }
    rs.Close();
    QList<std::int32_t> missing;
    for (const std::int32_t typeID : types) {
        if (!priced.contains(typeID)) {
            missing << typeID;
        }
    }
    return missing;
}

bool EsiMarketPrices::Update(cDBConnection& db, const QList<std::int32_t>& types, QString* error) {
    // The count is reset first, so a failed update reports zero rows.
    m_stored = 0;
    const EsiAnswer answer = m_client.Get(EsiRequest(QStringLiteral("/markets/prices")));
    if (!answer.ok()) {
        *error = answer.error;
        return false;
    }
    // The answer stored before (within its Expires, or answered 304): the prices stored from it
    // stand, and only types that have none yet take theirs from its kept text.
    const bool unchanged = answer.outcome == EsiAnswer::Outcome::NotModified;
    const QList<std::int32_t> toStore = unchanged ? withoutPrices(db, types) : types;
    // There is nothing to do when every type already has a price, or when an unchanged answer came
    // without the text to read prices from.
    if (toStore.isEmpty() || (unchanged && answer.body.isEmpty())) {
        return true;
    }
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &parsed);
    if (!document.isArray()) {
        *error = QStringLiteral("/markets/prices is not a list: ") + parsed.errorString();
        return false;
    }
    const QSet<std::int32_t> wanted(toStore.cbegin(), toStore.cend());
    QHash<std::int32_t, Prices> prices;
    for (const QJsonValue& entry : document.array()) {
        const QJsonObject row = entry.toObject();
        // toInteger() gives 0 for a missing or non-numeric id. The range check drops that, along
        // with ids that do not fit in 32 bits.
        const qint64 typeID = row.value(QLatin1String("type_id")).toInteger();
        if (typeID > 0 && typeID <= INT32_MAX &&
            wanted.contains(static_cast<std::int32_t>(typeID))) {
            prices.insert(static_cast<std::int32_t>(typeID),
                          {priceOf(row, QLatin1String("average_price")),
                           priceOf(row, QLatin1String("adjusted_price"))});
        }
    }

    // The table is locked inside the transaction, so the price rows and the cache row are
    // committed together. One value object is reused; only the type, date, value type and amount
    // change per row.
    cDBTransaction transaction(&db);
    cEVEItemValue::LockTable(db);
    cEVEItemValue value;
    value.setValueSource(kValueSource);
    value.setUserSet(0);
    bool stored = true;
    int rows = 0;
    for (const std::int32_t typeID : toStore) {
        const auto found = prices.constFind(typeID);
        if (found == prices.cend()) {
            continue;
        }
        value.settypeID(typeID);
        value.setValueDateTime(Now());
        for (const auto& [valueType, price] :
             {std::pair{kAverage, found->average}, std::pair{kAdjusted, found->adjusted}}) {
            if (price) {
                value.setValueType(valueType);
                value.setItemValue(*price);
                // Save runs for every price even after a failure; stored only records whether all
                // of them succeeded.
                stored = value.Save(true) && stored;
                ++rows;
            }
        }
    }
    // The cache row is written only when every price was, so it never records an answer whose
    // prices failed to be written.
    stored = stored && m_client.StoreCacheRow(answer);
    if (!stored || !transaction.Commit()) {
        *error = QStringLiteral("the prices could not be stored");
        return false;
    }
    // The row count is set only after a successful commit.
    m_stored = rows;
    return true;
}
