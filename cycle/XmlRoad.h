#pragma once

#include <QSet>
#include <memory>

#include "cycle/CharacterRoad.h"

class CorporationKeys;
class cEVEAPIKey;
class cEVEChar;
class cEVEChars;

// The road of a character downloaded from the XML API through its account's key: a key that
// failed to authenticate in cycles running is not asked, and an account's corporation key serves
// only its own corporation.
class XmlRoad final : public CharacterRoad {
public:
    // What the cycle keeps for the keys: those whose skip it named already, and the corporation
    // of each account's corporation key, read once a cycle.
    struct Keys {
        QSet<std::int32_t> said;
        CorporationKeys& corporations;
    };

    // `balances` reads the balances of every character of the cycle.
    XmlRoad(Keys& keys, const cEVEChar& character, cEVEChars& balances);
    ~XmlRoad() override;

    bool Esi() const override { return false; }
    bool Begin(const QString& text) override;
    std::optional<Money> Balance(std::int32_t side, bool* succeeded) override;
    SideSkip Skip(StepKind kind, std::int32_t side) override;
    Download Run(StepKind kind, std::int32_t side) override;

private:
    // The line of a side's key that failed to authenticate in KeyFailures::kCyclesToSkip cycles
    // running, said on the status line and in the log once a cycle; empty when the key may be
    // asked (no key, no pair for the side, or a key that answers).
    QString keySkipped(std::int32_t side);
    // The corporation side asked through the account's corporation key: that key serves only its
    // own corporation, so a member of another one skips the side, and a key whose corporation
    // cannot be read fails it. Nothing for an account without the pair.
    SideSkip corporationKeySkip();

    Keys& m_keys;
    const cEVEChar& m_character;
    cEVEChars& m_balances;
    std::unique_ptr<cEVEAPIKey> m_key;
    QString m_personalSkip;
    SideSkip m_corporationSkip;
};
