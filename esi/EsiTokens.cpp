/*
 * Hands out ESI access tokens per character by combining the token table (m_store), the SSO client
 * (m_sso) and the refresh-token seal (m_seal). Access tokens live only in m_held with their
 * expiry; when one is missing or near expiry, need() finds the login's refresh token and renewed()
 * applies the SSO answer, resealing and storing the newest refresh token. A refusal, or a seal
 * that will not open while the key file is not exposed, goes through refused(), which drops the
 * held entry, records LastError and sets m_lastRefused. StoreLogin, Characters and Logout write,
 * list and remove rows after checking the ESI tables exist.
 */
#include "esi/EsiTokens.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "app/Clock.h"
#include "app/Secrets.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/modGlobal.h"
#include "esi/EsiLogin.h"

namespace {

const QString kDefaultKeyFileName = QString::fromLatin1(EsiSettings::kTokenKeyFileName);

void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

void writeLog(const QString& text) {
    if (AppLog) {
        AppLog->WriteLog(cAppLog::XMLError, MaskSecrets(text));
    }
}

qint64 now() {
    return Clock::current().secsSinceEpoch();
}

}  // namespace

EsiTokens::EsiTokens(cDBConnection& db, EsiSettings settings, QNetworkAccessManager* manager)
    : m_store(db), m_sso(settings, manager), m_seal(KeyFileOf(settings)) {}

// The configured path wins; else the default name beside the INI file, made absolute; else the
// bare default name, which resolves against the working directory.
QString EsiTokens::KeyFileOf(const EsiSettings& settings) {
    if (!settings.tokenKeyFile.isEmpty()) {
        return settings.tokenKeyFile;
    }
    if (Application && !Application->INIFile().isEmpty()) {
        return QFileInfo(Application->INIFile()).absoluteDir().filePath(kDefaultKeyFileName);
    }
    return kDefaultKeyFileName;
}

// Always returns nullopt so callers can return its result directly. Removing the held entry sends
// the next request back to the row; a failure to record LastError is only logged and does not
// change the outcome.
std::optional<QString> EsiTokens::refused(const EsiStoredLogin& login, const QString& reason,
                                          QString* error) {
    m_lastRefused = true;
    m_held.remove(login.characterID);
    const QString name =
        login.characterName.isEmpty() ? QString::number(login.characterID) : login.characterName;
    const QString line = MaskSecrets(
        QStringLiteral(
            "EVE SSO no longer accepts the login of %1 (%2); run foxfetch --Login again.")
            .arg(name, reason));
    QString stored;
    if (!m_store.SetLastError(login.characterID, reason, &stored)) {
        writeLog(QStringLiteral("EsiTokens: ") + stored);
    }
    writeLog(QStringLiteral("EsiTokens: ") + line);
    setError(error, line);
    return std::nullopt;
}

// Memory only, no database or network: a token counts while its expiry minus kRefreshMarginSeconds
// is still ahead of now().
std::optional<QString> EsiTokens::HeldToken(qint64 characterID) const {
    const auto held = m_held.constFind(characterID);
    if (held != m_held.constEnd() && held->expires - kRefreshMarginSeconds > now()) {
        return held->token;
    }
    return std::nullopt;
}

// Answers in one of three shapes: nothing (with *error) when no token can be had, a held token
// when one is still fresh, or a Due with the login and the plain refresh token to send.
EsiTokens::Need EsiTokens::need(qint64 characterID, QString* error) {
    const QString missing = m_store.MissingTables();
    if (!missing.isEmpty()) {
        setError(error, missing);
        return {};
    }
    const auto held = m_held.constFind(characterID);
    if (held != m_held.constEnd() && held->expires - kRefreshMarginSeconds > now()) {
        return {held->token, std::nullopt};
    }
    QString problem;
    const std::optional<EsiStoredLogin> login = m_store.Find(characterID, &problem);
    if (!login) {
        setError(error, problem.isEmpty()
                            ? QStringLiteral("No EVE SSO login is stored for character %1; run "
                                             "foxfetch --Login.")
                                  .arg(characterID)
                            : problem);
        return {};
    }
    std::optional<QString> refreshToken;
    // A refresh token kept in m_held means the last renewal could not be stored; it is newer than
    // the row's sealed one, which SSO may already treat as void, so it is used first.
    const bool fromRow = held == m_held.constEnd() || held->refreshToken.isEmpty();
    if (!fromRow) {
        refreshToken = held->refreshToken;
    } else {
        refreshToken = m_seal.Open(login->sealedRefreshToken, characterID, &problem);
    }
    // Any other failure to open the seal counts as a refusal: the row stays, but LastError and
    // m_lastRefused are set.
    if (!refreshToken) {
        if (m_seal.KeyFileExposed()) {
            setError(error, problem);  // the chmod mends it; the login itself stands
            return {};
        }
        refused(*login, problem + QStringLiteral("; a new login is needed"), error);
        return {};
    }
    RegisterSecret(*refreshToken);
    return {std::nullopt, Due{*login, *refreshToken, fromRow}};
}

