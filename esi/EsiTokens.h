#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "esi/EsiSettings.h"
#include "esi/EsiSso.h"
#include "esi/EsiTokenStore.h"
#include "esi/TokenSeal.h"

class cDBConnection;
class QNetworkAccessManager;
struct EsiLoginResult;

// A stored login as a list shows it.
struct EsiCharacterEntry {
    qint64 characterID = 0;
    QString name;
    QString lastError;         // empty while the login works
    qint64 corporationID = 0;  // 0: not known
    QStringList scopes;        // what the login granted
};

// The access tokens of the logged-in characters, on demand: one is refreshed when none is held
// or the one held expires within a minute, and the refresh token EVE SSO answers with replaces
// the stored one at once (it may rotate). Also stores, lists and ends logins.
class EsiTokens {
public:
    // A token expiring sooner than this is refreshed before it is handed out.
    static constexpr qint64 kRefreshMarginSeconds = 60;

    EsiTokens(cDBConnection& db, EsiSettings settings, QNetworkAccessManager* manager = nullptr);

    // A valid access token for the character; nothing, with one line in `error`, when there is
    // no login, EVE SSO no longer accepts it (LastError is set) or SSO could not be reached.
    std::optional<QString> AccessToken(qint64 characterID, QString* error);
    // The access token held for the character when it needs no refresh; nothing else.
    std::optional<QString> HeldToken(qint64 characterID) const;
    // Whether the last AccessToken() that failed did so because the login is no longer valid
    // (a new login is needed), rather than for a passing failure.
    bool LastFailureRefused() const { return m_lastRefused; }

    // Stores a finished login (insert or replace) with its corporation; the access token is
    // held for AccessToken().
    bool StoreLogin(const EsiLoginResult& login, qint64 corporationID, QString* error);
    // The stored logins, by name.
    std::optional<QList<EsiCharacterEntry>> Characters(QString* error);
    // Revokes the refresh token and removes the row. A failed revocation is reported in `error`
    // but the row is removed all the same; false only when the row could not be removed.
    bool Logout(qint64 characterID, QString* error);

    // The key file of the settings; beside the configuration file when none is set.
    static QString KeyFileOf(const EsiSettings& settings);

private:
    struct Held {
        QString token;
        qint64 expires = 0;
        // The newest refresh token, should the database have refused to store it.
        QString refreshToken;
    };
    std::optional<QString> refused(const EsiStoredLogin& login, const QString& reason,
                                   QString* error);

    EsiTokenStore m_store;
    EsiSso m_sso;
    TokenSeal m_seal;
    QHash<qint64, Held> m_held;
    bool m_lastRefused = false;
};
