#pragma once

#include <QList>
#include <QString>
#include <optional>

class cDBConnection;

// One row of foxfetch_tEsiToken: a character logged in through EVE SSO.
struct EsiStoredLogin {
    qint64 characterID = 0;
    QString characterName;
    qint64 corporationID = 0;  // 0: not known
    QString ownerHash;
    QString scopes;              // space-separated
    QString sealedRefreshToken;  // TokenSeal's form, never the token itself
    qint64 dateLogin = 0;        // seconds since 1970 UTC; 0: none
    qint64 dateRefreshed = 0;
    QString lastError;
};

// The rows of foxfetch_tEsiToken. Every value goes in as a parameter. Each write runs in a
// short transaction of its own unless the caller already runs one.
class EsiTokenStore {
public:
    explicit EsiTokenStore(cDBConnection& db);

    // Empty when the ESI tables exist; else the line that says how to add them.
    QString MissingTables();

    // Inserts the login, or replaces the character's row.
    bool Save(const EsiStoredLogin& login, QString* error);
    // The character's row; nothing (and an empty error) when there is none.
    std::optional<EsiStoredLogin> Find(qint64 characterID, QString* error);
    // Every row, by name.
    std::optional<QList<EsiStoredLogin>> All(QString* error);
    // The newest sealed refresh token after a refresh; clears LastError.
    bool StoreRefresh(qint64 characterID, const QString& sealedRefreshToken, qint64 when,
                      QString* error);
    bool SetLastError(qint64 characterID, const QString& text, QString* error);
    bool Remove(qint64 characterID, QString* error);

private:
    template <typename Write>
    bool write(Write&& statements);
    QString failure(const QString& what);

    cDBConnection& m_db;
};
