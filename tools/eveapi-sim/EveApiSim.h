#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

#include "EsiService.h"
#include "Fault.h"
#include "RecordedRequest.h"
#include "SsoService.h"
#include "World.h"

class QFile;

namespace eveapisim {
class HttpServer;
struct HttpRequest;
struct HttpResponse;
}  // namespace eveapisim

// The local stand-in for the web services (EVE API, ESI, EVE SSO, EVE Central, EVE Marketdata):
// an HTTP/1.1 server on 127.0.0.1 that answers from a generated world, from fixed documents or
// from files, injects faults per path and records every request. It runs on the thread's event
// loop, so a test can drive it and a client in the same process.
class EveApiSim : public QObject {
    Q_OBJECT
public:
    // Requests kept for requests(); older ones are dropped (requestCount() still counts them).
    static constexpr int kMaxKeptRequests = 100000;
    // GET answers the statistics as JSON at once (see README); it is neither recorded nor
    // counted.
    static constexpr char kStatsPath[] = "/sim/stats";

    // ESI's requests since start or clearRequests(): all, those carrying If-None-Match, and the
    // answers 304, 420 and 429.
    struct EsiCounts {
        int requests = 0;
        int conditional = 0;
        int notModified = 0;
        int errorLimited = 0;
        int rateLimited = 0;
    };

    explicit EveApiSim(QObject* parent = nullptr);
    explicit EveApiSim(const WorldConfig& config, QObject* parent = nullptr);
    ~EveApiSim() override;

    // Listens on 127.0.0.1; port 0 picks a free port.
    bool listen(quint16 port = 0);
    void close();
    quint16 port() const;
    // "http://127.0.0.1:<port>", the base of every path.
    QString baseUrl() const;
    QString errorString() const;

    // Replaces the world (faults, documents and the record stay); a reference taken from
    // world() before no longer holds.
    void setWorld(const WorldConfig& config);
    const World& world() const { return *m_world; }

    // HTTP status of API error answers (key checks, bad parameters, apierror faults): 200 as
    // the service long answered, or 403 as it did later.
    void setErrorHttpStatus(int status) { m_errorStatus = status; }
    int errorHttpStatus() const { return m_errorStatus; }

    // A fault for one path (compared without regard to case) or "*" for every other path.
    void setFault(const QString& path, const Fault& fault);
    void clearFault(const QString& path);
    void clearFaults();

    // A fixed answer for a path, status 200, whatever the parameters; it wins over the world.
    void setDocument(const QString& path, const QByteArray& body);
    void clearDocuments();
    // Files under a folder answer their paths: <folder>/char/WalletJournal.xml.aspx answers
    // "/char/WalletJournal.xml.aspx". Empty: none. Paths never leave the folder.
    void setDocumentFolder(const QString& folder) { m_documentFolder = folder; }

    // ESI: from_id on transactions includes its row (false) or starts below it (true).
    void setEsiFromIdExclusive(bool exclusive) { m_esi.setFromIdExclusive(exclusive); }
    // ESI: a page beyond X-Pages answers 404 (false) or an empty list (true).
    void setEsiEmptyPageBeyondEnd(bool empty) { m_esi.setEmptyPageBeyondEnd(empty); }
    // ESI's error limit (default 100 errors a 60 s window) and a rate-limit group's budget
    // (e.g. "char-wallet", 150 tokens a 900 s window).
    void setEsiErrorLimit(int errorsPerWindow, int windowSeconds) {
        m_esi.limits().setErrorLimit(errorsPerWindow, windowSeconds);
    }
    void setEsiRateLimit(const QString& group, int tokens, int windowSeconds) {
        m_esi.limits().setRateLimit(group, tokens, windowSeconds);
    }
    // ESI: a 304 repeats Expires and Last-Modified (true, default) or carries the ETag alone.
    void setEsiNotModifiedRenewsExpires(bool renews) { m_esi.setNotModifiedRenewsExpires(renews); }
    // ESI: the corporation roles of a character instead of the world's; whether Director passes
    // the Accountant and Trader checks (default true).
    void setEsiCharacterRoles(int characterID, const QStringList& roles) {
        m_esi.setCharacterRoles(characterID, roles);
    }
    void setEsiDirectorHoldsEveryRole(bool holds) { m_esi.setDirectorHoldsEveryRole(holds); }
    // The region books behind ESI's region orders and the market aggregates: each region with a
    // station of the world lists `orders` generated orders after the world's own (default 0),
    // up to 10,000,000. It holds across setWorld.
    void setRegionDepth(int orders);
    int regionDepth() const { return static_cast<int>(m_esi.regionDepth()); }
    // Forgets the errors and tokens spent so far.
    void resetEsiLimits() { m_esi.limits().reset(); }

