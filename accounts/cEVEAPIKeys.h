#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "accounts/cEVEAPIKey.h"

class cAppLog;

// A keyed collection of accounts (keys: their ColID; positions from 1).
class cEVEAPIKeys {
public:
    static QString TypeName() { return QStringLiteral("cEVEAPIKeys"); }

    // Fills the collection with the accounts of "SELECT ID FROM twnav_tEVEAPIKeys [Where]
    // [OrderBy];". `Where` and `OrderBy` are whole clauses written by the program itself
    // ("WHERE DefaultAccount = 1"), never user input. A failed load stops the walk: the accounts
    // before it stay and the result is false.
    bool GetEVEAPIKeys(const QString& Where = QString(), const QString& OrderBy = QString());

    void EVEAPIKeysClear() { m_items.clear(); }
    // Adds under its ColID; an account whose ColID is already present is ignored (and released).
    void Add(std::unique_ptr<cEVEAPIKey> account);
    void Remove(const QString& key);

    int Count() const { return static_cast<int>(m_items.size()); }
    // 1-based position; null outside the collection.
    cEVEAPIKey* Item(int position) const;
    // By ColID; null when absent.
    cEVEAPIKey* Item(const QString& key) const;
    const std::vector<std::unique_ptr<cEVEAPIKey>>& Items() const { return m_items; }

    cAppLog* Log() const { return m_log; }
    void setLog(cAppLog* log) { m_log = log; }

private:
    std::vector<std::unique_ptr<cEVEAPIKey>> m_items;
    cAppLog* m_log = nullptr;
};
