#pragma once

#include <QString>
#include <memory>

class SingleInstance;

// A lock known by its name, held while the program runs so that other programs can see it:
// on Windows the named mutex of that name (the desktop product looks for "Ledgerfox"); on other
// systems a lock file of that name in the folder of the lock files (SingleInstance).
class NamedMutex {
public:
    explicit NamedMutex(QString name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // True when this object holds the name now. On Windows the mutex exists for as long as
    // this object holds its handle, also when another process created it first (false then).
    bool acquire();
    void release();
    bool isHeld() const;
    QString name() const { return m_name; }

private:
    QString m_name;
#ifdef Q_OS_WIN
    void* m_handle = nullptr;  // HANDLE
    bool m_owned = false;
#else
    std::unique_ptr<SingleInstance> m_file;
#endif
};
