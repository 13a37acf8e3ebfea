#pragma once

#include <QSet>

#include "cycle/CharacterRoad.h"

class EsiRoles;
class EsiTokens;
class cEVEChar;
struct CycleOutcome;
struct EsiFeedShared;

// The road of a character logged in through EVE SSO: its access token, its balances and feeds
// from ESI, and the corporation roles a corporation side needs.
class EsiRoad final : public CharacterRoad {
public:
    // What the cycle holds for ESI: the tokens, and this cycle's names, structures and roles.
    struct Session {
        EsiTokens& tokens;
        EsiFeedShared& shared;
        EsiRoles& roles;
        // Characters whose steps ask nothing this cycle: their tokens are not refreshed.
        const QSet<qint64>& quiet;
    };

    EsiRoad(Session session, const cEVEChar& character, CycleOutcome& outcome)
        : m_session(session), m_character(character), m_outcome(outcome) {}

    bool Esi() const override { return true; }
    void Prepare() override;
    bool Begin(const QString& text) override;
    std::optional<Money> Balance(std::int32_t side, bool* succeeded) override;
    SideSkip Skip(StepKind kind, std::int32_t side) override;
    Download Run(StepKind kind, std::int32_t side) override;

private:
    // Whether the corporation roles allow a corporation step (`what` names it in the line that
    // says it is skipped); a skip line when not, or when they could not be asked.
    SideSkip corporationSkip(int feed, const QString& what);

    Session m_session;
    const cEVEChar& m_character;
    CycleOutcome& m_outcome;
};
