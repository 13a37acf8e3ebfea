#pragma once

#include <vector>

#include "api/RequestPrefetcher.h"
#include "cycle/CyclePlan.h"

class EsiClient;
class EsiRoles;
class EsiTokens;
class cEVEChar;

// The part of a cycle's plan that comes from ESI: the characters logged in through EVE SSO.
namespace EsiPlan {

// Before the plan, with requests in flight: refreshes the access tokens of the ESI characters
// the cycle downloads (`characters`, by EVE character id) that have something to ask, as many
// refreshes open at once as requests in flight, then asks their corporation roles, the roles'
// requests sent ahead together. A character whose token could not be had is left to its step,
// which says why. Returns the characters with nothing to ask: every stored answer their steps
// need is within its Expires, so the steps need no token.
QSet<qint64> Prepare(const QSet<qint64>& characters, EsiTokens& tokens, EsiRoles& roles,
                     EsiClient& client);

// The requests of an ESI character's steps in their order: its balances, then per kind its
// personal and corporation side (each walk's first page). A corporation side its roles do not
// reach is not asked; the corporation's wallets are walked by the first member that reaches
// them (`walks`). Requests whose stored answer is within Expires are left out: the steps ask
// nothing for them. None for a character without a held token.
std::vector<RequestPrefetcher::Request> Requests(const cEVEChar& character, EsiTokens& tokens,
                                                 EsiRoles& roles, EsiClient& client,
                                                 PlannedWalks& walks);

}  // namespace EsiPlan
