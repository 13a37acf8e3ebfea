#include "cycle/EsiPlan.h"

#include <optional>

#include "accounts/cEVEChar.h"
#include "accounts/cEVEChars.h"
#include "app/config/cApplication.h"
#include "app/modGlobal.h"
#include "cycle/CycleKinds.h"
#include "esi/EsiClient.h"
#include "esi/EsiTokens.h"
#include "esifeed/EsiRoles.h"
#include "esifeed/EsiTransactionFeed.h"

namespace {

// The corporation's wallet divisions, walked one after the other.
constexpr int kDivisions = 7;

// The first requests of one side of a kind, as its feed makes them.
std::vector<EsiRequest> firstRequests(StepKind kind, const cEVEChar& character, int side) {
    const qint64 id = character.EVEcharID();
    const QString owner = side == 1 ? QStringLiteral("/characters/%1").arg(id)
                                    : QStringLiteral("/corporations/%1").arg(character.EVECorpID());
    std::vector<EsiRequest> requests;
    const auto divisions = [&](const char* route, int page) {
        if (side == 1) {
            requests.emplace_back(owner + QStringLiteral("/wallet/") + QLatin1String(route), id,
                                  page);
            return;
        }
        for (int division = 1; division <= kDivisions; ++division) {
            requests.emplace_back(
                owner + QStringLiteral("/wallets/%1/").arg(division) + QLatin1String(route), id,
                page);
        }
    };
    switch (kind) {
        case StepKind::WalletTransaction:
            divisions("transactions", 0);
            break;
        case StepKind::WalletJournal:
            divisions("journal", 1);
            break;
        case StepKind::MarketOrder:
            // A character's open orders come in one answer, a corporation's in pages.
            requests.emplace_back(owner + QStringLiteral("/orders"), id, side == 1 ? 0 : 1);
            requests.emplace_back(owner + QStringLiteral("/orders/history"), id, 1);
            break;
        case StepKind::Asset:
            requests.emplace_back(owner + QStringLiteral("/assets"), id, 1);
            break;
    }
    return requests;
}

bool allows(EsiRoles& roles, const cEVEChar& character, EsiRoles::Feed feed) {
    QString error;
    const std::optional<bool> allowed = roles.Allows(character, feed, &error);
    return allowed && *allowed;
}

// The requests of a character's steps whose stored answers have expired, whether or not its
// token is held.
std::vector<RequestPrefetcher::Request> planned(const cEVEChar& character, EsiRoles& roles,
                                                EsiClient& client, PlannedWalks& walks);

}  // namespace

QSet<qint64> EsiPlan::Prepare(const QSet<qint64>& characters, EsiTokens& tokens, EsiRoles& roles,
                              EsiClient& client) {
    if (!Application || !EVEChars) {
        return {};
    }
    std::vector<const cEVEChar*> listed;
    for (int position = 1; position <= EVEChars->Count(); ++position) {
        const cEVEChar* character = EVEChars->Item(position);
        if (character && !character->IsVirtualChar() &&
            characters.contains(character->EVEcharID()) &&
            Application->FindUpdateChar(character->ID()) >= 0) {
            listed.push_back(character);
        }
    }
    // Only a character with something to ask needs its token: one whose roles are due, or one
    // of whose requests has passed its stored answer's Expires (the corporation's wallets
    // counted once, as the plan counts them). The others' steps are served from the cache.
    QList<qint64> ids;
    QSet<qint64> quiet;
    PlannedWalks walks;
    for (const cEVEChar* character : listed) {
        const qint64 id = character->EVEcharID();
        if (roles.Due(id) || !planned(*character, roles, client, walks).empty()) {
            ids << id;
        } else {
            quiet.insert(id);
        }
    }
    // Their tokens are refreshed together, as many at once as requests in flight.
    const QList<qint64> renewed =
        tokens.AccessTokens(ids, RequestPrefetcher::instance().MaxInFlight());
    const QSet<qint64> ready(renewed.begin(), renewed.end());
    if (RunState.stopRequested()) {
        return quiet;
    }
    std::vector<const cEVEChar*> withToken;
    for (const cEVEChar* character : listed) {
        if (ready.contains(character->EVEcharID())) {
            withToken.push_back(character);
        }
    }
    // Every step of a character asks its roles for the corporation balances first: they are
    // asked here instead, all on their way at once.
    std::vector<RequestPrefetcher::Request> asked;
    for (const cEVEChar* character : withToken) {
        if (const std::optional<EsiRequest> due = roles.Due(character->EVEcharID())) {
            if (std::optional<RequestPrefetcher::Request> ahead = client.Ahead(*due)) {
                asked.push_back(std::move(*ahead));
            }
        }
    }
    RequestPrefetcher::instance().Plan(asked);
    for (const cEVEChar* character : withToken) {
        if (RunState.stopRequested()) {
            return quiet;
        }
        QString error;
        roles.Allows(*character, EsiRoles::Feed::Wallet, &error);
    }
    return quiet;
}

