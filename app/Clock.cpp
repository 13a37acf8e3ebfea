#include "app/Clock.h"

namespace {
const SystemClock kSystemClock;
const Clock* gClock = &kSystemClock;
}  // namespace

const Clock& Clock::current() {
    return *gClock;
}

void Clock::install(const Clock* clock) {
    gClock = clock ? clock : &kSystemClock;
}
