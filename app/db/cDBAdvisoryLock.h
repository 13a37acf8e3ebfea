#pragma once

// Locks of the PostgreSQL server that keep several programs on one database from doing the same
// work at the same time. They are advisory: they bind no table, only the programs that ask for
// them, and the server releases them when the session ends, so a program that dies holds
// nothing. On SQLite there is nothing to take: the file's write lock (BEGIN IMMEDIATE, waiting
// up to the busy time-out) lets one writer in at a time, and every lock counts as taken.

#include <QString>
#include <cstdint>

class cDBConnection;

class cDBAdvisoryLock {
public:
    // Tries the session lock of (owner, task) without waiting; it is held until Release() or
    // the end of the object. Without a connection nothing is taken.
    cDBAdvisoryLock(cDBConnection* db, std::int32_t owner, std::int32_t task);
    ~cDBAdvisoryLock();
    cDBAdvisoryLock(const cDBAdvisoryLock&) = delete;
    cDBAdvisoryLock& operator=(const cDBAdvisoryLock&) = delete;

    // Whether another session holds the lock (the server said so). A lock that could not be
    // asked for (the connection failed) counts as free: the work that follows meets the
    // failure itself.
    bool HeldElsewhere() const { return m_elsewhere; }
    // Whether this object holds the lock on the server.
    bool Held() const { return m_held; }
    void Release();

    // Inside a running transaction: waits for the transaction lock of `key` (the two-key lock of
    // its upper and lower halves), which the server releases when the transaction ends. True on
    // SQLite, or once it is held; false (with the cause in the connection's error list) when it
    // could not be taken.
    static bool LockForTransaction(cDBConnection& db, std::int64_t key);
    // The transaction lock's key of a text (its first 64 bits of MD5).
    static std::int64_t KeyOf(const QString& text);

private:
    cDBConnection* m_db;
    std::int32_t m_owner;
    std::int32_t m_task;
    bool m_held = false;
    bool m_elsewhere = false;
};
