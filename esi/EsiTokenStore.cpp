/*
 * Reads and writes the rows of the ESI token table through parameterized commands on a connection
 * it borrows by reference. Each writing method hands its statements to write(), which reuses a
 * caller's open transaction or opens its own and commits only when every statement reported
 * success. Failures become one line through failure(), which gathers and then clears the
 * connection's collected errors. Reads tell a failure from an empty result by whether the
 * connection's error count grew while the query opened. Zero numbers and empty text go in as NULL,
 * and readRow's defaults turn NULL back into them.
 */
#include "esi/EsiTokenStore.h"

#include <QStringList>

#include "app/Secrets.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/db/cDBTransaction.h"
#include "esi/EsiTables.h"

namespace {

// Save's INSERT names these columns against nine ? placeholders and adds its parameters in the
// same order, so a column added or moved here needs the same change there; readRow reads by name
// and does not depend on the order.
const QString kColumns = QStringLiteral(
    "CharacterID, CharacterName, CorporationID, OwnerHash, Scopes, RefreshToken, DateLogin, "
    "DateRefreshed, LastError");

// Whole numbers of the BIGINT columns go in as 64-bit values.
void addBig(cDBCommand& command, const QString& name, qint64 value) {
    command.AddParameter(name, DBType::Decimal, QVariant::fromValue<qlonglong>(value));
}
// 0 stands for "not known" and is stored as NULL.
void addBigOrNull(cDBCommand& command, const QString& name, qint64 value) {
    // EsiStoredLogin defaults these fields to 0, so a login saved without a corporation or dates
    // leaves those columns NULL, and readRow's default of 0 maps them back.
    if (value == 0) {
        command.AddNull(name, DBType::Decimal);
    } else {
        addBig(command, name, value);
    }
}
void addTextOrNull(cDBCommand& command, const QString& name, const QString& value) {
    if (value.isEmpty()) {
        command.AddNull(name, DBType::LongText);
    } else {
        command.AddLongText(name, value);
    }
}

// Reads the recordset's current row by column name; every column but CharacterID passes a default
// of 0 or an empty string, the values Save turned into NULL.
EsiStoredLogin readRow(const cDBRecordset& rows) {
    EsiStoredLogin login;
    login.characterID = rows.GetInt64(QStringLiteral("CharacterID"));
    login.characterName = rows.GetText(QStringLiteral("CharacterName"), QString());
    login.corporationID = rows.GetInt64(QStringLiteral("CorporationID"), 0);
    login.ownerHash = rows.GetText(QStringLiteral("OwnerHash"), QString());
    login.scopes = rows.GetText(QStringLiteral("Scopes"), QString());
    login.sealedRefreshToken = rows.GetText(QStringLiteral("RefreshToken"), QString());
    login.dateLogin = rows.GetInt64(QStringLiteral("DateLogin"), 0);
    login.dateRefreshed = rows.GetInt64(QStringLiteral("DateRefreshed"), 0);
    login.lastError = rows.GetText(QStringLiteral("LastError"), QString());
    return login;
}

void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

}  // namespace

EsiTokenStore::EsiTokenStore(cDBConnection& db) : m_db(db) {}

// Asks the database catalog on every call rather than remembering the answer, so tables added
// later are noticed on the next call.
QString EsiTokenStore::MissingTables() {
    return EsiTables::Present(m_db) ? QString()
                                    : EsiTables::MissingTablesMessage(m_db.ConnectionString());
}

// Builds the line from every error the connection has collected, e.g. two errors A and B give "the
// database could not store the login (A; B)"; clearing them afterwards keeps the next failure from
// repeating these causes.
QString EsiTokenStore::failure(const QString& what) {
    QStringList causes;
    for (const DBError& entry : m_db.Errors()) {
        causes << entry.Description;
    }
    m_db.ClearErrors();
    return MaskSecrets(QStringLiteral("the database could not %1 (%2)")
                           .arg(what, causes.join(QStringLiteral("; "))));
}

// Inside a caller's transaction the statements run without one of their own, and undoing them is
// left to the caller. Otherwise false comes back without running anything when the transaction
// cannot start, and the && skips Commit when a statement fails.
template <typename Write>
bool EsiTokenStore::write(Write&& statements) {
    if (m_db.InTransaction()) {
        return statements();
    }
    cDBTransaction transaction(&m_db);
    if (!transaction.Active()) {
        return false;
    }
    return statements() && transaction.Commit();
}

