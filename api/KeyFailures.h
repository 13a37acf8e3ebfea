#pragma once

#include <QHash>
#include <QString>
#include <cstdint>

// The EVE API keys that fail to authenticate, counted in download cycles and shared by every
// request of the process (on the thread that makes them): per key id, the cycles running in
// which a request made with it was answered with error 203 (authentication failure) or 222 (key
// expired). A cycle in which the key got any other answer starts the count again, and so does a
// request with another vCode. Errors of the service (901 to 904) and requests without an answer
// say nothing about the key and leave the count as it is. The count lives as long as the
// process: a run of one cycle starts from nothing.
class KeyFailures {
public:
    // Cycles running after which the cycle no longer asks with the key.
    static constexpr int kCyclesToSkip = 3;

    struct Streak {
        int cycles = 0;  // cycles running that ended in 203 or 222
        int code = 0;    // the last of those codes
    };

    static KeyFailures& instance();

    // Forgets every key (a test).
    void reset();
    // A new download cycle begins: the next failure of a key counts once more.
    void BeginCycle() { ++m_cycle; }

    // What a request made with the key got: 0 for a document, else the API error code.
    void Note(std::int32_t keyID, const QString& vCode, std::int32_t code);
    // The same for a request body "keyID=…&vCode=…&…"; a body without a key id is ignored.
    void NoteRequest(const QString& params, std::int32_t code);

    // The key's streak while it keeps this vCode (none for another vCode).
    Streak Of(std::int32_t keyID, const QString& vCode) const;
    // Whether the key with this vCode failed in kCyclesToSkip cycles running.
    bool Skipped(std::int32_t keyID, const QString& vCode) const;

    // "authentication failure" (203), "key expired" (222).
    static QString CodeText(int code);

private:
    struct Key {
        QString vCode;
        Streak streak;
        qint64 countedCycle = -1;   // the cycle whose failure is counted
        qint64 answeredCycle = -1;  // the cycle in which the key got another answer
    };

    QHash<std::int32_t, Key> m_keys;
    qint64 m_cycle = 0;
};
