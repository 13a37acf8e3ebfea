// The main of every test program: one application object for the event loop, network and
// database drivers, and a log that writes into a temporary folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "app/cAppLog.h"
#include "app/modGlobal.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    QTemporaryDir logDir;
    cAppLog log;
    log.setLogFolder(logDir.path());
    AppLog = &log;
    const int result = RUN_ALL_TESTS();
    AppLog = nullptr;
    return result;
}
