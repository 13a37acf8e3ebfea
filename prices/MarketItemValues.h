#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>

#include "prices/MarketStatistics.h"

class EsiClient;
class EsiRegionMarket;
class cDBConnection;

// Where the hourly item values come from (setting "PriceSource" of section "EVEApi").
enum class PriceSourceKind { EVECentral, ESI, Fuzzwork };

// "EVECentral", "ESI" or "Fuzzwork", in any case; anything else is EVE Central, with *known
// false.
PriceSourceKind PriceSourceFromText(const QString& text, bool* known = nullptr);

// The hourly item values from living market data, in the place of EVE Central's: the distinct
// asset types in parts of 100, and for each type the nine figures of source 1 (average, median
// and percentile of all, buy and sell orders), computed here from ESI's region orders or read
// from the Fuzzwork aggregates. Then ESI's average and adjusted prices of the same types as
// source 3. A part is stored whole in its own transaction or not at all: a stop request or a
// failure never leaves half of one. The region's pages follow ESI's cache: when every page
// answered unchanged and the stored figures cover the types, they stand and nothing is stored;
// the pages' cache rows are stored with the last part, so that they never claim figures the
// database lacks.
class MarketItemValues {
public:
    // `esi` (not owned) carries the ESI requests; without one an own client is made from the
    // settings of section [ESI].
    MarketItemValues(PriceSourceKind kind, EsiClient* esi = nullptr);
    ~MarketItemValues();

    static QString TypeName() { return QStringLiteral("MarketItemValues"); }

    // The region whose market prices the types: ItemValueLimitRegion when ItemValueDoLimitRegion
    // is on and the region is not -1, else The Forge.
    static std::int32_t Region();
    static constexpr std::int32_t kTheForge = 10000002;

    // Runs the update; returns the number of types walked (0 when no part arrived).
    std::int32_t Run();
    // Whether a request or a store failed (a stop request is no failure).
    bool Failed() const { return m_failed; }

private:
    bool figuresFromEsi(cDBConnection& db, const QList<QList<std::int32_t>>& parts,
                        QList<QHash<std::int32_t, TypeFigures>>* figures);
    bool figuresFromFuzzwork(const QList<QList<std::int32_t>>& parts,
                             QList<QHash<std::int32_t, TypeFigures>>* figures);
    std::int32_t store(cDBConnection& db, const QList<QList<std::int32_t>>& parts,
                       const QList<QHash<std::int32_t, TypeFigures>>& figures);
    EsiClient& esi();
    void fail(const QString& status, const QString& logLine);

    PriceSourceKind m_kind;
    EsiClient* m_esi;
    std::unique_ptr<EsiClient> m_ownEsi;
    // The walk whose figures are being stored (its pages' cache rows go with the last part);
    // none for the other sources.
    std::unique_ptr<EsiRegionMarket> m_market;
    std::int32_t m_region = 0;
    bool m_failed = false;
};
