#pragma once

#include <QSet>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "api/RequestPrefetcher.h"

class CorporationKeys;
class cEVEChar;

// The corporation wallets a plan walks already, by corporation and kind (its place in kKinds).
using PlannedWalks = std::set<std::pair<std::int32_t, std::size_t>>;
// The requests of a character of the other road, in the order of its steps.
using OtherRoadPlan =
    std::function<std::vector<RequestPrefetcher::Request>(const cEVEChar&, PlannedWalks&)>;

// The EVE API requests a cycle will make for the characters it downloads through their API
// keys, in the order its steps make them: per character its two balances, then per kind its
// personal and corporation documents (every wallet walk's first page). A corporation's wallets
// are walked once, through the first member whose key reaches them. Requests whose stored copy
// is still valid, or that an earlier step stores, are left out (they are served from the
// cache), and so are the sides of keys the cycle skips for failing to authenticate, the
// corporation side of a character whose account's corporation key serves another corporation
// (or one `corporations` cannot name). The characters in `skipped` (by EVE character id: those
// downloaded from ESI) are planned by `esi`, in their place among the others, and none when it
// is empty.
std::vector<RequestPrefetcher::Request> PlanCycleRequests(const QSet<qint64>& skipped,
                                                          CorporationKeys& corporations,
                                                          const OtherRoadPlan& esi = {});
