#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "api/RequestPrefetcher.h"
#include "esifeed/EsiRoles.h"
#include "market/cEVEAssets.h"
#include "market/cEVEMarketOrders.h"
#include "wallet/cEVEWalletJournals.h"
#include "wallet/cEVEWalletTransactions.h"

// The four per-kind downloads of a cycle, in the order of kKinds.
enum class StepKind { WalletTransaction, WalletJournal, MarketOrder, Asset };

// The four per-kind downloads of a cycle, with their texts and what the cycle needs of them.
struct KindTexts {
    const char* source;  // the procedure's source name
    const char* step;    // step box and history text, before " - Personal"
    const char* status;  // status message, before " - Personal ..."
    int updateFlag;      // the kind's download switch
    // The kinds whose corporation side is the corporation's wallets, which every member
    // reaches alike: their name in the line of a member that does not walk them again.
    const char* corporationWallets;
    // From ESI: the corporation roles its corporation side needs, and that side's name.
    EsiRoles::Feed roles;
    const char* corporationSide;
    // The feed status: the table the kind's import writes, and its routes in the ESI cache for
    // each side.
    const char* table;
    const char* personalRoutes;
    const char* corporationRoutes;
    // The requests a download of one side of the kind begins with (every wallet's first page).
    std::vector<RequestPrefetcher::Request> (*firstRequests)(const cEVEAPIKey& key,
                                                             const cEVEChar& character,
                                                             std::int32_t side);
};

// In the order the cycle runs them: transactions first, because a journal entry of a market
// transaction writes its tax into the stored sale.
inline constexpr std::array<KindTexts, 4> kKinds{{
    {"frmMainHelper:MainCharAPIWalletTransaction->", "Wallet transactions", "Wallet transaction", 1,
     "Corporation wallet transactions", EsiRoles::Feed::Wallet, "Corporation wallet transactions",
     "twnav_tWalletTransactions", "/characters/%/wallet/transactions%",
     "/corporations/%/wallets/%/transactions%", &cEVEWalletTransactions::FirstRequests},
    {"frmMainHelper:MainCharAPIWalletJournal->", "Wallet journal", "Wallet journal", 2,
     "Corporation wallet journal", EsiRoles::Feed::Wallet, "Corporation wallet journal",
     "twnav_tWalletJournal", "/characters/%/wallet/journal%", "/corporations/%/wallets/%/journal%",
     &cEVEWalletJournals::FirstRequests},
    {"frmMainHelper:MainCharAPIMarketOrder->", "Market orders", "Market orders", 3, nullptr,
     EsiRoles::Feed::Orders, "Corporation market orders", "twnav_tMarketOrders",
     "/characters/%/orders%", "/corporations/%/orders%", &cEVEMarketOrders::FirstRequests},
    {"frmMainHelper:MainCharAPIAsset->", "Assets", "Assets", 0, nullptr, EsiRoles::Feed::Assets,
     "Corporation assets", "twnav_tAssets", "/characters/%/assets%", "/corporations/%/assets%",
     &cEVEAssets::FirstRequests},
}};

inline const KindTexts& TextsOf(StepKind kind) {
    return kKinds[static_cast<std::size_t>(kind)];
}
