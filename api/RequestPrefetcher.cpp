/*
 * Sends EVE API requests ahead of the steps that will need them, and hands each reply to the step
 * that asks for the same url and params. The plan is a list of entries in the order the steps are
 * expected to run, indexed by url plus params. pump walks the plan and sends entries while the
 * in-flight and ready limits allow. Plain posts go through HostGate; other requests use their own
 * admit and send callbacks. Take drops every entry ahead of the one asked for, so the plan must
 * follow the steps' order. A single-shot timer runs pump again when a reply finishes, a slot frees
 * or a cap wait ends.
 */
#include "api/RequestPrefetcher.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <algorithm>
#include <iterator>

#include "api/HostGate.h"
#include "app/modGlobal.h"

namespace {

// Connections Qt opens to one host through one manager.
constexpr int kConnectionsPerManager = 6;

}  // namespace

RequestPrefetcher& RequestPrefetcher::instance() {
    static RequestPrefetcher prefetcher;
    return prefetcher;
}

RequestPrefetcher::RequestPrefetcher() {
    // Single-shot, so that schedulePump can restart it with a shorter delay instead of stacking
    // runs.
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, &m_context, [this] { pump(); });
}

RequestPrefetcher::~RequestPrefetcher() {
    Clear();
}

// The newline separates url from params. PlanAfter looks up `after` with empty params, so only an
// entry planned with empty params can anchor it.
QString RequestPrefetcher::keyOf(const QString& url, const QString& params) {
    return url + QLatin1Char('\n') + params;
}

void RequestPrefetcher::setMaxInFlight(int count) {
    // A limit of one or less drops the current plan first.
    if (count <= 1) {
        Clear();
    }
    m_maxInFlight = std::max(count, 1);
    // One manager per six connections, rounded up: a limit of 8 needs two, a limit of 6 one.
    // Managers are only ever added, so a lower limit keeps those already made.
    const std::size_t managers =
        Active() ? static_cast<std::size_t>((m_maxInFlight + kConnectionsPerManager - 1) /
                                            kConnectionsPerManager)
                 : 0;
    if (m_managers.empty() && managers > 0) {
        // The managers go with the application object, not after it.
        qAddPostRoutine([] {
            instance().Clear();
            instance().m_managers.clear();
        });
    }
    while (m_managers.size() < managers) {
        m_managers.push_back(std::make_unique<QNetworkAccessManager>());
    }
}

void RequestPrefetcher::Plan(const std::vector<Request>& requests) {
    if (!Active()) {
        return;
    }
    for (const Request& request : requests) {
        insert(m_plan.end(), request);
    }
    pump();
}

void RequestPrefetcher::PlanNext(const Request& request) {
    if (!Active()) {
        return;
    }
    // Every entry ahead of the request being imported has left the plan.
    insert(m_plan.begin(), request);
    pump();
}

void RequestPrefetcher::PlanFirst(const std::vector<Request>& requests) {
    if (!Active()) {
        return;
    }
    // `head` is fixed before the loop, so every request goes in before the old first entry and the
    // batch keeps its own order.
    const Iterator head = m_plan.begin();
    for (const Request& request : requests) {
        insert(head, request);
    }
    pump();
}

void RequestPrefetcher::PlanAfter(const QString& after, const Request& request) {
    if (!Active()) {
        return;
    }
    const auto found = m_index.constFind(keyOf(after, QString()));
    // Without the anchor the request goes to the front; with it, directly after the anchor.
    insert(found == m_index.constEnd() ? m_plan.begin() : std::next(found.value()), request);
    pump();
}

void RequestPrefetcher::Forget(const QString& url, const QString& params) {
    const auto found = m_index.constFind(keyOf(url, params));
    if (found == m_index.constEnd()) {
        return;
    }
    // Only an entry already sent counts as dropped; an unsent one simply leaves.
    if (found.value()->open.reply) {
        ++m_figures.dropped;
    }
    erase(found.value());
    schedulePump(0);
}

void RequestPrefetcher::insert(Iterator before, const Request& request) {
    const QString key = keyOf(request.url, request.params);
    // A request already planned keeps its place; a duplicate is ignored, not moved.
    if (m_index.contains(key)) {
        return;
    }
    m_index.insert(key, m_plan.insert(before, Entry{key, request, {}, false}));
}

void RequestPrefetcher::erase(Iterator entry) {
    if (entry->open.reply) {
        // Disconnecting first stops the finished handler from writing through the entry's address
        // after the entry is gone; the counter then undone matches the entry's state.
        entry->open.reply->disconnect(&m_context);
        if (entry->finished) {
            --m_ready;
        } else {
            --m_open;
        }
    }
    m_index.remove(entry->key);
    m_plan.erase(entry);
}

std::optional<OpenRequest> RequestPrefetcher::Take(const QString& url, const QString& params) {
    const auto found = m_index.constFind(keyOf(url, params));
    if (found == m_index.constEnd()) {
        return std::nullopt;
    }
    const Iterator entry = found.value();
    // Entries ahead of the one taken are discarded whether sent or not, which keeps the plan in
    // step with the steps that actually run.
    while (m_plan.begin() != entry) {
        if (m_plan.begin()->open.reply) {
            ++m_figures.dropped;
        }
        erase(m_plan.begin());
    }
    std::optional<OpenRequest> taken;
    // An entry not yet sent leaves the plan and yields nullopt.
    if (entry->open.reply) {
        entry->open.reply->disconnect(&m_context);
        // After the move, the entry holds no reply, so removing it below neither aborts nor counts
        // anything.
        taken = std::move(entry->open);
        entry->open = {};
        if (entry->finished) {
            --m_ready;
        } else {
            --m_open;
        }
        ++m_figures.taken;
    }
    m_index.remove(entry->key);
    m_plan.erase(entry);
    // The slot it held is free again; the step's own request, if it sends one, takes it.
    schedulePump(0);
    return taken;
}

