#include "app/db/cDBTransaction.h"

#include "app/db/cDBConnection.h"

cDBTransaction::cDBTransaction(cDBConnection* connection) : m_connection(connection) {
    m_active = m_connection && m_connection->BeginTrans();
}

cDBTransaction::~cDBTransaction() {
    if (m_active) {
        m_connection->RollbackTrans();
    }
}

bool cDBTransaction::Commit() {
    if (!m_active) {
        return false;
    }
    m_active = false;
    return m_connection->CommitTrans();
}

bool cDBTransaction::Rollback() {
    if (!m_active) {
        return false;
    }
    m_active = false;
    return m_connection->RollbackTrans();
}