std::optional<QString> EsiTokens::renewed(const Due& due, const EsiSsoTokens& answer,
                                          QString* error) {
    const EsiStoredLogin& login = due.login;
    const qint64 characterID = login.characterID;
    if (answer.outcome == EsiSsoTokens::Outcome::Refused) {
        return refused(login, answer.error, error);
    }
    // A Failed answer leaves both the held entry and the row untouched, so the next call retries
    // with the same refresh token.
    if (answer.outcome != EsiSsoTokens::Outcome::Ok) {
        setError(error, QStringLiteral("EVE SSO could not renew the login of %1 (%2); the next "
                                       "cycle tries again.")
                            .arg(login.characterName, answer.error));
        return std::nullopt;
    }
    // Without a positive expires_in the token is held for just the margin, so expires minus margin
    // equals the time of the answer and the next call refreshes again.
    const qint64 lifetime = answer.expiresIn > 0 ? answer.expiresIn : kRefreshMarginSeconds;
    Held renewed{answer.accessToken, now() + lifetime, QString()};
    // The answer's refresh token may be a new one, and the old one may already be void: it is
    // stored at once, and kept in memory should the database refuse it.
    const QString newest = answer.refreshToken.isEmpty() ? due.refreshToken : answer.refreshToken;
    QString problem;
    // Resealing is skipped only for an unchanged token read from the row, whose sealed form is
    // already stored; one from memory is sealed even when unchanged, since the row still holds an
    // older one.
    const std::optional<QString> sealed = newest == due.refreshToken && due.fromRow
                                              ? std::optional<QString>(login.sealedRefreshToken)
                                              : m_seal.Seal(newest, characterID, &problem);
    // A failed seal or store keeps the plain newest token in the held entry, which need() prefers
    // next time; on success it stays empty so need() goes back to the row.
    if (!sealed || !m_store.StoreRefresh(characterID, *sealed, now(), &problem)) {
        writeLog(QStringLiteral("EsiTokens: the renewed login of %1 was not stored: %2")
                     .arg(login.characterName, problem));
        renewed.refreshToken = newest;
    }
    m_held.insert(characterID, renewed);
    return answer.accessToken;
}

std::optional<QString> EsiTokens::AccessToken(qint64 characterID, QString* error) {
    m_lastRefused = false;
    const Need needed = need(characterID, error);
    if (!needed.due) {
        return needed.token;
    }
    return renewed(*needed.due, m_sso.Refresh(needed.due->refreshToken), error);
}

// Returns the characters that now have a fresh token, each once, in the order given; per-character
// errors are dropped, and a stop before sending returns nothing.
QList<qint64> EsiTokens::AccessTokens(const QList<qint64>& characters, int inFlight) {
    m_lastRefused = false;
    QSet<qint64> ready;
    QSet<qint64> seen;  // a refresh token sent twice would be refused the second time
    std::vector<Due> due;
    QStringList refreshTokens;
    for (const qint64 characterID : characters) {
        if (RunState.stopRequested()) {
            return {};
        }
        if (seen.contains(characterID)) {
            continue;
        }
        seen.insert(characterID);
        QString error;
        Need needed = need(characterID, &error);
        if (needed.token) {
            ready.insert(characterID);
        } else if (needed.due) {
            refreshTokens << needed.due->refreshToken;
            due.push_back(std::move(*needed.due));
        }
    }
    // One batched refresh for every due login; answers come back in refreshTokens' order, which
    // matches due's by construction, so the index pairs them.
    const std::vector<EsiSsoTokens> answers = m_sso.Refresh(refreshTokens, inFlight);
    for (std::size_t index = 0; index < due.size(); ++index) {
        QString error;
        if (renewed(due[index], answers[index], &error)) {
            ready.insert(due[index].login.characterID);
        }
    }
    QList<qint64> ordered;
    // Rebuilt from the input to keep its order, and remove() lets each id through once, e.g. input
    // 7, 5, 7 with both ready gives 7, 5.
    for (const qint64 characterID : characters) {
        if (ready.remove(characterID)) {
            ordered << characterID;
        }
    }
    return ordered;
}

