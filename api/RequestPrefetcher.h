#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "api/EveApiRequest.h"

class QNetworkAccessManager;

// Sends the EVE API requests of a cycle ahead of the steps that ask for them, so that while one
// document is imported the next ones are already on their way. The cycle plans its coming
// requests in the order its steps will make them; a step's request (cEVEAPICore) takes the
// reply sent for it, or sends its own when none was. Imports stay where they are: the replies
// only wait here until their step asks. At most MaxInFlight requests are open at once (the
// step's own one counted) and as many answers wait for their steps; every request passes its
// host's limits (HostGate) before it leaves. One object serves the process, on its main thread.
class RequestPrefetcher {
public:
    struct Request {
        QString url;
        QString params;
    };
    // What the running plan did: requests sent ahead, taken by their steps, and dropped
    // untaken (a step that did not come, a stop).
    struct Figures {
        std::int64_t sent = 0;
        std::int64_t taken = 0;
        std::int64_t dropped = 0;
    };

    static RequestPrefetcher& instance();
    ~RequestPrefetcher();
    RequestPrefetcher(const RequestPrefetcher&) = delete;
    RequestPrefetcher& operator=(const RequestPrefetcher&) = delete;

    // 1 (or less) sends nothing ahead and forgets the plan.
    void setMaxInFlight(int count);
    int MaxInFlight() const { return m_maxInFlight; }
    bool Active() const { return m_maxInFlight > 1; }

    // Appends coming requests in the order of their steps; one already planned is skipped.
    void Plan(const std::vector<Request>& requests);
    // The next page of a walk: the request that follows the one being imported.
    void PlanNext(const Request& request);
    // The request sent ahead for `url` and `params`, now the caller's; nothing when it was not
    // sent (a planned one not yet sent leaves the plan: the caller sends it itself). Requests
    // planned before it are dropped: the cycle has passed them.
    std::optional<OpenRequest> Take(const QString& url, const QString& params);
    // While it lives, a step's request counts as open: one it sent itself or one it took.
    class OwnRequest {
    public:
        OwnRequest();
        ~OwnRequest();
        OwnRequest(const OwnRequest&) = delete;
        OwnRequest& operator=(const OwnRequest&) = delete;
    };
    // Aborts whatever is open and forgets the plan (a stop, the end of a cycle).
    void Clear();

    const Figures& figures() const { return m_figures; }
    // The plan's requests not yet taken (sent or not).
    int Pending() const { return static_cast<int>(m_plan.size()); }

private:
    struct Entry {
        QString key;
        Request request;
        OpenRequest open;  // empty until sent
        bool finished = false;
    };
    using Iterator = std::list<Entry>::iterator;

    RequestPrefetcher();
    static QString keyOf(const QString& url, const QString& params);
    void insert(Iterator before, const Request& request);
    void erase(Iterator entry);
    // Sends planned requests while the limits allow; called again when one finishes, is taken
    // or the second's cap opens a slot.
    void pump();
    void schedulePump(int delayMs);
    // `admittedMs`: when the host's limits counted it (-1: no cap counts it).
    void send(Entry& entry, const QString& host, qint64 admittedMs);
    QNetworkAccessManager& managerFor();

    int m_maxInFlight = 1;
    std::list<Entry> m_plan;
    QHash<QString, Iterator> m_index;
    int m_open = 0;     // sent ahead, not yet answered
    int m_ready = 0;    // answered, waiting for their steps
    int m_ownOpen = 0;  // the steps' own requests
    // Qt opens at most six connections to a host per manager; more requests open at once
    // spread over several managers.
    std::vector<std::unique_ptr<QNetworkAccessManager>> m_managers;
    std::size_t m_nextManager = 0;
    QObject m_context;
    QTimer m_timer;
    Figures m_figures;
};
