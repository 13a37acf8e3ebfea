/*
 * A QLockFile is made on each tryAcquire() and kept only while it holds the lock, so isHeld() is
 * false after a failed try or after release(). The static helpers choose where lock files go: the
 * runtime folder when it is set and exists, else the temporary folder. An executable's lock is
 * named from a shortened SHA-1 of its canonical path.
 */
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

SingleInstance::SingleInstance(QString lockFilePath) : m_path(std::move(lockFilePath)) {}

SingleInstance::~SingleInstance() {
    release();
}

bool SingleInstance::tryAcquire() {
    if (isHeld()) {
        return true;
    }
    auto lock = std::make_unique<QLockFile>(m_path);
    // A holder is judged alive by its process only, never by the age of the file: the program
    // holds its locks for days.
    lock->setStaleLockTime(0);
    // A zero timeout makes the try return at once instead of waiting for the holder to let go.
    if (!lock->tryLock(0)) {
        return false;
    }
    m_lock = std::move(lock);
    return true;
}

void SingleInstance::release() {
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
}

bool SingleInstance::isHeld() const {
    return m_lock && m_lock->isLocked();
}

QString SingleInstance::lockFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        return runtime;
    }
    return QDir::tempPath();
}

QString SingleInstance::executableLockPath() {
    QString exe = QCoreApplication::applicationFilePath();
    // canonicalFilePath() is empty when the path cannot be resolved to an existing file; the plain
    // application path is used then.
    const QString canonical = QFileInfo(exe).canonicalFilePath();
    if (!canonical.isEmpty()) {
        exe = canonical;
    }
#ifdef Q_OS_WIN
    exe = exe.toLower();  // one file, however its path is spelt
#endif
    // Only the first 16 hex digits (64 bits) of the hash go into the file name, which keeps it
    // short.
    const QByteArray hash =
        QCryptographicHash::hash(exe.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QDir(lockFolder())
        .filePath(QStringLiteral("foxfetch-") + QString::fromLatin1(hash) +
                  QStringLiteral(".lock"));
}

QString SingleInstance::namedLockPath(const QString& name) {
    return QDir(lockFolder()).filePath(name + QStringLiteral(".lock"));
}
