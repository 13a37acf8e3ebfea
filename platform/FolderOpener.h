#pragma once

#include <QString>
#include <QStringList>

// Opens a folder in the system's file manager: the file manager of the desktop in window mode, a
// recorder in tests. The window code opens a folder through OpenFolder and never knows which
// opener answers it.
class FolderOpener {
public:
    virtual ~FolderOpener() = default;
    virtual bool open(const QString& folder) = 0;

    static FolderOpener& current();
    // Installs an opener (not owned); nullptr restores the default, the system's file manager.
    static void install(FolderOpener* opener);
};

// Starts the file manager as a program of its own with the folder as an argument; no shell
// ever reads the folder's text. Windows: explorer.exe with the folder selected in its parent;
// macOS: open; elsewhere: xdg-open.
class SystemFolderOpener final : public FolderOpener {
public:
    enum class Desktop { Windows, MacOS, Freedesktop };
    struct Command {
        QString program;
        QStringList arguments;
    };

    bool open(const QString& folder) override;
    // The program and argument list that open `folder` on `desktop`.
    static Command CommandFor(Desktop desktop, const QString& folder);
    static Desktop ThisDesktop();
};

// Opens one folder; false when it is empty or the file manager could not be started.
bool OpenFolder(const QString& folder);
