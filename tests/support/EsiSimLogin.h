#pragma once

// Logging a character in through the simulator's EVE SSO the way a player's browser would: the
// authorize address is followed, the simulator consents at once and redirects to the loopback
// address the login listens on.

#include <QList>
#include <QMap>
#include <QString>

#include "EveApiSim.h"
#include "esi/EsiLogin.h"
#include "esi/EsiLoginStore.h"
#include "esi/EsiSettings.h"

class cDBConnection;

// A port of 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

// [ESI] settings pointing ESI and EVE SSO at the simulator, with the simulator's client id, a
// free callback port and a token key file in `folder`.
EsiSettings SimEsiSettings(const EveApiSim& sim, const QString& folder);

// The same settings as "ESI/<Key>" lines of a configuration file (DatabaseApplication's form).
QMap<QString, QString> EsiIniSettings(const EsiSettings& settings);

// GETs the address and follows its redirects with the event loop running (the simulator may be
// in this process); false with the reason when no answer came within `timeoutMs`.
bool FollowAddress(const QString& address, QString* error, int timeoutMs = 20000);

// A whole login of the simulator's consenting character and its storing: the login's result
// and what was stored. False with the reason.
bool LogInThroughSim(const EsiSettings& settings, cDBConnection& db, EsiLoginResult* login,
                     EsiLoginStore::Outcome* outcome, QString* error);

// `count` whole logins one after the other, each stored as LogInThroughSim stores it: with
// EveApiSim::setEsiCharacters the simulator's first characters log in in turn. What each stored
// is appended to `outcomes` (may be null). False with the reason.
bool LogInSimCharacters(const EsiSettings& settings, cDBConnection& db, int count,
                        QList<EsiLoginStore::Outcome>* outcomes, QString* error);

// Every character of the loaded characters (EVEChars, virtual ones left out) logged in through
// the simulator one after the other, each stored as LogInThroughSim stores it. False with the
// reason.
bool LogInEveryCharacter(EveApiSim& sim, const EsiSettings& settings, cDBConnection& db,
                         QString* error);
