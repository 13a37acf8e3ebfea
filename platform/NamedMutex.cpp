/*
 * A named lock has two forms, chosen at compile time. On Windows it is a named mutex created
 * already owned. Elsewhere it is a SingleInstance lock file named after the lock. The destructor
 * releases it, so the name is given up when the object goes out of scope.
 */
#include "platform/NamedMutex.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include "platform/SingleInstance.h"
#endif

NamedMutex::NamedMutex(QString name) : m_name(std::move(name)) {}

NamedMutex::~NamedMutex() {
    release();
}

#ifdef Q_OS_WIN

bool NamedMutex::acquire() {
    // With a handle already open, the earlier answer stands: a mutex that was opened but not owned
    // is not tried again until release().
    if (m_handle) {
        return m_owned;
    }
    const std::wstring name = m_name.toStdWString();
    HANDLE handle = CreateMutexW(nullptr, TRUE, name.c_str());
    if (!handle) {
        return false;
    }
    // An existing mutex is opened, not owned: another process created it first.
    m_owned = GetLastError() != ERROR_ALREADY_EXISTS;
    m_handle = handle;
    return m_owned;
}

void NamedMutex::release() {
    if (!m_handle) {
        return;
    }
    // Only the owner may release the mutex; a handle that merely opened it is just closed.
    if (m_owned) {
        ReleaseMutex(static_cast<HANDLE>(m_handle));
    }
    CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
    m_owned = false;
}

bool NamedMutex::isHeld() const {
    return m_handle && m_owned;
}

#else

bool NamedMutex::acquire() {
    if (!m_file) {
        m_file = std::make_unique<SingleInstance>(SingleInstance::namedLockPath(m_name));
    }
    return m_file->tryAcquire();
}

void NamedMutex::release() {
    if (m_file) {
        m_file->release();
        m_file.reset();
    }
}

bool NamedMutex::isHeld() const {
    return m_file && m_file->isHeld();
}

#endif
