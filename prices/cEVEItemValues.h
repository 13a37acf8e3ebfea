#pragma once

#include <QString>
#include <cstdint>

#include "app/Money.h"

// The item-value calculator: the hourly update from EVE Central and the placeholder rows that
// the asset import writes for a type seen for the first time.
class cEVEItemValues {
public:
    static QString TypeName() { return QStringLiteral("cEVEItemValues"); }

    // Prices every distinct type of "twnav_tAssets" from EVE Central, 100 types per request,
    // each request through the XML cache (query type 100). `days` -1 sends no time window.
    // Returns the number of types walked (0 when no part arrived).
    std::int32_t CalculateIVFromEVECentral(std::int32_t days);
    // Whether any row of the type is stored; false on a database failure.
    bool IVExistsForTypeID(std::int32_t typeID);
    // Writes the twelve placeholder rows of a type (sources 0 and 1, value types 0 to 5, each
    // with `value` and UserSet 1). Type 0 writes nothing.
    void SetIVForTypeID(std::int32_t typeID, Money value);
};
