/*
 * Keeps the state behind each character's road. The ESI token store and client live across cycles
 * and are rebuilt only when the database connection changes. The SSO logins, the shared names and
 * roles, and the quiet set are renewed each cycle. BeginCycle and FindEsiLogins run at the start
 * of a cycle, and PrepareEsiPlan then fills the quiet set before For hands out roads. The lambda
 * from EsiPlanner captures this, so the object must outlive the plan that uses it.
 */
#include "cycle/CycleRoads.h"

#include "accounts/cEVEChar.h"
#include "app/config/cApplication.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"
#include "cycle/CycleLines.h"
#include "cycle/EsiPlan.h"
#include "cycle/EsiRoad.h"
#include "esi/EsiClient.h"
#include "esi/EsiSettings.h"
#include "esi/EsiTables.h"
#include "esi/EsiTokens.h"
#include "esifeed/EsiFeedContext.h"
#include "esifeed/EsiRoles.h"

CycleRoads::CycleRoads() = default;
CycleRoads::~CycleRoads() = default;

void CycleRoads::BeginCycle() {
    m_keys.said.clear();
    m_corporationKeys.Clear();
}

void CycleRoads::FindEsiLogins() {
    m_esiLogins.clear();
    m_esiQuiet.clear();
    // These are cleared first so that any early return below leaves no ESI road, because For
    // checks m_esiShared.
    m_esiRoles.reset();
    m_esiShared.reset();
    cDBConnection* db = Application->DBCon();
    if (!db || !EsiTables::Present(*db)) {
        m_esiClient.reset();
        m_esiTokens.reset();
        return;
    }
    // Only the connection pointer is compared: a different connection gets a new token store and a
    // new client.
    if (!m_esiTokens || m_esiDatabase != db) {
        const EsiSettings settings = EsiSettings::FromApplication(*Application);
        // The client is dropped before the token store is replaced, because its providers hold the
        // old store's raw pointer.
        m_esiClient.reset();
        m_esiTokens = std::make_unique<EsiTokens>(*db, settings);
        m_esiClient = std::make_unique<EsiClient>(settings, db);
        m_esiClient->setTokenProvider([tokens = m_esiTokens.get()](qint64 id, QString* error) {
            return tokens->AccessToken(id, error);
        });
        m_esiClient->setHeldTokenProvider(
            [tokens = m_esiTokens.get()](qint64 id) { return tokens->HeldToken(id); });
        m_esiDatabase = db;
    }
    m_esiClient->setLog(AppLog);
    // Names, structures and roles are asked afresh each cycle.
    m_esiShared = std::make_unique<EsiFeedShared>(*m_esiClient);
    m_esiRoles = std::make_unique<EsiRoles>(*m_esiShared);
    QString error;
    const auto logins = m_esiTokens->Characters(&error);
    // When the logins cannot be read, m_esiLogins stays empty, so every character takes the XML
    // road this cycle.
    if (!logins) {
        CycleLines::LogInfo(QStringLiteral("The EVE SSO logins could not be read: ") + error);
        return;
    }
    for (const EsiCharacterEntry& login : *logins) {
        m_esiLogins.insert(login.characterID);
    }
}

std::unique_ptr<CharacterRoad> CycleRoads::For(const cEVEChar& character, cEVEChars& balances,
                                               CycleOutcome& outcome) {
    // A character takes ESI only when the ESI tables are present and it is among the logins read
    // this cycle; every other character gets an XmlRoad on the shared keys.
    if (m_esiShared && m_esiLogins.contains(character.EVEcharID())) {
        return std::make_unique<EsiRoad>(
            EsiRoad::Session{*m_esiTokens, *m_esiShared, *m_esiRoles, m_esiQuiet}, character,
            outcome);
    }
    return std::make_unique<XmlRoad>(m_keys, character, balances);
}

void CycleRoads::PrepareEsiPlan() {
    // Without logins, m_esiQuiet keeps the empty set FindEsiLogins left, so every ESI step asks
    // for its token.
    if (m_esiShared && !m_esiLogins.isEmpty()) {
        m_esiQuiet = EsiPlan::Prepare(m_esiLogins, *m_esiTokens, *m_esiRoles, *m_esiClient);
    }
}

OtherRoadPlan CycleRoads::EsiPlanner() {
    if (!m_esiShared) {
        return {};
    }
    return [this](const cEVEChar& character, PlannedWalks& walks) {
        return EsiPlan::Requests(character, *m_esiTokens, *m_esiRoles, *m_esiClient, walks);
    };
}
