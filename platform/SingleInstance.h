#pragma once

#include <QString>
#include <memory>

class QLockFile;

// A lock that one process at a time can hold: a lock file that records its holder. A file left
// behind by a run that crashed (its process is gone) is recognised and taken over, so a crash
// never blocks the next start. The lock is released by release(), by the destructor or by the
// end of the process.
class SingleInstance {
public:
    explicit SingleInstance(QString lockFilePath);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this object holds the lock now (also when it already did); false when a living
    // process holds it or the file cannot be written.
    bool tryAcquire();
    void release();
    bool isHeld() const;
    QString lockFilePath() const { return m_path; }

    // The folder of the lock files: $XDG_RUNTIME_DIR when it exists, else the temporary folder.
    static QString lockFolder();
    // The lock that stands for this executable: named after a hash of its canonical path, so a
    // second start of the same program finds it, and a copy installed elsewhere does not.
    static QString executableLockPath();
    // A lock known by a name, such as "Ledgerfox", that other programs can test.
    static QString namedLockPath(const QString& name);

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
