/*
 * Writes the desktop product's character rows for a character that logged in. Store looks for a
 * non-virtual twnav_tEVEChar row with the EVE character id: if one exists it takes the new name
 * and corporation in place; if not, it inserts an account row in twnav_tEVEAPIKeys whose EVEUserID
 * is the character id, then the character row, and reads back that row's ID. NameCorporation later
 * fills in a corporation's name where rows hold its id without one. Each failure stops at once
 * with a line built from the connection's last error.
 */
#include "esi/EsiCharacterRows.h"

#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "esi/EsiNames.h"

namespace EsiCharacterRows {

namespace {

// E.g. "storing the account failed: <description of the last error>"; with no error on the
// connection, just the given text.
QString lastError(cDBConnection& db, const QString& what) {
    const QList<DBError>& errors = db.Errors();
    return errors.isEmpty() ? what : what + QStringLiteral(": ") + errors.last().Description;
}

}  // namespace

bool Store(cDBConnection& db, const Character& character, Stored* stored, QString* error) {
    *stored = {};
    // Virtual rows (IsVirtual neither 0 nor NULL) never match, so a character stored only as
    // virtual gets new rows of its own.
    cDBCommand find(&db, QStringLiteral("SELECT ID, EVEUserID, EVECorpID, EVECorpName FROM "
                                        "twnav_tEVEChar WHERE EVEcharID = ? AND (IsVirtual = 0 "
                                        "OR IsVirtual IS NULL);"));
    find.AddInteger(QStringLiteral("EVEcharID"), character.characterID);
    cDBRecordset existing = find.Open();
    // When several rows match, only the first is updated.
    if (!existing.AtEnd()) {
        stored->rowID = existing.GetInt32(QStringLiteral("ID"));
        stored->account = existing.GetInt32(QStringLiteral("EVEUserID"));
        // A corporation without a name now keeps the name the row has for it.
        const QString corporationName =
            character.corporationName.isEmpty() &&
                    existing.GetInt32(QStringLiteral("EVECorpID"), 0) == character.corporationID
                ? existing.GetText(QStringLiteral("EVECorpName"), QString())
                : character.corporationName;
        cDBCommand update(&db, QStringLiteral("UPDATE twnav_tEVEChar SET EVECharName = ?, "
                                              "EVECorpName = ?, EVECorpID = ? WHERE ID = ?;"));
        update.AddText(QStringLiteral("EVECharName"), character.name);
        update.AddText(QStringLiteral("EVECorpName"), corporationName);
        update.AddInteger(QStringLiteral("EVECorpID"), character.corporationID);
        update.AddInteger(QStringLiteral("ID"), stored->rowID);
        if (!update.Execute()) {
            *error = lastError(db, QStringLiteral("updating the character failed"));
            return false;
        }
        return true;
    }

    stored->created = true;
    // The new account's EVEUserID is the character id itself, so the account row and the character
    // row share that number.
    stored->account = character.characterID;
    cDBCommand account(&db, QStringLiteral("INSERT INTO twnav_tEVEAPIKeys (EVEUserID, "
                                           "DefaultAccount, AccountName, keyIDChar, keyIDCorp) "
                                           "VALUES (?, 0, ?, ?, ?);"));
    account.AddInteger(QStringLiteral("EVEUserID"), stored->account);
    account.AddText(QStringLiteral("AccountName"),
                    QStringLiteral("EVE SSO: ") + EsiNames::Fit(character.name, 246));
    account.AddNull(QStringLiteral("keyIDChar"), DBType::Integer);
    account.AddNull(QStringLiteral("keyIDCorp"), DBType::Integer);
    if (!account.Execute()) {
        *error = lastError(db, QStringLiteral("storing the account failed"));
        return false;
    }
    cDBCommand row(&db, QStringLiteral("INSERT INTO twnav_tEVEChar (EVEUserID, EVECharName, "
                                       "EVEcharID, DefaultChar, EVECorpName, EVECorpID, "
                                       "IsVirtual) VALUES (?, ?, ?, 1, ?, ?, 0);"));
    row.AddInteger(QStringLiteral("EVEUserID"), stored->account);
    row.AddText(QStringLiteral("EVECharName"), character.name);
    row.AddInteger(QStringLiteral("EVEcharID"), character.characterID);
    row.AddText(QStringLiteral("EVECorpName"), character.corporationName);
    row.AddInteger(QStringLiteral("EVECorpID"), character.corporationID);
    if (!row.Execute()) {
        *error = lastError(db, QStringLiteral("storing the character failed"));
        return false;
    }
    cDBRecordset id =
        db.OpenRecordset(QStringLiteral("SELECT @@IDENTITY AS ID FROM twnav_tEVEChar;"));
    if (id.AtEnd()) {
        *error = lastError(db, QStringLiteral("reading the character's row failed"));
        return false;
    }
    stored->rowID = id.GetInt32(QStringLiteral("ID"));
    return true;
}

bool NameCorporation(cDBConnection& db, std::int32_t corporationID, const QString& name,
                     QString* error) {
    // Only rows whose name is NULL or empty are touched; a name already stored is never
    // overwritten.
    cDBCommand update(&db, QStringLiteral("UPDATE twnav_tEVEChar SET EVECorpName = ? WHERE "
                                          "EVECorpID = ? AND (EVECorpName IS NULL OR "
                                          "EVECorpName = '');"));
    update.AddText(QStringLiteral("EVECorpName"), name);
    update.AddInteger(QStringLiteral("EVECorpID"), corporationID);
    if (!update.Execute()) {
        *error = lastError(db, QStringLiteral("naming the corporation failed"));
        return false;
    }
    return true;
}

}  // namespace EsiCharacterRows
