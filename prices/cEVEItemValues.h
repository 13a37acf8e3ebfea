#pragma once

#include <QList>
#include <QString>
#include <cstdint>

#include "app/Money.h"

class EsiClient;
class cDBConnection;

// The item-value calculator: the hourly update from EVE Central (or the living market source the
// setting "PriceSource" names) and the placeholder rows that the asset import writes for a type
// seen for the first time.
class cEVEItemValues {
public:
    static QString TypeName() { return QStringLiteral("cEVEItemValues"); }

    // Prices every distinct type of "twnav_tAssets" from EVE Central, 100 types per request,
    // each request through the XML cache (query type 100). `days` -1 sends no time window.
    // Returns the number of types walked (0 when no part arrived). With "PriceSource" ESI or
    // Fuzzwork the same parts are priced from that source instead (`days` does not apply).
    std::int32_t CalculateIVFromEVECentral(std::int32_t days);
    // Whether the last update failed to fetch or store something.
    bool Failed() const { return m_failed; }
    // The ESI client of the living sources (not owned); without one they make their own.
    void setEsiClient(EsiClient* client) { m_esi = client; }

    // The distinct types of the stored assets, by type id.
    static QList<std::int32_t> AssetTypes(cDBConnection& db);
    // Whether any row of the type is stored; false on a database failure.
    bool IVExistsForTypeID(std::int32_t typeID);
    // Writes the twelve placeholder rows of a type (sources 0 and 1, value types 0 to 5, each
    // with `value` and UserSet 1). Type 0 writes nothing.
    void SetIVForTypeID(std::int32_t typeID, Money value);

private:
    std::int32_t fromEVECentral(std::int32_t days);

    EsiClient* m_esi = nullptr;
    bool m_failed = false;
};
