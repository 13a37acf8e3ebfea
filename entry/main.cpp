// The foxfetch executable: chooses a window or a headless run, starts the program through
// modApp::Main and runs until it is told to stop.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/RunState.h"
#include "app/cCmdLine.h"
#include "app/modGlobal.h"
#include "cycle/HeadlessStatusSink.h"
#include "cycle/cHeadlessRun.h"
#include "platform/MessageBox.h"
#include "start/EsiCommands.h"
#include "start/StatusCommand.h"
#include "start/modAppStart.h"

#ifdef FOXFETCH_WITH_UI
#include <QApplication>

#include "ui/frmMain.h"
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

// A login, a logout or the feed status: it runs beside a running instance and ends when done.
int runCommand(const modApp::CommandLineInput& input) {
    int status = modApp::StartForCommand(input);
    if (status == modApp::ExitSuccess) {
        status = StatusCommand::Requested(*CmdLine) ? StatusCommand::Run(*CmdLine)
                                                    : EsiCommands::Run(*CmdLine);
    }
    return status;
}

// The job without a window: "Once" ends the program after its first download cycle.
int runHeadless(QCoreApplication& app, const modApp::CommandLineInput& input) {
    int status = modApp::Main(input);
    if (status == modApp::ExitSuccess) {
        cHeadlessRun run;
        status = run.Run(app, CmdLine->IsSwitchOn(QStringLiteral("Once")));
        modApp::Shutdown();
    }
    return status;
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

// The job with the main window, which runs the cycle from its timers until it is unloaded.
int runWithWindow(QApplication& app, const modApp::CommandLineInput& input) {
    // The window hides in the notification area: being hidden does not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // The windows are laid out at fixed positions for a small dialog font.
    QFont font = QApplication::font();
    if (font.pointSizeF() > 8.0) {
        font.setPointSizeF(8.0);
        QApplication::setFont(font);
    }
    std::unique_ptr<frmMain> window;
    bool waitCursor = false;
    modApp::MainWindowHooks hooks;
    hooks.load = [&] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        waitCursor = true;
        window = std::make_unique<frmMain>();
        window->SetupWalletList();
        StatusSink::install(window.get());
    };
    hooks.setMinimizeBox = [&] { window->SetMinimizeBox(); };
    const int status = modApp::Main(input, hooks);
    if (waitCursor) {
        QApplication::restoreOverrideCursor();
    }
    if (status != modApp::ExitSuccess || !window) {
        return status;
    }

    QObject::connect(window.get(), &frmMain::unloaded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // The watchdog ends the process once no window is loaded any more.
    QTimer watchdog;
    watchdog.setInterval(6000);
    QObject::connect(&watchdog, &QTimer::timeout, &app, [&] {
        if (!window->IsLoaded()) {
            watchdog.stop();
            app.quit();
        }
    });
    watchdog.start();
    // An interrupt or termination signal is the exit command.
    QTimer stopSignalPoll;
    QObject::connect(&stopSignalPoll, &QTimer::timeout, &app, [&] {
        if (cHeadlessRun::StopSignalReceived() && window->IsLoaded()) {
            stopSignalPoll.stop();
            window->ExitCommand();
        }
    });
    stopSignalPoll.start(100);

    window->show();
    app.exec();
    window.reset();
    modApp::Shutdown();
    return modApp::ExitSuccess;
}
#endif

void sayUnknownSwitch(const QString& written, const char* outcome) {
    const QByteArray line = (QStringLiteral("foxfetch: unknown switch ") + written +
                             QString::fromLatin1(outcome) + u'\n')
                                .toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: a stop signal from the very start on ends the run in order.
    cHeadlessRun::InstallSignalHandlers();
    const modApp::CommandLineInput input = systemCommandLine(argc, argv);
    cCmdLine switches;
    input.parseInto(switches);
    // "help" and "version" answer at once: no lock, no configuration, no database.
    if (const std::optional<QString> information = modApp::InformationRequest(switches)) {
        const QByteArray text = information->toLocal8Bit();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
        return 0;
    }
    const modApp::CommandLineInput::UnknownSwitches unknown = input.unknownSwitches();
    for (const QString& written : unknown.ignored) {
        sayUnknownSwitch(written, " (ignored)");
    }
    for (const QString& written : unknown.refused) {
        sayUnknownSwitch(written, "; foxfetch --help lists the switches");
    }
    if (!unknown.refused.isEmpty()) {
        return modApp::ExitUsage;
    }
    const bool command = EsiCommands::Requested(switches) || StatusCommand::Requested(switches);
    bool headless = command || switches.IsSwitchOn(QStringLiteral("Headless"));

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
    QCoreApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                                .arg(FOXFETCH_VERSION_MAJOR)
                                                .arg(FOXFETCH_VERSION_MINOR)
                                                .arg(FOXFETCH_VERSION_PATCH));

    // Start-up messages before the main window exists go to standard output.
    HeadlessStatusSink statusLines;
    StatusSink::install(&statusLines);

    int status = 0;
#ifdef FOXFETCH_WITH_UI
    if (!headless) {
        status = runWithWindow(static_cast<QApplication&>(*app), input);
    } else
#endif
    {
        status = command ? runCommand(input) : runHeadless(*app, input);
    }
    modApp::ReleaseProcessObjects();
    StatusSink::install(nullptr);
    MessagePresenter::install(nullptr);
    return status;
}
