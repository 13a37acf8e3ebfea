#pragma once

struct CycleOutcome;

// The download cycle's hold on its database: a connection lost while idle is opened again at
// the start of a cycle, and after the database stopped a step (it refused writes or lost the
// connection) the cycle says why and connects again, or records in the outcome that its writing
// ended.
class CycleDatabase {
public:
    explicit CycleDatabase(CycleOutcome& outcome) : m_outcome(outcome) {}

    // How often a lost database connection is opened again before the cycle gives up, and the
    // wait before each further try (events are processed meanwhile).
    static constexpr int kReopenTries = 3;
    static constexpr int kReopenWaitMs = 1000;

    // At the start of a cycle: a connection lost while idle is opened again. False when the
    // database cannot be used.
    bool Ready();
    // The stop test between two steps: false when a stop is asked for, or when the database
    // stopped the last step and cannot be used again (it refuses writes, or a lost connection
    // did not open again).
    bool MayGoOn();
    // After the database stopped a step: one line saying why, and a reconnect when the
    // connection was lost. True when the cycle may go on.
    bool Recover();

private:
    bool reopen();

    CycleOutcome& m_outcome;
};
