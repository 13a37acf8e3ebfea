/*
 * Two data folders are resolved, one machine-wide and one per user, each from the platform's
 * standard location with the product folder appended. When the test overrides are set, they are
 * returned as given, converted only to native separators. CreateFolder() builds a path with its
 * parents and turns a failure into a readable reason.
 */
#include "platform/StorageFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>
#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
// The shell's known folders need the Windows types above.
#include <shlobj.h>
#endif

namespace {

const QString kProduct = QStringLiteral("Ledgerfox");

// An empty override means none is set; SetFoldersForTesting() sets both together.
QString gMachineOverride;
QString gUserOverride;

#ifdef Q_OS_WIN
QString knownFolder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    QString path;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw))) {
        path = QString::fromWCharArray(raw);
    }
    // The shell allocates the text and the caller frees it; raw stays null when nothing was
    // allocated, and CoTaskMemFree accepts null.
    CoTaskMemFree(raw);
    return path;
}
#endif

QString join(const QString& base, const QString& name) {
    // cleanPath folds doubled separators before the conversion to native ones: for example, base
    // "/var/lib/" and name "X" give "/var/lib/X", not "/var/lib//X".
    return QDir::toNativeSeparators(QDir::cleanPath(base + u'/' + name));
}

}  // namespace

namespace StorageFolders {

QString MachineDataFolder() {
    if (!gMachineOverride.isEmpty()) {
        return QDir::toNativeSeparators(gMachineOverride);
    }
#if defined(Q_OS_WIN)
    return join(knownFolder(FOLDERID_ProgramData), kProduct);
#elif defined(Q_OS_MACOS)
    return join(QStringLiteral("/Users/Shared"), kProduct);
#else
    return join(QStringLiteral("/var/lib"), kProduct);
#endif
}

QString UserDataFolder() {
    if (!gUserOverride.isEmpty()) {
        return QDir::toNativeSeparators(gUserOverride);
    }
#if defined(Q_OS_WIN)
    return join(knownFolder(FOLDERID_RoamingAppData), kProduct);
#elif defined(Q_OS_MACOS)
    return join(QDir::homePath() + QStringLiteral("/Library/Application Support"), kProduct);
#else
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored as the XDG rules require, and the default under the home
    // folder is used instead.
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return join(base, kProduct);
#endif
}

bool CreateFolder(const QString& path, QString* error) {
    if (path.isEmpty()) {
        if (error) {
            *error = QStringLiteral("no folder given");
        }
        return false;
    }
    // errno is cleared first, so that a code left by an earlier call is not reported as the reason
    // for this failure.
    errno = 0;
    // A true result from mkpath is not taken alone: the path must be a folder afterwards.
    if (QDir().mkpath(path) && QFileInfo(path).isDir()) {
        return true;
    }
    const int code = errno;
    if (error) {
        const QFileInfo info(path);
        // A file standing where the folder should be gets its own message rather than a system
        // error text.
        if (info.exists() && !info.isDir()) {
            *error = QStringLiteral("a file of that name exists");
        } else {
            *error =
                code != 0 ? qt_error_string(code) : QStringLiteral("the folder cannot be created");
        }
    }
    return false;
}

void SetFoldersForTesting(const QString& machineFolder, const QString& userFolder) {
    gMachineOverride = machineFolder;
    gUserOverride = userFolder;
}

}  // namespace StorageFolders