// Replaces by DELETE then INSERT inside one write, so Commit follows only when both succeeded;
// when the DELETE fails the INSERT is never executed.
bool EsiTokenStore::Save(const EsiStoredLogin& login, QString* error) {
    const bool saved = write([&] {
        cDBCommand remove(&m_db,
                          QStringLiteral("DELETE FROM foxfetch_tEsiToken WHERE CharacterID = ?"));
        addBig(remove, QStringLiteral("CharacterID"), login.characterID);
        cDBCommand insert(&m_db, QStringLiteral("INSERT INTO foxfetch_tEsiToken (") + kColumns +
                                     QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        addBig(insert, QStringLiteral("CharacterID"), login.characterID);
        insert.AddLongText(QStringLiteral("CharacterName"), login.characterName);
        addBigOrNull(insert, QStringLiteral("CorporationID"), login.corporationID);
        addTextOrNull(insert, QStringLiteral("OwnerHash"), login.ownerHash);
        addTextOrNull(insert, QStringLiteral("Scopes"), login.scopes);
        insert.AddLongText(QStringLiteral("RefreshToken"), login.sealedRefreshToken);
        addBigOrNull(insert, QStringLiteral("DateLogin"), login.dateLogin);
        addBigOrNull(insert, QStringLiteral("DateRefreshed"), login.dateRefreshed);
        addTextOrNull(insert, QStringLiteral("LastError"), login.lastError);
        return remove.Execute() && insert.Execute();
    });
    if (!saved) {
        setError(error, failure(QStringLiteral("store the login")));
    }
    return saved;
}

std::optional<EsiStoredLogin> EsiTokenStore::Find(qint64 characterID, QString* error) {
    cDBCommand select(&m_db, QStringLiteral("SELECT ") + kColumns +
                                 QStringLiteral(" FROM foxfetch_tEsiToken WHERE CharacterID = ?"));
    addBig(select, QStringLiteral("CharacterID"), characterID);
    const qsizetype errorsBefore = m_db.Errors().size();
    cDBRecordset rows = select.Open();
    // A result without rows is closed at once; only a new error tells a failure.
    if (m_db.Errors().size() > errorsBefore) {
        setError(error, failure(QStringLiteral("read the login")));
        return std::nullopt;
    }
    // Clearing *error on success lets callers tell a missing row (nullopt with an empty error)
    // from a failed read; EsiTokens picks its "no login stored" message that way.
    setError(error, QString());
    if (rows.AtEnd()) {
        return std::nullopt;
    }
    // Only the first row is read; Save deletes the character's row before inserting, so it leaves
    // one row per character.
    return readRow(rows);
}

// Sorted by name with CharacterID breaking ties; a failed read is detected, as in Find, by a grown
// error count rather than by an empty result.
std::optional<QList<EsiStoredLogin>> EsiTokenStore::All(QString* error) {
    const qsizetype errorsBefore = m_db.Errors().size();
    cDBRecordset rows = m_db.OpenRecordset(QStringLiteral("SELECT ") + kColumns +
                                           QStringLiteral(" FROM foxfetch_tEsiToken ORDER BY "
                                                          "CharacterName, CharacterID"));
    if (m_db.Errors().size() > errorsBefore) {
        setError(error, failure(QStringLiteral("read the logins")));
        return std::nullopt;
    }
    QList<EsiStoredLogin> logins;
    for (; !rows.AtEnd(); rows.MoveNext()) {
        logins << readRow(rows);
    }
    return logins;
}

// Rewrites the sealed token and stamps DateRefreshed in place, clearing LastError; `when` goes in
// through addBig, so even 0 is stored as a number, not NULL.
bool EsiTokenStore::StoreRefresh(qint64 characterID, const QString& sealedRefreshToken, qint64 when,
                                 QString* error) {
    const bool stored = write([&] {
        cDBCommand update(&m_db, QStringLiteral("UPDATE foxfetch_tEsiToken SET RefreshToken = "
                                                "?, DateRefreshed = ?, LastError = NULL "
                                                "WHERE CharacterID = ?"));
        update.AddLongText(QStringLiteral("RefreshToken"), sealedRefreshToken);
        addBig(update, QStringLiteral("DateRefreshed"), when);
        addBig(update, QStringLiteral("CharacterID"), characterID);
        return update.Execute();
    });
    if (!stored) {
        setError(error, failure(QStringLiteral("store the newest refresh token")));
    }
    return stored;
}

bool EsiTokenStore::SetLastError(qint64 characterID, const QString& text, QString* error) {
    const bool stored = write([&] {
        cDBCommand update(
            &m_db,
            QStringLiteral("UPDATE foxfetch_tEsiToken SET LastError = ? WHERE CharacterID = ?"));
        // The reason is masked before storing; empty text clears the column to NULL.
        addTextOrNull(update, QStringLiteral("LastError"), MaskSecrets(text));
        addBig(update, QStringLiteral("CharacterID"), characterID);
        return update.Execute();
    });
    if (!stored) {
        setError(error, failure(QStringLiteral("note the failed login")));
    }
    return stored;
}

bool EsiTokenStore::Remove(qint64 characterID, QString* error) {
    const bool removed = write([&] {
        cDBCommand remove(&m_db,
                          QStringLiteral("DELETE FROM foxfetch_tEsiToken WHERE CharacterID = ?"));
        addBig(remove, QStringLiteral("CharacterID"), characterID);
        return remove.Execute();
    });
    if (!removed) {
        setError(error, failure(QStringLiteral("remove the login")));
    }
    return removed;
}
