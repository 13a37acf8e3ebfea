// The main of every test program: one application object for the event loop, network and
// database drivers, and a log that writes into a temporary folder. The window suites get a
// widget application on the offscreen platform and keep their saved window positions in a
// temporary folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "app/cAppLog.h"
#include "app/modGlobal.h"
#include "prices/PriceSources.h"

#ifdef FOXFETCH_TEST_WIDGETS
#include <QApplication>
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // As at the program's start, the market services' clients go to the XML cache.
    InstallPriceSources();
#ifdef FOXFETCH_TEST_WIDGETS
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
#else
    QCoreApplication app(argc, argv);
#endif
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QTemporaryDir logDir;
    cAppLog log;
    log.setLogFolder(logDir.path());
    AppLog = &log;
    const int result = RUN_ALL_TESTS();
    AppLog = nullptr;
    return result;
}
