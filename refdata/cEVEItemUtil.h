#pragma once

#include <QString>
#include <cstdint>

// Single values of an item type, as a transaction needs them when it is stored.
class cEVEItemUtil {
public:
    static QString TypeName() { return QStringLiteral("cEVEItemUtil"); }

    // The type's groupID; -1 when the type is missing from "invTypes" (0 on a failure).
    static std::int32_t GetGroupIDByItemID(std::int32_t typeID);
    // The type's marketGroupID; 0 when it is null (not sold on the market), -1 when the type is
    // missing (0 on a failure).
    static std::int32_t GetMarketGroupIDByItemID(std::int32_t typeID);
};
