#pragma once

#include <QSet>
#include <memory>

#include "accounts/CorporationKeys.h"
#include "cycle/CyclePlan.h"
#include "cycle/XmlRoad.h"

class CharacterRoad;
class EsiClient;
class EsiRoles;
class EsiTokens;
class cEVEChar;
class cEVEChars;
struct CycleOutcome;
struct EsiFeedShared;

// Chooses the road of each character for a cycle: ESI for a character logged in through EVE SSO
// (when the database holds the tables of ESI), the XML API through its account's key for every
// other one. Holds what the roads keep from cycle to cycle (the access tokens and the ESI
// client) and for one cycle (who is logged in, names, structures and roles, the keys said).
class CycleRoads {
public:
    CycleRoads();
    ~CycleRoads();
    CycleRoads(const CycleRoads&) = delete;
    CycleRoads& operator=(const CycleRoads&) = delete;

    // At the start of a cycle: forgets the keys said and the corporations of the keys.
    void BeginCycle();
    // At the start of a cycle that can use its database: the characters logged in through EVE
    // SSO.
    void FindEsiLogins();

    // The one place a character's road is chosen. `balances` reads the XML balances of the
    // cycle; `outcome` takes the road's failed steps.
    std::unique_ptr<CharacterRoad> For(const cEVEChar& character, cEVEChars& balances,
                                       CycleOutcome& outcome);

    // With requests in flight, before the plan: the ESI characters' tokens and roles (see
    // EsiPlan::Prepare).
    void PrepareEsiPlan();
    // What the plan asks of the ESI characters; empty without ESI this cycle.
    OtherRoadPlan EsiPlanner();

    // The characters (EVE character ids) that come from ESI this cycle.
    const QSet<qint64>& EsiCharacters() const { return m_esiLogins; }
    CorporationKeys& Corporations() { return m_corporationKeys; }
    // The ESI client, when the database holds the tables of ESI.
    EsiClient* Esi() const { return m_esiClient.get(); }

private:
    CorporationKeys m_corporationKeys;
    XmlRoad::Keys m_keys{{}, m_corporationKeys};
    std::unique_ptr<EsiTokens> m_esiTokens;
    std::unique_ptr<EsiClient> m_esiClient;
    const void* m_esiDatabase = nullptr;  // the connection the tokens were made for
    QSet<qint64> m_esiLogins;
    // The ESI characters with nothing to ask this cycle (see EsiPlan::Prepare).
    QSet<qint64> m_esiQuiet;
    std::unique_ptr<EsiFeedShared> m_esiShared;
    std::unique_ptr<EsiRoles> m_esiRoles;
};
