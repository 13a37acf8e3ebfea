#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "accounts/cNotifier.h"

class cAppLog;

// One account of the desktop product (a row of "twnav_tEVEAPIKeys"): the account number that
// ties characters to it and up to two EVE API key pairs, the personal one for "/char/" documents
// and the corporation one for "/corp/" documents. A key id below 0 means the pair is missing.
// Every change of a field is announced through Notifier() with its code.
class cEVEAPIKey {
public:
    enum ChangeCode : std::int32_t {
        IDAPIKeyChanged = 1,
        AccountNameChanged = 2,
        EVEUserIDChanged = 3,
        DefaultAccountChanged = 4,
        VCodeCharChanged = 5,
        VCodeCorpChanged = 6,
        KeyIDCharChanged = 7,
        KeyIDCorpChanged = 8,
    };

    // Both key ids start at -1 (no key).
    cEVEAPIKey();
    cEVEAPIKey(const cEVEAPIKey&) = delete;
    cEVEAPIKey& operator=(const cEVEAPIKey&) = delete;

    static QString TypeName() { return QStringLiteral("cEVEAPIKey"); }
    static QString TableName() { return QStringLiteral("twnav_tEVEAPIKeys"); }

    // Loads the row `ID` (-1: the current IDAPIKey). False when there is no such row (IDAPIKey
    // then holds the id asked for, the other fields keep their values) or the database fails.
    bool Load(std::int32_t ID = -1);
    // Loads the first row of the account number (-1: the current EVEUserID).
    bool LoadByEVEUserID(std::int32_t EVEUserID = -1);
    // Clears DefaultAccount in every other row.
    void UnsetDefaultAccount();

    std::int32_t IDAPIKey() const { return m_idAPIKey; }
    // Announces all eight codes, in the order 1, 2, 3, 4, 7, 8, 5, 6.
    void setIDAPIKey(std::int32_t value);
    QString AccountName() const { return m_accountName; }
    void setAccountName(const QString& value);
    std::int32_t EVEUserID() const { return m_eveUserID; }
    void setEVEUserID(std::int32_t value);
    std::uint8_t DefaultAccount() const { return m_defaultAccount; }
    // A non-zero value also clears the flag of every other account row (before the notice).
    void setDefaultAccount(std::uint8_t value);
    QString VCodeChar() const { return m_vCodeChar; }
    void setVCodeChar(const QString& value);
    QString VCodeCorp() const { return m_vCodeCorp; }
    void setVCodeCorp(const QString& value);
    std::int32_t KeyIDChar() const { return m_keyIDChar; }
    void setKeyIDChar(std::int32_t value);
    std::int32_t KeyIDCorp() const { return m_keyIDCorp; }
    void setKeyIDCorp(std::int32_t value);

    // The start of a request body for the personal key and one character:
    // "keyID=…&vCode=…&characterID=…".
    QString CharRequestBody(std::int32_t characterID) const;
    // The start of a request body for the corporation key: "keyID=…&vCode=…".
    QString CorpRequestBody() const;

    // "APIK" + IDAPIKey: the key in a cEVEAPIKeys collection.
    QString ColID() const;
    bool IsDefaultAccount() const { return m_defaultAccount != 0; }
    // Created on first use and kept.
    cNotifier& Notifier();

    // The optional log of traces and failure lines (nothing in the downloader sets it).
    cAppLog* Log() const { return m_log; }
    void setLog(cAppLog* log) { m_log = log; }

private:
    bool loadFrom(const QString& sourceName, const QString& sql, bool byUserID);
    void notify(std::int32_t code);

    std::int32_t m_idAPIKey = 0;
    QString m_accountName;
    std::int32_t m_eveUserID = 0;
    std::uint8_t m_defaultAccount = 0;
    QString m_vCodeChar;
    QString m_vCodeCorp;
    std::int32_t m_keyIDChar = 0;
    std::int32_t m_keyIDCorp = 0;
    std::unique_ptr<cNotifier> m_notifier;
    cAppLog* m_log = nullptr;
};
