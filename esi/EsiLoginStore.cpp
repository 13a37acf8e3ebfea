/*
 * Stores a finished login. The character id is checked to fit 32 bits, the name is fitted to its
 * columns, and ESI is asked for the corporation id and, where it can give it, the name. The
 * character rows and the tokens are then written in one transaction. askCorporation fails the
 * login only when the character's record cannot be read, names no usable corporation, or the name
 * request was stopped. Outcome carries what was stored, both for the summary line and for
 * IncludeInDownloads, which adds the character's row to the update list.
 */
#include "esi/EsiLoginStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBTransaction.h"
#include "esi/EsiClient.h"
#include "esi/EsiLogin.h"
#include "esi/EsiNames.h"
#include "esi/EsiTokens.h"

namespace EsiLoginStore {

namespace {

// The corporation of a character: its public record names the id, /universe/names the name.
// Without the id nothing is stored. A name ESI does not give now (a failing server, the error
// limit) is no reason to lose the login: the corporation is stored without it, `unnamed` says
// why, and a later cycle names it.
bool askCorporation(EsiClient& client, qint64 characterID, EsiCharacterRows::Character* out,
                    QString* unnamed, QString* error) {
    EsiRequest record;
    record.route = QStringLiteral("/characters/%1").arg(characterID);
    record.storeAtOnce = true;
    const EsiAnswer answer = client.Get(record);
    if (!answer.ok()) {
        *error = QStringLiteral("ESI did not name the character's corporation: ") + answer.error;
        return false;
    }
    const qint64 corporationID = QJsonDocument::fromJson(answer.body)
                                     .object()
                                     .value(QStringLiteral("corporation_id"))
                                     .toInteger();
    // The id must be positive and fit the 32-bit column; a missing field reads as 0 and fails
    // here.
    if (corporationID <= 0 || corporationID > std::numeric_limits<std::int32_t>::max()) {
        *error =
            QStringLiteral("ESI's record of character %1 names no corporation").arg(characterID);
        return false;
    }
    out->corporationID = static_cast<std::int32_t>(corporationID);

    EsiRequest names;
    names.route = QStringLiteral("/universe/names");
    // The body is a one-element JSON array holding the corporation id.
    names.postBody = QJsonDocument(QJsonArray{corporationID}).toJson(QJsonDocument::Compact);
    const EsiAnswer named = client.Post(names);
    if (named.outcome == EsiAnswer::Outcome::Stopped) {
        *error = QStringLiteral("the login was stopped");
        return false;
    }
    // A failed answer's body is still parsed, but only an ok answer's entry with the matching id
    // can set the name.
    for (const QJsonValue& entry : QJsonDocument::fromJson(named.body).array()) {
        const QJsonObject object = entry.toObject();
        if (named.ok() && object.value(QStringLiteral("id")).toInteger() == corporationID) {
            out->corporationName =
                EsiNames::FitLogged(object.value(QStringLiteral("name")).toString(), corporationID,
                                    QStringLiteral("EsiLoginStore:Store"));
        }
    }
    if (out->corporationName.isEmpty()) {
        *unnamed = named.ok() ? QStringLiteral("its answer left it out") : named.error;
    }
    return true;
}

}  // namespace

QString Outcome::summary() const {
    const QString corporation =
        unnamed.isEmpty() ? QStringLiteral("%1 (corporation %2)")
                                .arg(character.corporationName)
                                .arg(character.corporationID)
                          : QStringLiteral(
                                "corporation %1 (ESI did not name it now: %2; the next download "
                                "cycle names it)")
                                .arg(character.corporationID)
                                .arg(unnamed);
    // rows.created tells whether a new character was made or the account's stored one was used.
    return QStringLiteral("Stored the EVE SSO login of %1 (character %2) of %3")
               .arg(character.name)
               .arg(character.characterID)
               .arg(corporation) +
           (rows.created
                ? QStringLiteral(" as a new character without an XML key (account %1).")
                      .arg(rows.account)
                : QStringLiteral(" for the stored character of account %1.").arg(rows.account));
}

bool Store(cDBConnection& db, EsiClient& client, EsiTokens& tokens, const EsiLoginResult& login,
           Outcome* outcome, QString* error) {
    *outcome = {};
    const qint64 characterID = login.identity.characterID;
    if (characterID <= 0 || characterID > std::numeric_limits<std::int32_t>::max()) {
        *error = QStringLiteral("the login names no character id the database can hold");
        return false;
    }
    outcome->character.characterID = static_cast<std::int32_t>(characterID);
    // The name goes into columns of 255 characters, here and in the login's own row.
    EsiLoginResult fitted = login;
    fitted.identity.name = EsiNames::FitLogged(login.identity.name, characterID,
                                               QStringLiteral("EsiLoginStore:Store"));
    outcome->character.name = fitted.identity.name;
    // ESI is asked before the transaction opens, so no network wait happens inside it.
    if (!askCorporation(client, characterID, &outcome->character, &outcome->unnamed, error)) {
        return false;
    }

    cDBTransaction transaction(&db);
    if (!transaction.Active()) {
        *error = QStringLiteral("the database did not begin a transaction");
        return false;
    }
    if (!EsiCharacterRows::Store(db, outcome->character, &outcome->rows, error) ||
        !tokens.StoreLogin(fitted, outcome->character.corporationID, error)) {
        // Either failure returns before Commit, so neither write is committed.
        return false;
    }
    if (!transaction.Commit()) {
        *error = QStringLiteral("the database did not commit the login");
        return false;
    }
    return true;
}

void IncludeInDownloads(cApplication& application, const Outcome& outcome) {
    // Only a row not yet in the list is added, so a repeated login adds no duplicate.
    if (application.FindUpdateChar(outcome.rows.rowID) < 0) {
        application.AddUpdateChar(outcome.rows.rowID, 3);
    }
}

}  // namespace EsiLoginStore