std::vector<RequestPrefetcher::Request> EsiPlan::Requests(const cEVEChar& character,
                                                          EsiTokens& tokens, EsiRoles& roles,
                                                          EsiClient& client, PlannedWalks& walks) {
    if (!tokens.HeldToken(character.EVEcharID())) {
        return {};
    }
    return planned(character, roles, client, walks);
}

namespace {

std::vector<RequestPrefetcher::Request> planned(const cEVEChar& character, EsiRoles& roles,
                                                EsiClient& client, PlannedWalks& walks) {
    std::vector<RequestPrefetcher::Request> plan;
    const qint64 id = character.EVEcharID();
    const int entry = Application ? Application->FindUpdateChar(character.ID()) : -1;
    if (entry < 0) {
        return plan;
    }
    const auto add = [&](const std::vector<EsiRequest>& requests) {
        for (const EsiRequest& request : requests) {
            // A transactions call's answer says the walk's next call: it follows at once.
            const bool transactions = request.route.endsWith(QStringLiteral("/transactions"));
            if (std::optional<RequestPrefetcher::Request> planned =
                    client.Ahead(request, false,
                                 transactions ? EsiClient::FollowUp(&EsiTransactionFeed::NextCall)
                                              : EsiClient::FollowUp())) {
                plan.push_back(std::move(*planned));
            }
        }
    };
    // Roles not asked before the plan (their request failed) are not asked by it either: the
    // steps ask them and meet the failure.
    const bool rolesKnown = !roles.Due(id);
    add({EsiRequest(QStringLiteral("/characters/%1/wallet").arg(id), id)});
    if (rolesKnown && allows(roles, character, EsiRoles::Feed::Wallet)) {
        add({EsiRequest(QStringLiteral("/corporations/%1/wallets").arg(character.EVECorpID()),
                        id)});
    }
    const int flags = Application->GetUpdateChar(entry, 1);
    for (std::size_t k = 0; k < kKinds.size(); ++k) {
        const KindTexts& texts = kKinds[k];
        if (Application->UpdateFlag(texts.updateFlag) == 0) {
            continue;
        }
        const auto kind = static_cast<StepKind>(k);
        if (flags == 1 || flags == 3) {
            add(firstRequests(kind, character, 1));
        }
        if (flags != 2 && flags != 3) {
            continue;
        }
        // A corporation's wallets walked through an earlier member ask nothing more; a member
        // whose roles do not reach the side asks nothing.
        const bool shared = texts.corporationWallets != nullptr && character.EVECorpID() > 0;
        if (shared && walks.contains({character.EVECorpID(), k})) {
            continue;
        }
        if (!rolesKnown || !allows(roles, character, texts.roles)) {
            continue;
        }
        if (shared) {
            walks.emplace(character.EVECorpID(), k);
        }
        add(firstRequests(kind, character, 2));
    }
    return plan;
}

}  // namespace
