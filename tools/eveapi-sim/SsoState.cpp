/*
 * Saves and loads the SSO signing key and the unspent refresh tokens as one JSON object with a
 * "signingKey" string and a "refreshTokens" array of {token, characterID, clientId, scopes}.
 * ReadSsoState() reports a missing file apart from other failures, so a caller can create the file
 * instead of failing. WriteSsoState() writes a complete temporary file with owner-only permissions
 * and renames it over the target, so the old contents stay in place until the new file is whole.
 */
#include "SsoState.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <system_error>

namespace eveapisim {

// Refuses the whole file rather than part of it: a parse error, a non-object root, a non-string
// key or a non-array token list each give the same error, and state is then left unchanged.
bool ReadSsoState(const QString& path, SsoState* state, bool* missing, QString* error) {
    *missing = false;
    QFile file(path);
    if (!file.exists()) {
        *missing = true;
        *error = QStringLiteral("%1 does not exist").arg(path);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    const QJsonObject root = document.object();
    const QJsonValue key = root.value(QLatin1String("signingKey"));
    const QJsonValue tokens = root.value(QLatin1String("refreshTokens"));
    if (parse.error != QJsonParseError::NoError || !document.isObject() || !key.isString() ||
        !tokens.isArray()) {
        *error = QStringLiteral("%1 is not a state of the simulator's EVE SSO").arg(path);
        return false;
    }
    state->signingKeyPem = key.toString().toLatin1();
    state->refreshTokens.clear();
    // Entries lacking a field get defaults (0, empty), and a repeated token keeps the last entry
    // read, since QHash::insert replaces.
    for (const QJsonValue& value : tokens.toArray()) {
        const QJsonObject entry = value.toObject();
        SsoState::RefreshGrant grant;
        grant.characterID = entry.value(QLatin1String("characterID")).toInt();
        grant.clientId = entry.value(QLatin1String("clientId")).toString();
        for (const QJsonValue& scope : entry.value(QLatin1String("scopes")).toArray()) {
            grant.scopes << scope.toString();
        }
        state->refreshTokens.insert(entry.value(QLatin1String("token")).toString().toLatin1(),
                                    grant);
    }
    return true;
}

bool WriteSsoState(const QString& path, const SsoState& state, QString* error) {
    QJsonArray tokens;
    for (auto it = state.refreshTokens.constBegin(); it != state.refreshTokens.constEnd(); ++it) {
        tokens.append(QJsonObject{
            {QStringLiteral("token"), QString::fromLatin1(it.key())},
            {QStringLiteral("characterID"), it->characterID},
            {QStringLiteral("clientId"), it->clientId},
            {QStringLiteral("scopes"), QJsonArray::fromStringList(it->scopes)},
        });
    }
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("signingKey"),
                                                       QString::fromLatin1(state.signingKeyPem)},
                                                      {QStringLiteral("refreshTokens"), tokens}})
                                .toJson();
    // made new with the owner's rights alone, so the key is never readable by others, not
    // even for a moment; a file left by an interrupted write is replaced
    const QString temporary = path + QLatin1String(".new");
    // NewOnly fails when the file exists, so a ".new" left by an interrupted write is removed
    // first.
    QFile::remove(temporary);
    QFile file(temporary);
    // The permissions apply at creation, so the file never exists with wider access; a short write
    // or a failed flush counts as failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(body) != body.size() || !file.flush()) {
        *error = QStringLiteral("cannot write %1: %2").arg(temporary, file.errorString());
        // The partial temporary is deleted; the state at `path` is left as it was.
        file.remove();
        return false;
    }
    // Closed before the rename so that the file is complete when it takes the target's place.
    file.close();
    std::error_code failure;
    // encodeName gives the file-system encoding of the paths; rename replaces an existing target.
    std::filesystem::rename(QFile::encodeName(temporary).toStdString(),
                            QFile::encodeName(path).toStdString(), failure);
    if (failure) {
        *error = QStringLiteral("cannot replace %1: %2")
                     .arg(path, QString::fromStdString(failure.message()));
        QFile::remove(temporary);
        return false;
    }
    return true;
}

}  // namespace eveapisim
