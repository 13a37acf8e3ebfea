#pragma once

#include <QString>

// The folders where the desktop product and Foxfetch keep their configuration, logs and files.
//   Windows: the common application-data folder and the user's roaming one, each + "\Ledgerfox".
//   Linux:   /var/lib/Ledgerfox and $XDG_DATA_HOME/Ledgerfox (~/.local/share/Ledgerfox).
//   macOS:   /Users/Shared/Ledgerfox and ~/Library/Application Support/Ledgerfox.
// Paths use the platform's separators and carry no trailing separator.
namespace StorageFolders {

// The machine-wide folder, shared by every user of the computer.
QString MachineDataFolder();
// The current user's folder.
QString UserDataFolder();

// Creates `path` with every missing parent. True when the folder exists afterwards; otherwise
// false, with the reason in *error when given.
bool CreateFolder(const QString& path, QString* error = nullptr);

// Points both folders elsewhere (tests use temporary folders); empty texts restore the real ones.
void SetFoldersForTesting(const QString& machineFolder, const QString& userFolder);

}  // namespace StorageFolders