bool EsiTokens::StoreLogin(const EsiLoginResult& login, qint64 corporationID, QString* error) {
    const QString missing = m_store.MissingTables();
    if (!missing.isEmpty()) {
        setError(error, missing);
        return false;
    }
    const qint64 characterID = login.identity.characterID;
    if (!login.ok || characterID <= 0 || login.refreshToken.isEmpty()) {
        setError(error, QStringLiteral("There is no finished EVE SSO login to store."));
        return false;
    }
    RegisterSecret(login.refreshToken);
    RegisterSecret(login.accessToken);
    // Sealing comes before any write, so a failure here leaves the table unchanged.
    const std::optional<QString> sealed = m_seal.Seal(login.refreshToken, characterID, error);
    if (!sealed) {
        return false;
    }
    EsiStoredLogin row;
    row.characterID = characterID;
    row.characterName = login.identity.name;
    row.corporationID = corporationID;
    row.ownerHash = login.identity.owner;
    row.scopes = login.identity.scopes.join(u' ');
    row.sealedRefreshToken = *sealed;
    row.dateLogin = now();
    if (!m_store.Save(row, error)) {
        return false;
    }
    // The login's access token is held with the expiry the login reported, so the first
    // AccessToken call can use it without a refresh.
    if (!login.accessToken.isEmpty()) {
        m_held.insert(characterID, Held{login.accessToken, login.accessExpires, QString()});
    }
    return true;
}

std::optional<QList<EsiCharacterEntry>> EsiTokens::Characters(QString* error) {
    const QString missing = m_store.MissingTables();
    if (!missing.isEmpty()) {
        setError(error, missing);
        return std::nullopt;
    }
    const std::optional<QList<EsiStoredLogin>> rows = m_store.All(error);
    if (!rows) {
        return std::nullopt;
    }
    QList<EsiCharacterEntry> entries;
    for (const EsiStoredLogin& row : *rows) {
        entries << EsiCharacterEntry{row.characterID, row.characterName, row.lastError,
                                     row.corporationID, row.scopes.split(u' ', Qt::SkipEmptyParts)};
    }
    return entries;
}

bool EsiTokens::Logout(qint64 characterID, QString* error) {
    const QString missing = m_store.MissingTables();
    if (!missing.isEmpty()) {
        setError(error, missing);
        return false;
    }
    QString problem;
    const std::optional<EsiStoredLogin> login = m_store.Find(characterID, &problem);
    if (!login) {
        setError(
            error,
            problem.isEmpty()
                ? QStringLiteral("No EVE SSO login is stored for character %1.").arg(characterID)
                : problem);
        return false;
    }
    m_held.remove(characterID);
    QString revokeProblem;
    const std::optional<QString> refreshToken =
        m_seal.Open(login->sealedRefreshToken, characterID, &revokeProblem);
    // Revocation is attempted only when the seal opens; the row is removed either way, and only a
    // failed removal returns false. A true result with a non-empty *error means SSO did not
    // confirm the revocation.
    const bool revoked = refreshToken && m_sso.Revoke(*refreshToken, &revokeProblem);
    if (!m_store.Remove(characterID, &problem)) {
        setError(error, problem);
        return false;
    }
    setError(error, revoked ? QString()
                            : QStringLiteral("The login of %1 was removed, but EVE SSO did not "
                                             "confirm its revocation (%2).")
                                  .arg(login->characterName, revokeProblem));
    return true;
}
