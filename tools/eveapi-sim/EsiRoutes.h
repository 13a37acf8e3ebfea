#pragma once

#include <QList>
#include <QStringList>
#include <QStringView>

// The ESI routes the simulator answers, with what ESI publishes about each: method, cache
// lifetime, rate-limit group, scope, corporation roles and page size.
namespace eveapisim {

enum class EsiRouteKind {
    Character,
    CharacterWallet,
    CharacterJournal,
    CharacterTransactions,
    CharacterOrders,
    CharacterOrderHistory,
    CharacterAssets,
    CharacterRoles,
    CorporationWallets,
    CorporationJournal,
    CorporationTransactions,
    CorporationOrders,
    CorporationOrderHistory,
    CorporationAssets,
    Names,
    Station,
    Structure,
    Status,
    MarketPrices,
    RegionOrders,
    CompatibilityDates,
};

// Whose data a route serves, and so what the token must show.
enum class EsiOwner { Public, Character, Corporation, AnyCharacter };

// A lifetime of this value: the answer lives until the next 11:05 UTC.
constexpr int kUntilDailyRefresh = -1;

struct EsiRoute {
    const char* pattern;  // "#" stands for one number
    const char* method;
    EsiRouteKind kind;
    EsiOwner owner;
    int lifetime;       // seconds; 0: no cache headers
    const char* group;  // "" when only the error limit applies
    const char* scope;  // "" for public routes
    const char* roles;  // corporation roles of which one is needed, comma-separated
    int pageSize;       // 0: the route has no pages
};

// The route whose pattern the path matches (any method), with its numbers in order; null when
// none does.
const EsiRoute* MatchEsiRoute(QStringView path, QList<qint64>* numbers);
// "GET /characters/{id}/wallet/journal", one line per route.
QStringList EsiRouteList();
// The first segments ESI paths begin with.
bool IsEsiPath(QStringView path);

}  // namespace eveapisim
