#pragma once

#include <QString>

#include "esi/EsiCharacterRows.h"
#include "esi/EsiSettings.h"

class EsiClient;
class cApplication;
class EsiTokens;
class cDBConnection;
struct EsiLoginResult;

// What follows a finished login, for the console and the window alike: ESI names the
// character's corporation (or at least its id: a name it does not give now follows in a later
// cycle), then the login and the character's rows of the desktop product are
// stored in one transaction, so a character is never stored without its login or the reverse.
namespace EsiLoginStore {

struct Outcome {
    EsiCharacterRows::Character character;
    EsiCharacterRows::Stored rows;
    // Why ESI did not name the corporation: it is stored without its name, which a later cycle
    // gives it. Empty when it was named.
    QString unnamed;
    // One line for the user: what was stored.
    QString summary() const;
};

bool Store(cDBConnection& db, EsiClient& client, EsiTokens& tokens, const EsiLoginResult& login,
           Outcome* outcome, QString* error);

// Adds the stored character to the characters the cycle downloads (both sides) when the list
// does not name it yet.
void IncludeInDownloads(cApplication& application, const Outcome& outcome);

}  // namespace EsiLoginStore