    // EVE SSO: the client id the application must send (default "foxfetch-demo"), the
    // character who consents (0: the world's first), the access tokens' lifetime (1199 s),
    // the form of `iss`, and how a refused refresh token is answered.
    void setSsoClientId(const QString& clientId) { m_sso.setClientId(clientId); }
    void setSsoCharacter(int characterID) { m_sso.setCharacter(characterID); }
    // The first `count` characters of the world log in without a person: each authorization
    // consents as the first of them without a login (a live refresh token), the first of all
    // when each has one (0, the default: the SSO character alone).
    void setEsiCharacters(int count) { m_sso.setCharactersInTurn(count); }
    // Structures that admit nobody of the world (ids from 1070000000000 up; 403 to everyone),
    // holding part of every owner's ESI assets, orders and transactions; 0 (default): none.
    void setEsiLockedStructures(int count) { m_esi.setLockedStructures(count); }
    void setSsoTokenLifetime(int seconds) { m_sso.setTokenLifetime(seconds); }
    void setSsoIssuerForm(eveapisim::SsoService::IssuerForm form) { m_sso.setIssuerForm(form); }
    void setSsoRevokedAnswer(eveapisim::SsoService::RevokedAnswer answer) {
        m_sso.setRevokedAnswer(answer);
    }
    // Every refresh token issued so far is refused from now on.
    void revokeRefreshTokens() { m_sso.revokeRefreshTokens(); }
    // Keeps EVE SSO's signing key and refresh tokens in a file (mode 0600), read first when it
    // is there: a simulator started again on it accepts the logins an earlier one issued.
    bool setSsoStateFile(const QString& path, QString* error) {
        return m_sso.keepStateIn(path, error);
    }

    // Appends every request as one line of JSON to the file; empty stops recording to a file.
    bool setRecordFile(const QString& fileName);

    // Every answer leaves `ms` milliseconds after its request arrived (0, the default: at once),
    // as from a server a round trip away. The answer is made on arrival; only its sending waits,
    // and requests on other connections are served meanwhile.
    void setLatencyMs(int ms);
    int latencyMs() const;
    // Requests that arrived and whose answer is not written yet, and the most there were at once
    // since start or clearRequests().
    int inFlight() const;
    int maxInFlight() const;
    // The most ESI requests open at once since start or clearRequests().
    int esiMaxInFlight() const;
    EsiCounts esiCounts() const { return m_esiCounts; }
    // The lowest remainder each rate-limit bucket ("group:client:character") had, and the lowest
    // of the error limit, since start or resetEsiLimits().
    QHash<QString, int> esiLowestRemaining() const { return m_esi.limits().lowestRemaining(); }
    int esiLowestErrorRemaining() const { return m_esi.limits().lowestErrorRemaining(); }

    QList<RecordedRequest> requests() const { return m_requests; }
    RecordedRequest lastRequest() const;
    int requestCount() const { return m_requestCount; }
    int requestCount(const QString& path) const;
    // Forgets the requests and starts maxInFlight() again from the requests open now.
    void clearRequests();

    // ESI: the transaction of this id took place at `locationID` (a structure, say) instead of
    // the world's station; the EVE API documents keep the station.
    void setEsiTransactionLocation(qint64 transactionID, qint64 locationID) {
        m_esi.setTransactionLocation(transactionID, locationID);
    }
    // ESI: the transaction of this id carries these members instead of its own, e.g.
    // {"unit_price": 0.1234} or {"client_id": 2147483648}; an empty object gives back its own.
    void setEsiTransactionMembers(qint64 transactionID, const QJsonObject& members) {
        m_esi.setTransactionMembers(transactionID, members);
    }
    // ESI: /universe/names gives this name for `id` instead of the world's, e.g. one longer than
    // the desktop product's columns hold, or names a character the world does not have.
    void setEsiName(qint64 id, const QString& name) { m_esi.setName(id, name); }
    // ESI: this balance (e.g. 9521557812.1564, or "12.50" to try a reader) for the character's
    // wallet, or for each of the corporation's divisions, instead of the world's; an undefined
    // value gives back the world's.
    void setEsiBalance(qint64 ownerID, const QJsonValue& balance) {
        m_esi.setBalance(ownerID, balance);
    }
    // The ESI journal's entries of `refTypeID` carry these members instead of their own, e.g.
    // {"ref_type": "a_new_kind"} or {"first_party_id": 91999999}.
    void setEsiJournalMembers(int refTypeID, const QJsonObject& members) {
        m_esi.setJournalMembers(refTypeID, members);
    }
    // The ESI journal's pages list their entries oldest first (default newest first).
    void setEsiJournalOldestFirst(bool oldestFirst) { m_esi.setJournalOldestFirst(oldestFirst); }
    // Changes to the world's rows, served by the XML API and ESI alike until setWorld.
    void endOrder(qint64 orderID, int orderState, int volRemaining) {
        m_world->endOrder(orderID, orderState, volRemaining);
    }
    void addAsset(int ownerID, bool corporation, const AssetNode& item) {
        m_world->addAsset(ownerID, corporation, item);
    }

signals:
    void requestReceived(const RecordedRequest& request);

private:
    eveapisim::HttpResponse handle(const eveapisim::HttpRequest& request);
    eveapisim::HttpResponse statsAnswer(const eveapisim::HttpRequest& request) const;
    bool takeFault(const QString& path, Fault* fault);
    void applyFault(const Fault& fault, const QDateTime& now, eveapisim::HttpResponse* response);
    bool answerFromDocuments(const QString& path, eveapisim::HttpResponse* out) const;
    void record(const RecordedRequest& request);
    void countEsi(const eveapisim::HttpRequest& request, int status);

    std::unique_ptr<World> m_world;
    eveapisim::HttpServer* m_server;
    int m_errorStatus = 200;
    QHash<QString, Fault> m_faults;          // by lower-case path
    QHash<QString, QByteArray> m_documents;  // by lower-case path
    QString m_documentFolder;
    QList<RecordedRequest> m_requests;
    int m_requestCount = 0;
    EsiCounts m_esiCounts;
    std::unique_ptr<QFile> m_recordFile;
    eveapisim::EsiService m_esi;
    eveapisim::SsoService m_sso;
};
