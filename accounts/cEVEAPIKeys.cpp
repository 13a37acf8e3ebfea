/*
 * Fills a list of accounts from the account table. The ID of each selected row is read, then each
 * account shares the collection's log, loads itself by that ID and is kept in query order. Lookups
 * go by 1-based position or by ColID.
 */
#include "accounts/cEVEAPIKeys.h"

#include <algorithm>

#include "accounts/modDBLog.h"
#include "app/cAppLog.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"

bool cEVEAPIKeys::GetEVEAPIKeys(const QString& Where, const QString& OrderBy) {
    const QString source = QStringLiteral("cEVEAPIKeys:GetEVEAPIKeys->");
    if (m_log) {
        m_log->WriteTrace(source, Where, OrderBy);
    }
    try {
        QString sql = QStringLiteral("SELECT ID FROM ") + cEVEAPIKey::TableName();
        if (!Where.trimmed().isEmpty()) {
            sql += QStringLiteral(" ") + Where;
        }
        if (!OrderBy.trimmed().isEmpty()) {
            sql += QStringLiteral(" ") + OrderBy;
        }
        sql += QStringLiteral(";");

        // Emptied before the query, so a failed call leaves only the accounts that loaded before
        // the failure.
        EVEAPIKeysClear();
        cDBConnection& db = modDBLog::Connection();
        cDBRecordset rs = db.OpenRecordset(sql);
        while (!rs.AtEnd()) {
            auto account = std::make_unique<cEVEAPIKey>();
            account->setLog(m_log);
            account->setIDAPIKey(rs.GetInt32(QStringLiteral("ID")));
            // Load with no argument loads the id just set.
            if (!account->Load()) {
                return false;
            }
            Add(std::move(account));
            rs.MoveNext();
        }
        rs.Close();
        return !modDBLog::FlushErrors(db, m_log, source);
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(m_log, source, failure);
        return false;
    }
}

void cEVEAPIKeys::Add(std::unique_ptr<cEVEAPIKey> account) {
    // A null account, or a second one with the same ColID, is dropped and destroyed along with the
    // unique_ptr.
    if (!account || Item(account->ColID())) {
        return;
    }
    m_items.push_back(std::move(account));
}

void cEVEAPIKeys::Remove(const QString& key) {
    std::erase_if(m_items, [&key](const auto& account) { return account->ColID() == key; });
}

cEVEAPIKey* cEVEAPIKeys::Item(int position) const {
    // With three accounts, positions 1 to 3 give them, and 0 or 4 give null.
    if (position < 1 || position > Count()) {
        return nullptr;
    }
    return m_items[static_cast<std::size_t>(position - 1)].get();
}

cEVEAPIKey* cEVEAPIKeys::Item(const QString& key) const {
    // Linear search; the first account with the ColID is returned.
    const auto it = std::find_if(m_items.begin(), m_items.end(),
                                 [&key](const auto& account) { return account->ColID() == key; });
    return it == m_items.end() ? nullptr : it->get();
}
