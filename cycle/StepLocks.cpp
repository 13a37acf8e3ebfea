#include "cycle/StepLocks.h"

#include "accounts/cEVEChar.h"

namespace {

// The tasks of the locks that keep two programs on one database from running the same work at
// once: each per-kind step's after this base, and the hourly block's.
constexpr std::int32_t kStepLockTasks = 0x46580000;  // "FX"
constexpr std::int32_t kHourlyLockOwner = 0;
constexpr std::int32_t kHourlyLockTask = kStepLockTasks + 0x100;

}  // namespace

namespace StepLocks {

std::pair<std::int32_t, std::int32_t> Step(StepKind kind, const cEVEChar& character,
                                           std::int32_t side) {
    const std::int32_t owner =
        side == 1 || character.EVECorpID() <= 0 ? character.EVEcharID() : character.EVECorpID();
    return {owner, kStepLockTasks + static_cast<std::int32_t>(kind) * 2 + side};
}

std::pair<std::int32_t, std::int32_t> Hourly() {
    return {kHourlyLockOwner, kHourlyLockTask};
}

}  // namespace StepLocks
