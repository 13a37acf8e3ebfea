/*
 * Reads a file's POSIX mode bits to tell whether anyone besides its owner may use it, and quotes a
 * path as one shell word.
 */
#include "platform/FileAccess.h"

#include <QFile>
#include <QRegularExpression>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace FileAccess {

std::optional<unsigned> OpenToOthers(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return std::nullopt;
#else
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    // Only the permission bits are kept, setuid, setgid and sticky included: a mode of 0100640
    // gives 0640.
    const unsigned bits = static_cast<unsigned>(status.st_mode) & 07777U;
    if ((bits & (S_IRWXG | S_IRWXO)) == 0) {
        return std::nullopt;
    }
    return bits;
#endif
}

QString ShellWord(const QString& path) {
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_./:@%+=,-]+$"));
    if (safe.match(path).hasMatch()) {
        return path;
    }
    QString quoted = path;
    // Each single quote becomes close, escaped quote, reopen: it's becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

}  // namespace FileAccess
