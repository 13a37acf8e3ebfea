#pragma once

#include <cstdint>
#include <utility>

#include "cycle/CycleKinds.h"

class cEVEChar;

// The keys (owner, task) of the database locks (cDBAdvisoryLock) that keep several programs on
// one database apart: a per-kind step's, owned by the character, or by its corporation for the
// corporation side; and the hourly block's.
namespace StepLocks {

std::pair<std::int32_t, std::int32_t> Step(StepKind kind, const cEVEChar& character,
                                           std::int32_t side);
std::pair<std::int32_t, std::int32_t> Hourly();

}  // namespace StepLocks
