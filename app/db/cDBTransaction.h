#pragma once

// A transaction that rolls back unless it was committed: begun by the constructor, ended by
// Commit() or, at the end of the scope, by a roll-back. When the connection already runs a
// transaction the guard begins nothing (the error is in the connection's list) and Active()
// is false.

class cDBConnection;

class cDBTransaction {
public:
    explicit cDBTransaction(cDBConnection* connection);
    ~cDBTransaction();
    cDBTransaction(const cDBTransaction&) = delete;
    cDBTransaction& operator=(const cDBTransaction&) = delete;

    bool Active() const { return m_active; }
    bool Commit();
    bool Rollback();

private:
    cDBConnection* m_connection;
    bool m_active = false;
};
