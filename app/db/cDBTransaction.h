#pragma once

#include <functional>

// The one transaction guard: begun by the constructor, ended by Commit(), and rolled back by
// whatever else ends its scope (a return, a failure raised through it, a stop). Inside a
// transaction the connection runs already, the guard joins it: it begins and ends nothing, and
// the transaction's owner decides. A transaction that could not begin leaves its error in the
// connection's list; Commit() is then false, since nothing written under the guard was one unit.

class cDBConnection;

class cDBTransaction {
public:
    explicit cDBTransaction(cDBConnection& connection);
    explicit cDBTransaction(cDBConnection* connection) : cDBTransaction(*connection) {}
    ~cDBTransaction();
    cDBTransaction(const cDBTransaction&) = delete;
    cDBTransaction& operator=(const cDBTransaction&) = delete;

    // True while the guard's own transaction runs (begun, not yet ended).
    bool Active() const { return m_active; }
    // True when the guard joined its caller's transaction.
    bool Joined() const { return m_joined; }
    // Commits the guard's transaction; true when joined (the owner commits). False when the
    // commit failed (the connection rolled back; the cause is in its error list) or nothing began.
    bool Commit();
    bool Rollback();

private:
    cDBConnection& m_connection;
    bool m_active = false;
    bool m_joined = false;
    bool m_beginFailed = false;
};

// One page of a document stored in one transaction, whichever road brought it: `importRows`
// stores the page's rows and says whether all of them are in; then `storeCacheRow` keeps the
// road's cache row for the page (the XML cache row, or the ESI cache row with its ETag) when
// the page is whole, and the page commits. A stop request during the page rolls it back: its
// cache row stays unwritten, so the page is asked again and nothing of it is half stored. A
// failure raised by either callable rolls the page back and goes on to the caller; a cache row
// that cannot be stored or a commit that fails raises RunTimeError (the connection's first
// error, else "The page's cache row could not be stored." / "The page could not be
// committed."). Returns false when a stop rolled the page back.
bool StorePage(cDBConnection& db, const std::function<bool()>& importRows,
               const std::function<bool()>& storeCacheRow);

// When the connection reports errors: the first becomes a raised RunTimeError and the list is
// cleared.
void RaiseFirstError(cDBConnection& db);
