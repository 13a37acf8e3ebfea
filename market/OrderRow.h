#pragma once

#include <QDateTime>
#include <cstdint>
#include <string_view>

#include "app/Money.h"

// One market order as either road reads it, before it is stored.
struct OrderRow {
    // False for a row that is counted but not stored (a state of 4 and above).
    bool stored = true;
    Money orderID;
    std::int32_t charID = 0;  // the member who issued it (the corporation's rows)
    std::int32_t stationID = 0;
    // The solar system and region a row names itself (a player-owned structure, which no
    // station row knows); otherwise its station's.
    bool hasPlace = false;
    std::int32_t solarSystemID = 0;
    std::int32_t regionID = 0;
    std::int32_t volEntered = 0;
    std::int32_t volRemaining = 0;
    std::int32_t minVolume = 0;
    std::int32_t orderState = 0;
    std::int32_t typeID = 0;
    std::int32_t range = 0;
    std::int32_t accountKey = 0;
    std::int32_t duration = 0;
    Money escrow;
    Money price;
    std::uint8_t bid = 0;
    QDateTime issued;  // UTC
    // The issue time as the document wrote it (a view into the document); empty: the
    // "yyyy-mm-dd hh:mm:ss" form of `issued`.
    std::string_view issuedText;
};
