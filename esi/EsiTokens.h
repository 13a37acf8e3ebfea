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
    // AccessToken() for each character, the refreshes they need sent together with up to
    // `inFlight` open at once, each answer taken as AccessToken() takes it. The characters that
    // hold a token afterwards, in their order; the others' failures are logged or left for their
    // next AccessToken() to report. A stop ends the refreshes that are open and sends no more.
    QList<qint64> AccessTokens(const QList<qint64>& characters, int inFlight);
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
    // A refresh to ask EVE SSO for: the login's row and the refresh token to send.
    struct Due {
        EsiStoredLogin login;
        QString refreshToken;
        bool fromRow = true;  // the token was opened from the row, not held in memory
    };
    // What a character's token takes: one held (`token`), a refresh (`due`), or neither, with
    // the reason in `error`.
    struct Need {
        std::optional<QString> token;
        std::optional<Due> due;
    };
    Need need(qint64 characterID, QString* error);
    // Takes EVE SSO's answer to the refresh: the access token held, the newest refresh token
    // stored; a refused login marked.
    std::optional<QString> renewed(const Due& due, const EsiSsoTokens& answer, QString* error);
    std::optional<QString> refused(const EsiStoredLogin& login, const QString& reason,
                                   QString* error);

    EsiTokenStore m_store;
    EsiSso m_sso;
    TokenSeal m_seal;
    QHash<qint64, Held> m_held;
    bool m_lastRefused = false;
};
