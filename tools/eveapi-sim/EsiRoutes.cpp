/*
 * Holds the fixed table of ESI routes the simulator answers and finds the route for a request
 * path. MatchEsiRoute walks the table in order and returns the first entry whose pattern has the
 * same segment count as the path. Its literal segments must match without regard to case, and its
 * "#" segments must be non-negative integers, which it hands back. The method is not part of the
 * match, so the caller can tell a wrong method from an unknown path. EsiRouteList renders the same
 * table for listing, and IsEsiPath tests only the leading segment.
 */
#include "EsiRoutes.h"

#include <QString>

namespace eveapisim {

namespace {

constexpr char kWalletScope[] = "esi-wallet.read_character_wallet.v1";
constexpr char kCorpWalletScope[] = "esi-wallet.read_corporation_wallets.v1";
constexpr char kOrdersScope[] = "esi-markets.read_character_orders.v1";
constexpr char kCorpOrdersScope[] = "esi-markets.read_corporation_orders.v1";
constexpr char kAccountant[] = "Accountant,Junior_Accountant";
constexpr char kTrader[] = "Accountant,Trader";

using K = EsiRouteKind;
using O = EsiOwner;

// Each row gives pattern, method, kind, owner, cache lifetime in seconds, rate-limit group, scope,
// roles and page size. The order routes, the public character route and the name, station,
// structure and price routes have no group, so only the error limit applies to them. Every
// corporation route names roles, any one of which suffices.
constexpr EsiRoute kRoutes[] = {
    {"/characters/#", "GET", K::Character, O::Public, 86400, "", "", "", 0},
    {"/characters/#/wallet", "GET", K::CharacterWallet, O::Character, 120, "char-wallet",
     kWalletScope, "", 0},
    {"/characters/#/wallet/journal", "GET", K::CharacterJournal, O::Character, 3600, "char-wallet",
     kWalletScope, "", 2500},
    {"/characters/#/wallet/transactions", "GET", K::CharacterTransactions, O::Character, 3600,
     "char-wallet", kWalletScope, "", 0},
    {"/characters/#/orders", "GET", K::CharacterOrders, O::Character, 1200, "", kOrdersScope, "",
     0},
    {"/characters/#/orders/history", "GET", K::CharacterOrderHistory, O::Character, 3600, "",
     kOrdersScope, "", 1000},
    {"/characters/#/assets", "GET", K::CharacterAssets, O::Character, 3600, "char-asset",
     "esi-assets.read_assets.v1", "", 1000},
    {"/characters/#/roles", "GET", K::CharacterRoles, O::Character, 3600, "char-detail",
     "esi-characters.read_corporation_roles.v1", "", 0},
    {"/corporations/#/wallets", "GET", K::CorporationWallets, O::Corporation, 300, "corp-wallet",
     kCorpWalletScope, kAccountant, 0},
    {"/corporations/#/wallets/#/journal", "GET", K::CorporationJournal, O::Corporation, 3600,
     "corp-wallet", kCorpWalletScope, kAccountant, 2500},
    {"/corporations/#/wallets/#/transactions", "GET", K::CorporationTransactions, O::Corporation,
     3600, "corp-wallet", kCorpWalletScope, kAccountant, 0},
    {"/corporations/#/orders", "GET", K::CorporationOrders, O::Corporation, 1200, "",
     kCorpOrdersScope, kTrader, 1000},
    {"/corporations/#/orders/history", "GET", K::CorporationOrderHistory, O::Corporation, 3600, "",
     kCorpOrdersScope, kTrader, 1000},
    {"/corporations/#/assets", "GET", K::CorporationAssets, O::Corporation, 3600, "corp-asset",
     "esi-assets.read_corporation_assets.v1", "Director", 1000},
    {"/universe/names", "POST", K::Names, O::Public, 0, "", "", "", 0},
    {"/universe/stations/#", "GET", K::Station, O::Public, kUntilDailyRefresh, "", "", "", 0},
    {"/universe/structures/#", "GET", K::Structure, O::AnyCharacter, 3600, "",
     "esi-universe.read_structures.v1", "", 0},
    {"/status", "GET", K::Status, O::Public, 30, "status", "", "", 0},
    {"/meta/compatibility-dates", "GET", K::CompatibilityDates, O::Public, 300, "meta", "", "", 0},
    {"/markets/prices", "GET", K::MarketPrices, O::Public, 3600, "", "", "", 0},
    {"/markets/#/orders", "GET", K::RegionOrders, O::Public, 300, "market-order", "", "", 1000},
};

bool Matches(QStringView path, const char* pattern, QList<qint64>* numbers) {
    // Both sides begin with "/", so the first segment of each is empty and they line up; a
    // trailing slash adds an empty segment and fails the size test.
    const QList<QStringView> given = path.split(QLatin1Char('/'));
    const QString patternText = QLatin1String(pattern);
    const QList<QStringView> wanted = QStringView(patternText).split(QLatin1Char('/'));
    if (given.size() != wanted.size()) {
        return false;
    }
    // Cleared only after the size test, so numbers is meaningful only when true is returned.
    numbers->clear();
    for (qsizetype i = 0; i < given.size(); ++i) {
        if (wanted.at(i) == u"#") {
            bool ok = false;
            const qint64 value = given.at(i).toLongLong(&ok);
            // Text that is not a whole number fails the parse; a negative value parses but is
            // refused.
            if (!ok || value < 0) {
                return false;
            }
            numbers->append(value);
        } else if (given.at(i).compare(wanted.at(i), Qt::CaseInsensitive) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

const EsiRoute* MatchEsiRoute(QStringView path, QList<qint64>* numbers) {
    for (const EsiRoute& route : kRoutes) {
        if (Matches(path, route.pattern, numbers)) {
            return &route;
        }
    }
    return nullptr;
}

QStringList EsiRouteList() {
    QStringList lines;
    for (const EsiRoute& route : kRoutes) {
        // Example: the journal row gives "GET /characters/{id}/wallet/journal"; each "#" becomes
        // "{id}", so the corporation journal line shows two.
        lines << QLatin1String(route.method) + QLatin1Char(' ') +
                     QString::fromLatin1(route.pattern)
                         .replace(QLatin1Char('#'), QLatin1String("{id}"));
    }
    return lines;
}

bool IsEsiPath(QStringView path) {
    static const char* const kRoots[] = {"/characters/", "/corporations/", "/universe/",
                                         "/markets/", "/meta/"};
    for (const char* root : kRoots) {
        if (path.startsWith(QLatin1String(root), Qt::CaseInsensitive)) {
            return true;
        }
    }
    // /status has no root of its own, so it must match whole: "/status/x" fails this test, while
    // any path under "/meta/" passes.
    return path.compare(u"/status", Qt::CaseInsensitive) == 0;
}

}  // namespace eveapisim
