/*
 * Implements the transaction guard and the page routine built on it: the constructor joins a
 * transaction the connection already runs or begins its own, Commit and Rollback end only one the
 * guard began, and the destructor rolls back one still active. StorePage runs one page's import
 * and cache-row write under one guard, and RaiseFirstError turns the connection's first queued
 * error into a raised RunTimeError.
 */
#include "app/db/cDBTransaction.h"

#include "app/RunTimeError.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"

cDBTransaction::cDBTransaction(cDBConnection& connection) : m_connection(connection) {
    // A joined guard leaves m_active false, so neither Rollback nor the destructor ends the
    // owner's transaction.
    if (m_connection.InTransaction()) {
        m_joined = true;
        return;
    }
    m_active = m_connection.BeginTrans();
    m_beginFailed = !m_active;
}

cDBTransaction::~cDBTransaction() {
    // A failure may have rolled the transaction back already (a lost connection does).
    if (m_active && m_connection.InTransaction()) {
        m_connection.RollbackTrans();
    }
}

bool cDBTransaction::Commit() {
    if (m_joined) {
        return true;
    }
    if (!m_active) {
        return false;
    }
    // Cleared before committing, so the destructor never rolls back after a commit, even one that
    // failed.
    m_active = false;
    return m_connection.CommitTrans();
}

bool cDBTransaction::Rollback() {
    if (!m_active) {
        return false;
    }
    m_active = false;
    return m_connection.RollbackTrans();
}

void RaiseFirstError(cDBConnection& db) {
    if (db.Errors().isEmpty()) {
        return;
    }
    // Copied before ClearErrors, which empties the list the reference points into.
    const DBError first = db.Errors().first();
    db.ClearErrors();
    throw RunTimeError(first.Number, first.Source, first.Description);
}

bool StorePage(cDBConnection& db, const std::function<bool()>& importRows,
               const std::function<bool()>& storeCacheRow) {
    cDBTransaction page(db);
    const bool whole = importRows();
    if (RunState.stopRequested()) {
        page.Rollback();
        return false;
    }
    if (whole && !storeCacheRow()) {
        RaiseFirstError(db);
        throw RunTimeError(cDBConnection::kErrTransaction, QStringLiteral("Foxfetch"),
                           QStringLiteral("The page's cache row could not be stored."));
    }
    if (!page.Commit()) {
        RaiseFirstError(db);
        throw RunTimeError(cDBConnection::kErrTransaction, QStringLiteral("Foxfetch"),
                           QStringLiteral("The page could not be committed."));
    }
    return true;
}
