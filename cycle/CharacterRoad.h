#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "app/Money.h"
#include "cycle/CycleKinds.h"

// How one character's documents come this cycle: from the XML API through its account's key, or
// from ESI for a character logged in through EVE SSO. CycleRoads chooses the road; the cycle
// runs the same steps on either.
class CharacterRoad {
public:
    // Why the documents of a side are not asked this cycle, said once: `line` is empty when they
    // are asked. A skip that `fails` fails the side's steps (a key that fails, a corporation key
    // whose corporation cannot be read, corporation roles that could not be read); else they are
    // done without a request (a corporation key that serves another corporation, a member
    // without the roles).
    struct SideSkip {
        QString line;
        bool fails = true;
    };

    // What one download of one kind did.
    struct Download {
        bool succeeded = false;
        // The account has no key pair for the side: no request and no failure, but no walk of
        // shared wallets either.
        bool nothingAsked = false;
        // The step's own failure: a failure it caught, an ESI feed's error. It fails the step's
        // feed status even when the step was done.
        QString error;
        // Why a document the step asked for did not arrive, as its downloader recorded it.
        QString reason;
        // What a successful step stored otherwise than it was sent, for its feed status row.
        QString warning;
    };

    virtual ~CharacterRoad() = default;

    // Whether the documents come from ESI.
    virtual bool Esi() const = 0;
    // Before anything of the character runs, listed or not.
    virtual void Prepare() {}
    // After the character is found in the download list: false when its steps are skipped
    // (the road said why and recorded the failed step).
    virtual bool Begin(const QString& text) = 0;
    // The balance of a side (1 personal, 2 corporation: the sum of the seven divisions); nothing
    // when it could not be read or is not asked. `succeeded` is false when that is a failure.
    virtual std::optional<Money> Balance(std::int32_t side, bool* succeeded) = 0;
    // Before a per-kind step of a side that is not served by an earlier walk.
    virtual SideSkip Skip(StepKind kind, std::int32_t side) = 0;
    virtual Download Run(StepKind kind, std::int32_t side) = 0;
};
