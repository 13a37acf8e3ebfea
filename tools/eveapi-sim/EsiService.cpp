/*
 * Answers simulated ESI requests against a World and keeps the per-path state that later answers
 * depend on. answer checks each request in a fixed order: error limit, route, method, injected
 * faults, token, then rate limit. It then picks the snapshot generation and hands off to names,
 * respond or respondPaged, which build the body; for cached routes, setCacheHeaders adds
 * validators and may turn the answer into a 304. finish, given the returned Exchange and the
 * finished answer, charges its final status to the rate and error limits. Snapshots are Worlds
 * rebuilt with extra rows on top and cached per generation; overrides held in members (balances,
 * names, roles, journal and transaction members, locked places) are laid over the generated rows.
 */
#include "EsiService.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "EsiCatalogue.h"
#include "EsiDocuments.h"
#include "EsiHttp.h"
#include "FormParams.h"
#include "RegionBook.h"

namespace eveapisim {

namespace {

// The bucket caller for public requests and for any request whose token names no character, so all
// of these share one bucket per group.
constexpr char kLocalCaller[] = "127.0.0.1";
constexpr qint64 kDailyRefresh = 11 * 3600 + 5 * 60;  // 11:05 UTC
constexpr int kMaxNames = 1000;

// A strong tag in HTTP quotes: the hex MD5 of the body, so equal bodies always get equal tags.
QByteArray ETagOf(const QByteArray& body) {
    return '"' + QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex() + '"';
}

// If-None-Match may list several tags, weak ones with "W/".
bool TagMatches(const QByteArray& ifNoneMatch, const QByteArray& tag) {
    for (QByteArray candidate : ifNoneMatch.split(',')) {
        candidate = candidate.trimmed();
        // Weak tags compare equal to the strong one, so W/"x" matches "x".
        if (candidate.startsWith("W/")) {
            candidate = candidate.mid(2);
        }
        // A bare "*" matches any tag.
        if (candidate == tag || candidate == "*") {
            return true;
        }
    }
    return false;
}

// Only 502, 503 and 504 have texts of their own; any other status, 500 among them, gets the
// default text.
QString ServerErrorText(int status) {
    switch (status) {
        case 502:
            return QStringLiteral("The game server did not answer in time");
        case 503:
            return QLatin1String(EsiService::kDowntimeText);
        case 504:
            return QStringLiteral("Timeout contacting tranquility");
        default:
            return QStringLiteral("Internal server error: no reply within 10 seconds");
    }
}

}  // namespace

// Per-request state handed to the answer methods; its references point into answer's arguments and
// live only for that call. bearer is filled by authorize, and generation selects the snapshot.
struct EsiService::Context {
    const World& world;
    const HttpRequest& request;
    const EsiRoute& route;
    QList<qint64> numbers;
    FormParams query;
    qint64 now;
    const SsoService& sso;
    HttpResponse* out;
    SsoBearer bearer;
    QString pathKey;
    int generation = 0;
};

QStringList EsiService::rolesOf(const World& world, int characterID) const {
    const auto it = m_roles.constFind(characterID);
    // A role list set on the service wins over the world's own roles for that character.
    return it != m_roles.constEnd() ? *it : WorldRoles(world, characterID);
}

void EsiService::resetSnapshots() {
    m_generations.clear();
    m_newerWorlds.clear();
}

const World& EsiService::snapshotWorld(const World& world, int generation) {
    // Generation 0 is the world itself. Higher generations are built once and cached by number
    // alone, so every path asking for the same generation shares one World until resetSnapshots.
    if (generation <= 0) {
        return world;
    }
    std::shared_ptr<World>& newer = m_newerWorlds[generation];
    if (!newer) {
        // the same world, dated from the same anchor, with new rows on top of every list: the
        // rows below keep their dates, ids and amounts
        WorldConfig config = world.config();
        config.anchor = QDateTime::fromSecsSinceEpoch(world.anchor(), Qt::UTC);
        // Each generation adds kRowsPerNewerSnapshot more rows: generation 2 has twice the extra
        // rows of generation 1.
        config.newerRows += kRowsPerNewerSnapshot * generation;
        newer = std::make_shared<World>(config);
    }
    return *newer;
}

EsiService::Exchange EsiService::answer(const World& world, const HttpRequest& request,
                                        QStringView path, qint64 now, const SsoService& sso,
                                        const Fault* fault, HttpResponse* out) {
    Exchange exchange;
    exchange.caller = QLatin1String(kLocalCaller);
    QList<qint64> numbers;
    const EsiRoute* route = MatchEsiRoute(path, &numbers);
    // The error limit is checked before the route, so once it is spent even unknown paths answer
    // 420.
    if (m_limits.errorLimited(now) ||
        (fault != nullptr && fault->kind == Fault::Kind::EsiErrorLimited)) {
        SetJsonError(out, 420, QLatin1String(kErrorLimitText));
        return exchange;
    }
    if (route == nullptr) {
        SetJsonError(out, 404, QStringLiteral("Not found"));
        return exchange;
    }
    // MatchEsiRoute ignores the method, so a known path with the wrong method gets 405 rather than
    // 404; the method comparison is exact.
    if (request.method != route->method) {
        SetJsonError(out, 405, QStringLiteral("Method not allowed"));
        return exchange;
    }
    if (fault != nullptr && fault->kind == Fault::Kind::Downtime) {
        SetJsonError(out, 503, QLatin1String(kDowntimeText));
        return exchange;
    }
    if (fault != nullptr && fault->kind == Fault::Kind::HttpStatus && fault->httpStatus >= 500) {
        // the body ESI gives with these statuses; the status itself is set by the fault
        SetJsonError(out, fault->httpStatus, ServerErrorText(fault->httpStatus));
        return exchange;
    }
    if (fault != nullptr && fault->kind == Fault::Kind::RateLimited) {
        // a limiter in front of the route: no group headers
        SetJsonError(out, 429, QStringLiteral("Too many requests"));
        out->headers.append({"Retry-After", QByteArray::number(fault->retryAfterSeconds)});
        return exchange;
    }

    // The path key is lowercased to follow the case-insensitive route match. The query is not part
    // of it, so all pages of one path share a generation counter.
    Context context{world, request, *route, numbers, ParseForm(request.query),
                    now,   sso,     out,    {},      path.toString().toLower()};
    const bool authorized = authorize(context);
    // the bucket is the token's (application and character) when it reads, else the address's;
    // a refusal of the token spends from it like any other 4xx
    if (context.bearer.characterID != 0) {
        // Example: client "app" with character 90 gives the caller "app:90".
        exchange.caller = context.bearer.clientId + QLatin1Char(':') +
                          QString::number(context.bearer.characterID);
    }
    exchange.group = QLatin1String(route->group);
    // A refused token returns with the group already set, so finish can still charge the 4xx to
    // that group's bucket.
    if (!authorized) {
        return exchange;
    }
    // Only routes with a group are rate-limited; the wait is the number of seconds until enough
    // tokens come back.
    if (!exchange.group.isEmpty()) {
        const int wait = m_limits.rateLimitedFor(exchange.group, exchange.caller, now);
        if (wait > 0) {
            SetJsonError(out, 429, QStringLiteral("Too many requests"));
            out->headers.append({"Retry-After", QByteArray::number(wait)});
            return exchange;
        }
    }

    // Transactions have no page size but page by from_id, so they take part in the page-change
    // fault too.
    const bool transactions = route->kind == EsiRouteKind::CharacterTransactions ||
                              route->kind == EsiRouteKind::CorporationTransactions;
    if ((route->pageSize > 0 || transactions) && fault != nullptr &&
        fault->kind == Fault::Kind::PageChange) {
        // page 1 (a walk by from_id: its first call) still comes from the old snapshot; every
        // later request from the newer one
        const bool firstPage = transactions ? !HasFormValue(context.query, u"from_id")
                                            : FormValue(context.query, u"page").toInt() <= 1;
        // The counter grows on every faulted request. Trace from 0: page 1 reads generation 0 and
        // leaves 1; page 2 reads 1 + 1 = 2 and leaves 2; page 3 reads 3. Each later page thus sees
        // rows added since the call before.
        int& generation = m_generations[context.pathKey];
        context.generation = firstPage ? generation : generation + 1;
        ++generation;
    } else {
        // Without the fault the path reads its last counter, so once a fault has advanced it,
        // plain requests keep reading the newer snapshot until resetSnapshots.
        context.generation = m_generations.value(context.pathKey);
    }
    if (route->kind == EsiRouteKind::Names) {
        names(context);
    } else {
        respond(context);
    }
    return exchange;
}

void EsiService::finish(const Exchange& exchange, qint64 now, HttpResponse* out) {
    // Nothing is charged unless the exchange is marked counted.
    if (!exchange.counted) {
        return;
    }
    // a route of a rate-limit group carries its headers, the others the error limit's
    if (!exchange.group.isEmpty()) {
        m_limits.spendTokens(exchange.group, exchange.caller, out->status, now, out);
        if (out->status >= 400) {
            // A grouped route still charges its errors to the error budget, but the error-limit
            // headers go to a discarded response, so the answer carries only the four rate-limit
            // headers.
            HttpResponse ignored;
            m_limits.countError(out->status, now, &ignored);
        }
    } else {
        // countError counts only statuses of 400 and above, yet sets its two headers on every
        // answer it sees.
        m_limits.countError(out->status, now, out);
    }
}

bool EsiService::authorize(Context& context) {
    const EsiRoute& route = context.route;
    HttpResponse* out = context.out;
    // Public routes need no token, so their bearer stays empty and the caller stays the local
    // address.
    if (route.owner == EsiOwner::Public) {
        return true;
    }
    QString error;
    // checkBearer returns 0 when the token holds; any other value is the status to answer with,
    // with its text in error.
    const int status = context.sso.checkBearer(context.request.header("Authorization"), context.now,
                                               &context.bearer, &error);
    if (status != 0) {
        SetJsonError(out, status, error);
        return false;
    }
    const int characterID = context.bearer.characterID;
    // The first number in the path, or 0 when the path has none; only Character routes compare it
    // with the token's character.
    const qint64 ownerID = context.numbers.value(0);
    if (route.owner == EsiOwner::Character && ownerID != characterID) {
        SetJsonError(out, 403, QStringLiteral("Token is not valid for this character"));
        return false;
    }
    // The scope must appear exactly. AnyCharacter routes stop after this check, so they need only
    // a valid token holding the scope.
    if (!context.bearer.scopes.contains(QLatin1String(route.scope))) {
        SetJsonError(out, 403, QStringLiteral("token not valid for scope"));
        return false;
    }
    if (route.owner == EsiOwner::Corporation) {
        const SimCorporation* corporation =
            ownerID <= 0x7fffffff ? context.world.corporation(static_cast<int>(ownerID)) : nullptr;
        if (corporation == nullptr || !corporation->members.contains(characterID)) {
            SetJsonError(out, 403, QStringLiteral("Character is not in the corporation"));
            return false;
        }
        const QStringList held = rolesOf(context.world, characterID);
        // Any one of the listed roles suffices; Director alone suffices only when
        // m_directorHoldsEveryRole is set. Example: for "Accountant,Trader", a member holding
        // Trader passes.
        bool allowed = m_directorHoldsEveryRole && held.contains(QLatin1String("Director"));
        for (const QString& role : QString::fromLatin1(route.roles).split(QLatin1Char(','))) {
            allowed = allowed || held.contains(role);
        }
        if (!allowed) {
            SetJsonError(out, 403, QStringLiteral("Character does not have required role(s)"));
            return false;
        }
    }
    return true;
}

void EsiService::respond(Context& context) {
    const World& world = context.world;
    HttpResponse* out = context.out;
    const qint64 id = context.numbers.value(0);
    // Ids above the int range become 0 rather than wrapping.
    const int ownerID = id <= 0x7fffffff ? static_cast<int>(id) : 0;
    QJsonValue body;
    switch (context.route.kind) {
        case EsiRouteKind::Character: {
            const SimCharacter* character = world.character(ownerID);
            if (character == nullptr) {
                SetJsonError(out, 404, QStringLiteral("Character not found"));
                return;
            }
            body = EsiCharacterJson(world, *character);
            break;
        }
        case EsiRouteKind::CharacterWallet:
            // A balance set on the service replaces the world's. The world keeps amounts in
            // hundredths, so 12345 becomes 123.45.
            body = m_balances.value(
                ownerID,
                static_cast<double>(world.walletBalance(WalletRef{ownerID, false, 1000})) / 100.0);
            break;
        case EsiRouteKind::CorporationWallets: {
            QJsonArray divisions = EsiCorporationWalletsJson(world, ownerID);
            const auto given = m_balances.constFind(ownerID);
            // A corporation override writes the same balance into every division.
            for (qsizetype i = 0; given != m_balances.constEnd() && i < divisions.size(); ++i) {
                QJsonObject division = divisions[i].toObject();
                division.insert(QStringLiteral("balance"), *given);
                divisions[i] = division;
            }
            body = divisions;
            break;
        }
        case EsiRouteKind::CharacterTransactions:
        case EsiRouteKind::CorporationTransactions: {
            const bool corporation = context.route.kind == EsiRouteKind::CorporationTransactions;
            const qint64 division = context.numbers.value(1);
            // Divisions 1 to 7 map to wallet keys 1000 to 1006 through 999 + division; the
            // character wallet is always 1000.
            if (corporation && (division < 1 || division > 7)) {
                SetJsonError(out, 400, QStringLiteral("division must be 1 to 7"));
                return;
            }
            qint64 fromID = 0;
            const QString from = FormValue(context.query, u"from_id");
            if (!from.isEmpty()) {
                bool ok = false;
                fromID = from.toLongLong(&ok);
                if (!ok || fromID < 0) {
                    SetJsonError(out, 400, QStringLiteral("from_id must be a 64-bit integer"));
                    return;
                }
                // the world pages "below fromID"; the included reading starts one higher
                fromID += m_fromIdExclusive ? 0 : 1;
            }
            // Rows come from this generation's snapshot, but the locked places are matched against
            // the base world.
            const World& snapshot = snapshotWorld(world, context.generation);
            const WalletRef wallet{ownerID, corporation,
                                   corporation ? static_cast<int>(999 + division) : 1000};
            QJsonArray rows = placeTransactions(
                EsiTransactionsJson(snapshot.transactionPage(wallet, fromID, 2500), corporation));
            m_locked.placeTransactions(world, ownerID, corporation, &rows);
            body = rows;
            break;
        }
        case EsiRouteKind::CharacterOrders: {
            QJsonArray rows = EsiOrdersJson(world.orders(ownerID, false), false, false);
            m_locked.placeOrders(world, ownerID, false, &rows);
            body = rows;
            break;
        }
        case EsiRouteKind::CharacterRoles:
            body = EsiRolesJson(rolesOf(world, ownerID));
            break;
        case EsiRouteKind::Station: {
            QJsonObject station;
            // The station id is used whole, not clamped like ownerID.
            if (!EsiStationJson(id, &station)) {
                SetJsonError(out, 404, QStringLiteral("Station not found"));
                return;
            }
            body = station;
            break;
        }
        case EsiRouteKind::Structure: {
            // A locked id is refused before the lookup, so even an unknown structure answers 403
            // when locked.
            if (m_locked.contains(id)) {
                SetJsonError(out, 403, QStringLiteral("Forbidden"));
                return;
            }
            const SimStructure* structure = FindStructure(id);
            if (structure == nullptr) {
                SetJsonError(out, 404, QStringLiteral("Structure not found"));
                return;
            }
            // Docking access is judged for the token's character; a known structure it cannot dock
            // at answers 403, not 404.
            if (!CanDock(world, *structure, context.bearer.characterID)) {
                SetJsonError(out, 403, QStringLiteral("Forbidden"));
                return;
            }
            body = QJsonObject{{QStringLiteral("name"), QString::fromUtf8(structure->name)},
                               {QStringLiteral("owner_id"), structure->ownerID},
                               {QStringLiteral("solar_system_id"), structure->solarSystemID},
                               {QStringLiteral("type_id"), structure->typeID}};
            break;
        }
        case EsiRouteKind::Status:
            body = EsiStatusJson(world, context.now);
            break;
        case EsiRouteKind::CompatibilityDates:
            body =
                QJsonObject{{QStringLiteral("compatibility_dates"),
                             QJsonArray{QStringLiteral("2026-08-18"), QStringLiteral("2025-12-16"),
                                        QStringLiteral("2020-01-01")}}};
            break;
        case EsiRouteKind::MarketPrices:
            body = EsiMarketPricesJson(world.config().seed);
            break;
        // The paged kinds build the answer and set cache headers themselves, so this branch
        // returns without the 200 below.
        default:
            respondPaged(context);
            return;
    }
    SetJson(out, 200, body);
    setCacheHeaders(context);
}

void EsiService::respondPaged(Context& context) {
    HttpResponse* out = context.out;
    const EsiRoute& route = context.route;
    // Without a page parameter the first page is meant. 0, negatives or non-numeric text answer
    // 400 before any rows are built.
    int page = 1;
    const QString pageText = FormValue(context.query, u"page");
    if (!pageText.isEmpty()) {
        bool ok = false;
        page = pageText.toInt(&ok);
        if (!ok || page < 1) {
            SetJsonError(out, 400, QStringLiteral("page must be a whole number from 1"));
            return;
        }
    }
    const World& world = snapshotWorld(context.world, context.generation);
    const qint64 id = context.numbers.value(0);
    const int ownerID = id <= 0x7fffffff ? static_cast<int>(id) : 0;
    const int size = route.pageSize;
    qint64 total = 0;
    QJsonArray rows;
    QByteArray text;  // the page already written as JSON
    switch (route.kind) {
        case EsiRouteKind::CharacterJournal:
        case EsiRouteKind::CorporationJournal: {
            const bool corporation = route.kind == EsiRouteKind::CorporationJournal;
            const qint64 division = context.numbers.value(1);
            if (corporation && (division < 1 || division > 7)) {
                SetJsonError(out, 400, QStringLiteral("division must be 1 to 7"));
                return;
            }
            const WalletRef wallet{ownerID, corporation,
                                   corporation ? static_cast<int>(999 + division) : 1000};
            total = world.journalRowCount(wallet);
            // only the asked page is built: a wallet of millions of rows costs one page
            if (static_cast<qint64>(page - 1) * size < total) {
                const QList<JournalRow> entries =
                    world.journalPageFromTop(wallet, (page - 1) * size, size);
                // Ready-written text is used only when there is nothing to patch; overrides or
                // oldest-first order need the rows as JSON.
                if (m_journalMembers.isEmpty() && !m_journalOldestFirst) {
                    text = EsiJournalText(entries);
                } else {
                    rows = EsiJournalJson(entries);
                    patchJournal(&rows);
                }
            }
            break;
        }
        case EsiRouteKind::RegionOrders: {
            // order_type is required: an absent value reads as empty, matches none of the three
            // and answers 400.
            const QString side = FormValue(context.query, u"order_type");
            RegionOrderFilter filter;
            filter.typeID = FormValue(context.query, u"type_id").toInt();
            if (side == QLatin1String("buy")) {
                filter.side = RegionOrderFilter::Side::Buy;
            } else if (side == QLatin1String("sell")) {
                filter.side = RegionOrderFilter::Side::Sell;
            } else if (side != QLatin1String("all")) {
                SetJsonError(out, 400, QStringLiteral("order_type must be buy, sell or all"));
                return;
            }
            // region ids lie from 10000000 to 13999999; those without orders list none
            if (id < 10000000 || id > 13999999) {
                SetJsonError(out, 404, QStringLiteral("Region not found"));
                return;
            }
            // the orders are dated from the snapshot, so that its pages keep their ETags; a
            // newer snapshot has new orders on top, which push the others down the pages
            const qint64 snapshot = context.now / route.lifetime * route.lifetime;
            const RegionBook book(world.config().seed, ownerID, m_regionDepth, snapshot,
                                  kRowsPerNewerSnapshot * context.generation);
            total = book.count(filter);
            text =
                EsiRegionOrdersText(book.slice(filter, static_cast<qint64>(page - 1) * size, size));
            break;
        }
        case EsiRouteKind::CharacterAssets:
        case EsiRouteKind::CorporationAssets: {
            // only the asked page is written as JSON
            const bool corporation = route.kind == EsiRouteKind::CorporationAssets;
            // Only the asked slice is built, and the full count comes back through total.
            rows = EsiAssetsJson(world.assets(ownerID, corporation),
                                 static_cast<qint64>(page - 1) * size, size, &total);
            m_locked.placeAssets(world, ownerID, corporation, &rows);
            break;
        }
        default: {
            // Only character order history reads the character's orders; both corporation order
            // routes read the corporation's. The third argument is false only for
            // CorporationOrders.
            const bool corporation = route.kind != EsiRouteKind::CharacterOrderHistory;
            const QJsonArray all = EsiOrdersJson(world.orders(ownerID, corporation), corporation,
                                                 route.kind != EsiRouteKind::CorporationOrders);
            total = all.size();
            // Example: page 2 with size 1000 copies indices 1000 to 1999, fewer at the end of the
            // list; a page past the end copies none.
            for (qsizetype i = static_cast<qsizetype>(page - 1) * size;
                 i < std::min<qsizetype>(all.size(), static_cast<qsizetype>(page) * size); ++i) {
                rows.append(all.at(i));
            }
            m_locked.placeOrders(world, ownerID, corporation, &rows);
            break;
        }
    }
    // Rounded up and at least 1: 2501 rows at 2500 a page give 2, and no rows give 1, so page 1 of
    // an empty list answers 200.
    const qint64 pages = std::max<qint64>(1, (total + size - 1) / size);
    out->headers.append({"X-Pages", QByteArray::number(pages)});
    // With m_emptyBeyondEnd set, pages past the end answer 200 with an empty list instead of 404.
    if (page > pages && !m_emptyBeyondEnd) {
        SetJsonError(out, 404, QStringLiteral("Requested page does not exist!"));
        return;
    }
    // Text already written as JSON is sent as is, without building a QJsonArray.
    if (text.isEmpty()) {
        SetJson(out, 200, rows);
    } else {
        out->status = 200;
        out->contentType = "application/json; charset=utf-8";
        out->body = text;
    }
    setCacheHeaders(context);
}

void EsiService::names(Context& context) {
    HttpResponse* out = context.out;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(context.request.body, &error);
    const QJsonArray ids = document.array();
    // A body that fails to parse or is not an array is refused here, as are 0 or more than 1000
    // ids.
    if (error.error != QJsonParseError::NoError || !document.isArray() || ids.isEmpty() ||
        ids.size() > kMaxNames) {
        SetJsonError(out, 400, QStringLiteral("The body must be a JSON array of 1 to 1000 ids"));
        return;
    }
    QSet<qint64> seen;
    QList<EsiName> resolved;
    bool unknown = false;
    for (const QJsonValue& value : ids) {
        const qint64 id = value.toInteger(-1);
        // toInteger gives -1 for a non-integral or non-number value, so 1.5, "7" and 0 all answer
        // 400.
        if (!value.isDouble() || id <= 0 || static_cast<double>(id) != value.toDouble()) {
            SetJsonError(out, 400, QStringLiteral("Every id must be a positive integer"));
            return;
        }
        if (seen.contains(id)) {
            SetJsonError(out, 400, QStringLiteral("The ids must be unique"));
            return;
        }
        seen.insert(id);
        EsiName name;
        const auto given = m_names.constFind(id);
        // An id the world cannot resolve gets category character. It counts as unknown only when
        // the service holds no name for it either.
        if (!ResolveEsiName(context.world, id, &name)) {
            unknown = unknown || given == m_names.constEnd();
            name.id = id;
            name.category = QStringLiteral("character");
        }
        // An override name replaces even a resolved one.
        if (given != m_names.constEnd()) {
            name.name = *given;
        }
        resolved.append(name);
    }
    if (unknown) {
        // one id that cannot be resolved fails the whole batch
        SetJsonError(out, 404, QStringLiteral("Ensure all IDs are valid before resolving"));
        return;
    }
    QJsonArray list;
    for (const EsiName& name : resolved) {
        list.append(QJsonObject{{QStringLiteral("id"), name.id},
                                {QStringLiteral("name"), name.name},
                                {QStringLiteral("category"), name.category}});
    }
    SetJson(out, 200, list);
}

void EsiService::setCacheHeaders(Context& context) {
    HttpResponse* out = context.out;
    const int lifetime = context.route.lifetime;
    qint64 lastModified = 0;
    qint64 expires = 0;
    // For a daily lifetime, Last-Modified is the last 11:05 UTC at or before now. Example: now
    // 36000 gives since -3900, which floors to day -1, so Last-Modified is -46500 and Expires is
    // 39900. The floor division keeps negative times on the right day.
    if (lifetime == kUntilDailyRefresh) {
        const qint64 day = 86400;
        const qint64 since = context.now - kDailyRefresh;
        lastModified = (since >= 0 ? since / day : (since - day + 1) / day) * day + kDailyRefresh;
        expires = lastModified + day;
    } else if (lifetime > 0) {
        // Example: lifetime 300 and now 1000 give Last-Modified 900 and Expires 1200.
        lastModified = context.now / lifetime * lifetime;
        expires = lastModified + lifetime;
    } else {
        // Lifetime 0 routes carry no cache headers and never answer 304.
        return;
    }
    // a newer snapshot was taken a minute later than the one before it
    lastModified += 60LL * context.generation;
    expires += 60LL * context.generation;
    // The tag is taken from the full body before any 304 clears it, so a stored tag matches the
    // next unchanged answer.
    const QByteArray tag = ETagOf(out->body);
    const QByteArray ifNoneMatch = context.request.header("If-None-Match");
    // If-Modified-Since counts only without If-None-Match, as HTTP has it
    const QByteArray ifModifiedSince = context.request.header("If-Modified-Since");
    // An absent or unreadable date reads as 0, which never counts as unchanged.
    const qint64 since = ReadHttpDate(ifModifiedSince);
    // Example: Last-Modified 900 with If-Modified-Since 900 is unchanged; with 899 it is not.
    const bool unchanged =
        ifNoneMatch.isEmpty() ? since > 0 && lastModified <= since : TagMatches(ifNoneMatch, tag);
    out->headers.append({"Cache-Control", context.route.owner == EsiOwner::Public
                                              ? QByteArray("public")
                                              : QByteArray("private")});
    out->headers.append({"ETag", tag});
    // A 304 leaves out Expires and Last-Modified unless m_notModifiedRenewsExpires is set;
    // Cache-Control and ETag go on every answer that reaches here.
    if (!unchanged || m_notModifiedRenewsExpires) {
        out->headers.append({"Expires", HttpDateText(expires)});
        out->headers.append({"Last-Modified", HttpDateText(lastModified)});
    }
    if (unchanged) {
        // The answer becomes a 304 with no body or type, which finish then charges as a 3xx: one
        // token, no error.
        out->status = 304;
        out->body.clear();
        out->contentType.clear();
    }
}

QJsonArray EsiService::placeTransactions(QJsonArray rows) const {
    // Without overrides the rows pass through untouched.
    if (m_transactionLocations.isEmpty() && m_transactionMembers.isEmpty()) {
        return rows;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QJsonObject row = rows.at(i).toObject();
        const qint64 id = row.value(QStringLiteral("transaction_id")).toInteger();
        // Overrides are keyed by transaction_id. A location override replaces location_id, and
        // each extra member is inserted, replacing any member of the same name.
        const auto moved = m_transactionLocations.constFind(id);
        if (moved != m_transactionLocations.constEnd()) {
            row.insert(QStringLiteral("location_id"), *moved);
        }
        const auto members = m_transactionMembers.constFind(id);
        if (members != m_transactionMembers.constEnd()) {
            for (auto member = members->begin(); member != members->end(); ++member) {
                row.insert(member.key(), member.value());
            }
        }
        rows.replace(i, row);
    }
    return rows;
}

void EsiService::setJournalMembers(int refTypeID, const QJsonObject& members) {
    // Keyed by the ref_type text of the id, which patchJournal matches against each row's
    // ref_type.
    m_journalMembers.insert(EsiRefType(refTypeID), members);
}

void EsiService::patchJournal(QJsonArray* rows) const {
    // The reversal comes first, so members are merged by each row's type whatever its place.
    if (m_journalOldestFirst) {
        QJsonArray reversed;
        for (qsizetype i = rows->size() - 1; i >= 0; --i) {
            reversed.append(rows->at(i));
        }
        *rows = reversed;
    }
    for (qsizetype i = 0; i < rows->size(); ++i) {
        QJsonObject row = rows->at(i).toObject();
        const auto members = m_journalMembers.constFind(row.value(u"ref_type").toString());
        if (members != m_journalMembers.constEnd()) {
            for (auto member = members->begin(); member != members->end(); ++member) {
                row.insert(member.key(), member.value());
            }
            rows->replace(i, row);
        }
    }
}

}  // namespace eveapisim