RequestPrefetcher::OwnRequest::OwnRequest() {
    // Counts a request a step sends itself, so that pump leaves it room within m_maxInFlight; the
    // destructor frees the slot and wakes the pump.
    ++instance().m_ownOpen;
}

RequestPrefetcher::OwnRequest::~OwnRequest() {
    RequestPrefetcher& prefetcher = instance();
    --prefetcher.m_ownOpen;
    prefetcher.schedulePump(0);
}

void RequestPrefetcher::Clear() {
    m_timer.stop();
    // Each reply still held counts as dropped. Clearing the list below destroys each OpenRequest,
    // whose deleter aborts unfinished replies.
    for (const Entry& entry : m_plan) {
        if (entry.open.reply) {
            ++m_figures.dropped;
        }
    }
    // Aborting a reply emits its signals; they must not reach a plan being torn down.
    for (Entry& entry : m_plan) {
        if (entry.open.reply) {
            entry.open.reply->disconnect(&m_context);
        }
    }
    m_plan.clear();
    m_index.clear();
    m_open = 0;
    m_ready = 0;
}

void RequestPrefetcher::schedulePump(int delayMs) {
    if (!Active() || m_plan.empty()) {
        return;
    }
    // A pending run that is due sooner wins; a longer delay never postpones it.
    if (!m_timer.isActive() || m_timer.remainingTime() > delayMs) {
        m_timer.start(delayMs);
    }
}

void RequestPrefetcher::pump() {
    if (!Active()) {
        return;
    }
    // A stop empties the plan, which aborts whatever is still in flight.
    if (RunState.stopRequested()) {
        Clear();
        return;
    }
    // Entries held back by their own road are passed over, but not without end: the plan of a
    // large cycle is long, and what lies far ahead is asked again at a later turn.
    int passed = 0;
    for (Iterator entry = m_plan.begin(); entry != m_plan.end();) {
        // Three limits end a turn: sends in flight, own steps included, reach the maximum; replies
        // in flight plus ready ones reach twice the maximum; or more than four times the maximum
        // were passed over. With a maximum of 6, that means 6 in flight, 12 sent and not yet
        // taken, or 25 passed over.
        if (m_open + m_ownOpen >= m_maxInFlight || m_open + m_ready >= 2 * m_maxInFlight ||
            passed > 4 * m_maxInFlight) {
            return;
        }
        if (entry->open.reply) {
            ++entry;
            continue;
        }
        if (entry->request.send) {
            const Admission admission =
                entry->request.admit ? entry->request.admit() : Admission::Go;
            // Drop removes the entry for good; `next` is taken before erase invalidates the
            // iterator.
            if (admission == Admission::Drop) {
                const Iterator next = std::next(entry);
                erase(entry);
                entry = next;
                continue;
            }
            if (admission == Admission::Later) {
                ++passed;
                ++entry;
                continue;
            }
            // A send callback may return no reply; the entry then stays unsent and is tried again
            // on a later turn.
            entry->open = entry->request.send(managerFor());
            if (entry->open.reply) {
                ++m_figures.sentOther;
                opened(*entry);
            }
            ++entry;
            continue;
        }
        qint64 waitMs = 0;
        qint64 admittedMs = -1;
        const QString host = HostGate::HostOf(entry->request.url);
        const HostGate::Verdict verdict = HostGate::instance().TryAdmit(host, &waitMs, &admittedMs);
        // A refusal ends the whole turn, including entries for other hosts.
        if (verdict != HostGate::Verdict::Go) {
            // The host may not be asked now; the step's own request says why.
            return;
        }
        if (waitMs > 0) {
            // A wait is capped at 1000 ms, and the next run checks again.
            schedulePump(static_cast<int>(std::min<qint64>(waitMs, 1000)));
            return;
        }
        send(*entry, host, admittedMs);
        ++entry;
    }
}

void RequestPrefetcher::send(Entry& entry, const QString& host, qint64 admittedMs) {
    entry.open = PostEveApi(managerFor(), entry.request.url, entry.request.params);
    // Only when the cap counted the request (-1 means it did not) is its second restarted at the
    // moment the request was really sent.
    if (admittedMs >= 0) {
        QObject::connect(entry.open.reply.get(), &QNetworkReply::requestSent, &m_context,
                         [host, admittedMs] { HostGate::instance().Sent(host, admittedMs); });
    }
    opened(entry);
}

void RequestPrefetcher::opened(Entry& entry) {
    entry.finished = false;
    // m_open falls and m_ready rises when the reply finishes; erase and Take undo whichever of the
    // two the entry's state holds.
    ++m_open;
    ++m_figures.sent;
    Entry* const sent = &entry;
    QObject::connect(entry.open.reply.get(), &QNetworkReply::finished, &m_context, [this, sent] {
        // Entries live in a list: the address stays valid until the entry leaves the plan,
        // which disconnects it first.
        sent->finished = true;
        --m_open;
        ++m_ready;
        schedulePump(0);
    });
}

QNetworkAccessManager& RequestPrefetcher::managerFor() {
    // The managers are used in turn, spreading the requests over their connection pools.
    QNetworkAccessManager& manager = *m_managers[m_nextManager % m_managers.size()];
    ++m_nextManager;
    return manager;
}
