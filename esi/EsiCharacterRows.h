#pragma once

#include <QString>
#include <cstdint>

class cDBConnection;

// The desktop product knows a character only as a row of twnav_tEVEChar under an account row of
// twnav_tEVEAPIKeys. A character logged in through EVE SSO gets such rows too: a character that
// is already stored (one with an XML key) keeps its rows, which only take the login's name and
// corporation; a new one gets an account of its own without XML keys (keyIDChar and keyIDCorp
// NULL, so the XML road asks nothing for it) whose EVEUserID is the character id, and is that
// account's default character.
namespace EsiCharacterRows {

struct Character {
    std::int32_t characterID = 0;
    QString name;
    std::int32_t corporationID = 0;
    QString corporationName;
};

struct Stored {
    bool created = false;      // new rows; false: an existing character was updated
    std::int32_t rowID = 0;    // twnav_tEVEChar.ID
    std::int32_t account = 0;  // its EVEUserID
};

// Writes the rows on the connection; the caller owns the transaction. False with `error` set
// when a statement fails.
bool Store(cDBConnection& db, const Character& character, Stored* stored, QString* error);

// Gives the corporation its name in the character rows that hold its id without one (a login
// whose corporation ESI did not name then). False with `error` set when the statement fails.
bool NameCorporation(cDBConnection& db, std::int32_t corporationID, const QString& name,
                     QString* error);

}  // namespace EsiCharacterRows
