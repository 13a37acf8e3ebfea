// A run without a window ends the same orderly way (the cycle stops, the summary is printed)
// for every stop signal a terminal or a service manager sends.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "cycle/cHeadlessRun.h"

namespace {

#ifndef _WIN32
TEST(cHeadlessRunSignals, InterruptTerminateAndHangUpAskForTheExit) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // In a child of its own, so the flag of this process stays unset.
        EXPECT_EXIT(
            {
                cHeadlessRun::InstallSignalHandlers();
                std::raise(signal);
                std::_Exit(cHeadlessRun::StopSignalReceived() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "signal " << signal;
    }
}
#endif

}  // namespace
