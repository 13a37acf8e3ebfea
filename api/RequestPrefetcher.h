#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "api/EveApiRequest.h"

class QNetworkAccessManager;

// Sends the requests of a cycle ahead of the steps that ask for them, so that while one
// document is imported the next ones are already on their way. The cycle plans its coming
// requests in the order its steps will make them; a step's request (cEVEAPICore, or a client of
// another road) takes the reply sent for it, or sends its own when none was. Imports stay where
// they are: the replies only wait here until their step asks. At most MaxInFlight requests are
// open at once over every road (the steps' own ones counted) and as many answers wait for their
// steps; an EVE API request passes its host's limits (HostGate) before it leaves, a request of
// another road the admission its client gave it. One object serves the process, on its main
// thread.
class RequestPrefetcher {
public:
    // What a request of another road may do when its turn comes.
    enum class Admission {
        Go,     // send it now
        Later,  // not now: it stays planned, and its step sends it itself if it comes first
        Drop,   // never: it leaves the plan (its step will not send it)
    };
    struct Request {
        Request() = default;
        Request(QString url_, QString params_) : url(std::move(url_)), params(std::move(params_)) {}

        // An EVE API request: the document's address and its form. For another road, `url` is
        // the key its step takes the reply with, and `params` is empty.
        QString url;
        QString params;
        // Set for another road: whether it may leave now, and how it leaves (the open request,
        // through the manager given).
        std::function<Admission()> admit;
        std::function<OpenRequest(QNetworkAccessManager&)> send;
    };
    // What the running plan did: requests sent ahead, taken by their steps, and dropped
    // untaken (a step that did not come, a stop).
    struct Figures {
        std::int64_t sent = 0;
        std::int64_t taken = 0;
        std::int64_t dropped = 0;
        // Of those sent, the requests of other roads.
        std::int64_t sentOther = 0;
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
    // The further pages of a walk, in their order, ahead of everything planned.
    void PlanFirst(const std::vector<Request>& requests);
    // The request that follows the planned one of key `after` (the next call of a walk, known
    // once its answer arrived): right behind it, or ahead of everything when it has left the
    // plan already (its step has it).
    void PlanAfter(const QString& after, const Request& request);
    // Drops the planned request of that key, sent or not (a walk that began again).
    void Forget(const QString& url, const QString& params = QString());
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
    // While it lives, up to `count` requests may be open at once; at its end whatever is still
    // open is dropped and nothing more is sent ahead, so that the prefetcher rests between the
    // parts of a cycle that plan (the characters, the hourly block's walks).
    class InFlight {
    public:
        explicit InFlight(int count) { instance().setMaxInFlight(count); }
        ~InFlight() { instance().setMaxInFlight(1); }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;
    };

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
    void opened(Entry& entry);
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
