#pragma once

#include <QList>
#include <QString>
#include <cstdint>

class EsiClient;
class cDBConnection;

// ESI's average and adjusted price of every type (GET /markets/prices: global figures, no buy
// or sell side), stored for the types asked for as item values of their own source, so that
// types no order book prices still have a value. The answer lives an hour in ESI's cache, so
// the prices are asked at most once an hour, and then with the ETag of the answer kept (text
// included): an unchanged answer stores nothing again, only the prices of types that have none.
class EsiMarketPrices {
public:
    static constexpr std::int32_t kValueSource = 3;
    static constexpr std::int32_t kAverage = 9;    // ValueType: average_price
    static constexpr std::int32_t kAdjusted = 10;  // ValueType: adjusted_price

    explicit EsiMarketPrices(EsiClient& client) : m_client(client) {}

    // Stores the prices of `types` that the answer lists, in one transaction with the answer's
    // cache row. False with the reason in `error` when the prices could not be read or stored (a
    // stop request also ends it with false).
    bool Update(cDBConnection& db, const QList<std::int32_t>& types, QString* error);
    // Rows written by the last update.
    int stored() const { return m_stored; }

private:
    // Those of `types` that have no price of this source stored.
    static QList<std::int32_t> withoutPrices(cDBConnection& db, const QList<std::int32_t>& types);

    EsiClient& m_client;
    int m_stored = 0;
};
