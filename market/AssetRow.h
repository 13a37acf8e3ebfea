#pragma once

#include <cstdint>

#include "app/Money.h"

// One item of an owner's asset tree as either road reads it, before it is stored. A list of
// them is in the order the rows are stored: the items inside a container before the container.
struct AssetRow {
    Money itemID;
    Money itemIDParent = Money::fromWhole(-1);  // the item that holds it; -1 at the top
    // The location as sent, which may lie beyond what the locationID column holds (ESI's
    // "other" locations near 9.0e18); 0 for an item inside another.
    std::int64_t locationID = 0;
    // The locationID of the item that holds it (0 at the top, and for an item whose holder is
    // itself inside another): its station is the item's too.
    std::int64_t heldAt = 0;
    std::int32_t typeID = 0;
    std::int32_t quantity = 0;
    std::int32_t rawQuantity = 0;
    std::int32_t flag = 0;
    std::int32_t singleton = 0;
    // The contents lists directly below the item, each counted as a node of the walk.
    std::int32_t lists = 0;
};
