// The foxfetch executable: chooses a window or a headless run, starts the program through
// modApp::Main and runs until it is told to stop.
#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <memory>

#include "app/RunState.h"
#include "app/cCmdLine.h"
#include "app/modApp.h"
#include "app/modGlobal.h"
#include "platform/MessageBox.h"
#include "ui/HeadlessStatusSink.h"
#include "ui/cHeadlessRun.h"

#ifdef FOXFETCH_WITH_UI
#include <QApplication>

#include "ui/frmMessageBox.h"
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// On Windows the raw text after the program's own path; elsewhere the argument list.
modApp::CommandLineInput systemCommandLine(int argc, char** argv) {
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    const QString raw = QString::fromWCharArray(GetCommandLineW());
    qsizetype end = 0;
    if (raw.startsWith(u'"')) {
        end = raw.indexOf(u'"', 1);
        end = end < 0 ? raw.size() : end + 1;
    } else {
        end = raw.indexOf(u' ');
        end = end < 0 ? raw.size() : end;
    }
    return modApp::CommandLineInput::fromText(raw.mid(end));
#else
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return modApp::CommandLineInput::fromArguments(arguments);
#endif
}

#ifdef FOXFETCH_WITH_UI
bool displayAvailable() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
#else
    return true;
#endif
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const modApp::CommandLineInput input = systemCommandLine(argc, argv);
    cCmdLine switches;
    input.parseInto(switches);
    bool headless = switches.IsSwitchOn(QStringLiteral("Headless"));

    std::unique_ptr<QCoreApplication> app;
#ifdef FOXFETCH_WITH_UI
    frmMessageBox dialogs;
    if (!headless) {
        if (displayAvailable()) {
            app = std::make_unique<QApplication>(argc, argv);
            MessagePresenter::install(&dialogs);
        } else {
            std::fputs("foxfetch: no display available, running headless\n", stderr);
            headless = true;
        }
    }
#else
    if (!headless) {
        std::fputs("foxfetch: built without a window, running headless\n", stderr);
        headless = true;
    }
#endif
    if (!app) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QString::fromLatin1(modApp::kAppTitle));

    // Until the main window exists, a run with a window shows its status like a headless one.
    HeadlessStatusSink statusLines;
    StatusSink::install(&statusLines);

    cHeadlessRun::InstallSignalHandlers();
    int status = modApp::Main(input);
    if (status == modApp::ExitSuccess) {
        // Until the main window exists every run does its job headless; "Once" ends the program
        // after its first download cycle.
        cHeadlessRun run;
        status = run.Run(*app, CmdLine->IsSwitchOn(QStringLiteral("Once")));
        modApp::Shutdown();
    }
    modApp::ReleaseProcessObjects();
    StatusSink::install(nullptr);
    MessagePresenter::install(nullptr);
    return status;
}
