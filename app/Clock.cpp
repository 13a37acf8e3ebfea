#include "app/Clock.h"

#include <cstdlib>
#include <ctime>

namespace {

// Without TZ, the C library looks at /etc/localtime again at every local-time conversion (a
// file-system call per Now()). Naming that same file once, before any thread runs, lets it read
// the zone once per run; the zone's rules, daylight saving time included, stay in memory, so a
// change of the offset during a long run still gives the right local time. A TZ of the user's
// own is left alone (the library reads it once already), and Qt takes ":/etc/localtime" for the
// system's zone.
[[maybe_unused]] const bool kZoneSettled = [] {
    if (std::getenv("TZ") == nullptr) {
        setenv("TZ", ":/etc/localtime", 0);
    }
    tzset();
    return true;
}();

const SystemClock kSystemClock;
const Clock* gClock = &kSystemClock;

}  // namespace

const Clock& Clock::current() {
    return *gClock;
}

void Clock::install(const Clock* clock) {
    gClock = clock ? clock : &kSystemClock;
}
