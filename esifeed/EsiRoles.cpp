/*
 * Decides from a character's corporation roles whether it may read a corporation feed, asking ESI
 * for the roles at most once a day. Allows reads the roles through roles(), which serves them from
 * the ESI cache while the stored answer is under a day old and otherwise fetches them. Due tells a
 * caller whether that fetch is coming, without making it. The day is counted from the cache row's
 * storedAt, which a not-modified answer renews.
 */
#include "esifeed/EsiRoles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <exception>

#include "accounts/cEVEChar.h"
#include "accounts/modDBLog.h"
#include "app/Clock.h"
#include "esi/EsiCache.h"
#include "esi/EsiClient.h"
#include "esifeed/EsiFeedContext.h"

namespace {

// Any one of the listed roles is enough; Assets lists none of its own and falls through to
// Director.
QStringList neededRoles(EsiRoles::Feed feed) {
    switch (feed) {
        case EsiRoles::Feed::Wallet:
            return {QStringLiteral("Accountant"), QStringLiteral("Junior_Accountant")};
        case EsiRoles::Feed::Orders:
            return {QStringLiteral("Accountant"), QStringLiteral("Trader")};
        case EsiRoles::Feed::Assets:
            break;
    }
    return {QStringLiteral("Director")};
}

}  // namespace

QString EsiRoles::Needed(Feed feed) {
    return neededRoles(feed).join(QStringLiteral(" or "));
}

std::optional<bool> EsiRoles::Allows(const cEVEChar& character, Feed feed, QString* error) {
    const std::optional<QStringList> held = roles(character.EVEcharID(), error);
    if (!held) {
        return std::nullopt;
    }
    // Director is checked first, because it opens every feed whatever neededRoles lists.
    if (held->contains(QLatin1String("Director"))) {
        return true;
    }
    for (const QString& role : neededRoles(feed)) {
        if (held->contains(role)) {
            return true;
        }
    }
    return false;
}

namespace {

QString rolesRoute(qint64 characterID) {
    return QStringLiteral("/characters/%1/roles").arg(characterID);
}

// Whether the stored answer still serves: asked (or confirmed) within the day.
bool serves(const std::optional<EsiCacheRow>& stored, qint64 now) {
    // A storedAt later than now does not serve, so the roles are asked again. Example: stored at
    // 1000, a call at 87399 is 86399 seconds later and still serves, while one at 87400 makes the
    // roles due.
    return stored && stored->storedAt <= now && now - stored->storedAt < EsiRoles::kAskEverySeconds;
}

}  // namespace

// Builds the same route and character that roles() would ask for, but sends nothing.
std::optional<EsiRequest> EsiRoles::Due(qint64 characterID) {
    const QString route = rolesRoute(characterID);
    try {
        EsiCache cache(modDBLog::Connection());
        if (serves(cache.Load(characterID, route), Clock::current().secsSinceEpoch())) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        // Returning nothing here means "not due", so a cache failure does not start a request from
        // this method.
        return std::nullopt;  // the step meets the failure and says it
    }
    return EsiRequest(route, characterID);
}

std::optional<QStringList> EsiRoles::roles(qint64 characterID, QString* error) {
    const QString route = rolesRoute(characterID);
    const qint64 now = Clock::current().secsSinceEpoch();
    QByteArray body;
    try {
        EsiCache cache(modDBLog::Connection());
        const std::optional<EsiCacheRow> stored = cache.Load(characterID, route);
        if (serves(stored, now)) {
            body = stored->body;
        } else {
            EsiRequest request(route, characterID);
            request.storeAtOnce = true;
            const EsiAnswer answer = m_shared.client.Get(request);
            if (!answer.ok()) {
                *error = answer.error;
                return std::nullopt;
            }
            if (answer.outcome == EsiAnswer::Outcome::NotModified) {
                // Confirmed unchanged: the day begins again from now.
                EsiCacheRow row;
                row.characterID = characterID;
                row.route = route;
                row.etag = answer.etag;
                row.lastModified = answer.lastModified;
                row.expires = answer.expires;
                row.pages = answer.pages;
                row.body = answer.body;
                // The row copies the answer's validators and body and is stored at now, so
                // serves() counts the next day from this call.
                cache.Store(row, now);
            }
            body = answer.body;
        }
    } catch (const std::exception& failure) {
        *error = QString::fromUtf8(failure.what());
        return std::nullopt;
    }
    // A body that is no JSON object parses to an empty object, which fails the check below just as
    // a missing roles array does.
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    if (!answer.value(QLatin1String("roles")).isArray()) {
        *error = route + QStringLiteral(": the answer lists no roles.");
        return std::nullopt;
    }
    QStringList held;
    for (const QJsonValue& role : answer.value(QLatin1String("roles")).toArray()) {
        // An entry that is not a string becomes an empty string, which matches no role.
        held.append(role.toString());
    }
    return held;
}
