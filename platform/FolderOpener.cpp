#include "platform/FolderOpener.h"

#include <QProcess>

namespace {
SystemFolderOpener gSystem;
FolderOpener* gOpener = &gSystem;
}  // namespace

FolderOpener& FolderOpener::current() {
    return *gOpener;
}

void FolderOpener::install(FolderOpener* opener) {
    gOpener = opener ? opener : &gSystem;
}

SystemFolderOpener::Desktop SystemFolderOpener::ThisDesktop() {
#if defined(Q_OS_WIN)
    return Desktop::Windows;
#elif defined(Q_OS_MACOS)
    return Desktop::MacOS;
#else
    return Desktop::Freedesktop;
#endif
}

SystemFolderOpener::Command SystemFolderOpener::CommandFor(Desktop desktop, const QString& folder) {
    switch (desktop) {
        case Desktop::Windows: {
            // "/select," and the path travel as arguments of their own: the process start quotes
            // a path with blanks as a whole, which explorer reads after a bare "/select,".
            QString native = folder;
            native.replace(u'/', u'\\');
            return {QStringLiteral("explorer.exe"),
                    {QStringLiteral("/e,"), QStringLiteral("/select,"), native}};
        }
        case Desktop::MacOS:
            return {QStringLiteral("open"), {folder}};
        case Desktop::Freedesktop:
            break;
    }
    return {QStringLiteral("xdg-open"), {folder}};
}

bool SystemFolderOpener::open(const QString& folder) {
    const Command command = CommandFor(ThisDesktop(), folder);
    return QProcess::startDetached(command.program, command.arguments);
}

bool OpenFolder(const QString& folder) {
    if (folder.trimmed().isEmpty()) {
        return false;
    }
    return FolderOpener::current().open(folder);
}
