// The walk over the pages of a paged route, kept apart from the single request it is made of.
#include <QStringList>
#include <algorithm>
#include <utility>
#include <vector>

#include "api/RequestPrefetcher.h"
#include "app/Clock.h"
#include "app/Secrets.h"
#include "esi/EsiClient.h"

namespace {

// A page past the last one is answered by ESI either with 404 or with an empty list; both end
// the walk.
bool pastTheEnd(const EsiAnswer& answer) {
    return (answer.outcome == EsiAnswer::Outcome::Failed && answer.httpStatus == 404) ||
           (answer.ok() && answer.body.trimmed() == "[]");
}

void fail(EsiWalkResult* result, const EsiAnswer& answer) {
    result->outcome = answer.outcome;
    result->error = answer.error;
}

// The further pages of a walk sent ahead and not yet taken; whatever is left of them when the
// walk begins again or ends leaves the plan, so that no page of an old snapshot is handed over.
class PagesAhead {
public:
    ~PagesAhead() { Forget(); }
    void Add(const QString& key) { m_keys.append(key); }
    void Taken(const QString& key) { m_keys.removeOne(key); }
    void Forget() {
        for (const QString& key : std::as_const(m_keys)) {
            RequestPrefetcher::instance().Forget(key);
        }
        m_keys.clear();
    }

private:
    QStringList m_keys;
};

}  // namespace

bool EsiClient::Walk(const EsiRequest& firstPage, const PageHandler& onPage,
                     EsiWalkResult* result) {
    EsiWalkResult local;
    EsiWalkResult* walk = result ? result : &local;
    *walk = EsiWalkResult();
    const QString shown = MaskSecrets(firstPage.route);
    const Clock& clock = Clock::current();
    EsiRequest page = firstPage;
    page.storeAtOnce = false;
    PagesAhead ahead;

    for (bool again = false;; again = true) {
        // What a first pass handed over stays handed over: `changed` keeps it.
        walk->answers.clear();
        walk->pages = 0;
        page.page = 1;
        // A walk begun seconds before page 1 expires would meet the next snapshot on the way:
        // it waits for that snapshot instead (once; a restart has seen it already).
        EsiAnswer first;
        for (int look = 0;; ++look) {
            std::optional<EsiCacheRow> stored;
            if (m_cache) {
                stored = m_cache->Load(page.characterID, page.routeWithPage());
            }
            const qint64 now = clock.secsSinceEpoch();
            if (look == 0 && !again && stored && stored->expires >= now &&
                stored->expires - now <= kWalkExpiryMarginSeconds) {
                if (!wait((stored->expires - now + 1) * 1000)) {
                    walk->outcome = EsiAnswer::Outcome::Stopped;
                    return false;
                }
            }
            first = request(page, false, again, false);
            if (!first.ok()) {
                fail(walk, first);
                return false;
            }
            const qint64 after = clock.secsSinceEpoch();
            if (look > 0 || first.pages <= 1 || first.expires < after ||
                first.expires - after > kWalkExpiryMarginSeconds) {
                break;
            }
            logTrace(QStringLiteral("%1 expires in seconds; the walk waits for the next snapshot")
                         .arg(shown));
            if (!wait((first.expires - after + 1) * 1000)) {
                walk->outcome = EsiAnswer::Outcome::Stopped;
                return false;
            }
        }

        const qint64 snapshot = first.lastModified;
        int last = std::max(1, first.pages);
        // The further pages go out together while the first ones are imported.
        if (last > 1 && RequestPrefetcher::instance().Active()) {
            std::vector<RequestPrefetcher::Request> further;
            EsiRequest next = page;
            for (int number = 2; number <= last; ++number) {
                next.page = number;
                if (std::optional<RequestPrefetcher::Request> planned = Ahead(next, again)) {
                    ahead.Add(planned->url);
                    further.push_back(std::move(*planned));
                }
            }
            RequestPrefetcher::instance().PlanFirst(further);
        }
        bool restart = false;
        EsiAnswer current = first;
        for (int number = 1;; ++number) {
            if (number > 1) {
                page.page = number;
                ahead.Taken(AheadKey(page));
                current = request(page, false, again, true);
                if (pastTheEnd(current)) {
                    break;
                }
                if (!current.ok()) {
                    fail(walk, current);
                    return false;
                }
                if (snapshot != 0 && current.lastModified != 0 &&
                    current.lastModified != snapshot) {
                    restart = true;
                    break;
                }
                last = std::max(last, current.pages);
            }
            walk->changed = walk->changed || current.outcome == EsiAnswer::Outcome::Fresh;
            ++walk->pages;
            if (onPage) {
                // The handler ends the walk for a page it could not import, or for a stop it
                // saw; which of the two it was is the handler's to say.
                if (!onPage(number, current)) {
                    walk->outcome = EsiAnswer::Outcome::Failed;
                    walk->error = QStringLiteral("The import of %1 ended the walk at page %2.")
                                      .arg(shown)
                                      .arg(number);
                    return false;
                }
            } else {
                walk->answers.append(current);
            }
            if (number >= last) {
                break;
            }
        }
        if (!restart) {
            walk->outcome =
                walk->changed ? EsiAnswer::Outcome::Fresh : EsiAnswer::Outcome::NotModified;
            return true;
        }
        if (again) {
            walk->outcome = EsiAnswer::Outcome::Failed;
            walk->error = QStringLiteral(
                              "The pages of %1 changed twice during one walk; the feed "
                              "fails for this cycle.")
                              .arg(shown);
            logFailure(walk->error);
            return false;
        }
        // The pages of the old snapshot still on their way are dropped.
        ahead.Forget();
        ++walk->restarts;
        logTrace(QStringLiteral("page %1 of %2 comes from a newer snapshot; the walk begins again")
                     .arg(page.page)
                     .arg(shown));
    }
}
