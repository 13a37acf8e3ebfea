/*
 * Builds the list of requests sent ahead before a cycle's steps run, in the order the steps will
 * make them. It walks the characters by position and leaves out virtual characters and those
 * without an update entry or an API key. Characters in `skipped` are handed to the `esi` planner
 * instead. A set of cache keys, seeded from the still-valid cache, drops any request that is
 * already cached or already planned. One PlannedWalks set is shared with the ESI planner, so each
 * corporation's wallets are walked once across both roads.
 */
#include "cycle/CyclePlan.h"

#include <exception>
#include <utility>

#include "accounts/CorporationKeys.h"
#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "accounts/cEVEChars.h"
#include "api/KeyFailures.h"
#include "api/cXMLCacheFile.h"
#include "app/config/cApplication.h"
#include "app/modGlobal.h"
#include "cycle/CycleKinds.h"
#include "start/modAppStart.h"

std::vector<RequestPrefetcher::Request> PlanCycleRequests(const QSet<qint64>& skipped,
                                                          CorporationKeys& corporations,
                                                          const OtherRoadPlan& esi) {
    std::vector<RequestPrefetcher::Request> plan;
    // Without the application or the character list there is nothing to plan, and the plan is
    // returned empty.
    if (!Application || !EVEChars) {
        return plan;
    }
    QSet<QString> cached;
    try {
        cached = cXMLCacheFile::ValidKeys();
    } catch (const std::exception&) {
        // Nothing is sent ahead; the steps meet the database's failure and say it.
        return plan;
    }
    // A document asked for again in the same cycle (a corporation's balances, orders and assets
    // through each member) comes from the cache the second time.
    const auto add = [&](const std::vector<RequestPrefetcher::Request>& requests) {
        for (const RequestPrefetcher::Request& request : requests) {
            const QString key = cXMLCacheFile::KeyOf(request.url, request.params);
            if (!cached.contains(key)) {
                cached.insert(key);
                plan.push_back(request);
            }
        }
    };
    // The corporation wallets already planned, by corporation and kind.
    PlannedWalks walks;
    // EVEChars is indexed from 1 through Count().
    for (int position = 1; position <= EVEChars->Count(); ++position) {
        const cEVEChar* character = EVEChars->Item(position);
        if (!character || character->IsVirtualChar()) {
            continue;
        }
        const int entry = Application->FindUpdateChar(character->ID());
        if (skipped.contains(character->EVEcharID())) {
            // ESI characters are not passed through the cache-key filter here; EsiPlan leaves out
            // its own unexpired answers. Like XML characters, they still need an update entry.
            if (esi && entry >= 0) {
                const std::vector<RequestPrefetcher::Request> requests = esi(*character, walks);
                plan.insert(plan.end(), requests.begin(), requests.end());
            }
            continue;
        }
        if (entry < 0) {
            continue;
        }
        const std::unique_ptr<cEVEAPIKey> key = modApp::GetCharAPIKey(*character);
        if (!key) {
            continue;
        }
        // A key that failed to authenticate in cycles running is not asked.
        const KeyFailures& failures = KeyFailures::instance();
        // Skipped() is checked per key pair, so a failed personal key does not stop the
        // corporation side, and the reverse holds too.
        const bool personal = !failures.Skipped(key->KeyIDChar(), key->VCodeChar());
        // A corporation key answers with its own corporation's documents only.
        const bool corporation = key->KeyIDCorp() >= 0 &&
                                 !failures.Skipped(key->KeyIDCorp(), key->VCodeCorp()) &&
                                 corporations.Serves(*key, *character);
        if (personal) {
            add(cEVEChars::BalanceRequests(*key, *character, 1));
        }
        if (corporation) {
            add(cEVEChars::BalanceRequests(*key, *character, 2));
        }
        // The flags decide the sides: 1 is personal only, 2 is corporation only, 3 is both. For
        // example, flags 2 with a usable corporation key adds only the side-2 requests.
        const int flags = Application->GetUpdateChar(entry, 1);
        for (std::size_t k = 0; k < kKinds.size(); ++k) {
            const KindTexts& kind = kKinds[k];
            if (Application->UpdateFlag(kind.updateFlag) == 0) {
                continue;
            }
            if (personal && (flags == 1 || flags == 3)) {
                add(kind.firstRequests(*key, *character, 1));
            }
            if (!corporation || (flags != 2 && flags != 3)) {
                continue;
            }
            // Only kinds that have corporation wallets, for a known corporation, are walked once
            // per corporation. Other kinds are planned for each member, and `add` still drops
            // repeats by cache key.
            const bool shared = kind.corporationWallets != nullptr && character->EVECorpID() > 0;
            // emplace gives .second false when an earlier member already planned this corporation
            // and kind. For example, a second member of corporation 98 with kind 0 adds nothing
            // here.
            if (shared && !walks.emplace(character->EVECorpID(), k).second) {
                continue;
            }
            add(kind.firstRequests(*key, *character, 2));
        }
    }
    return plan;
}
