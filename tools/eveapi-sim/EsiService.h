#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <memory>

#include "EsiLimits.h"
#include "EsiRoutes.h"
#include "Fault.h"
#include "HttpServer.h"
#include "LockedStructures.h"
#include "SsoService.h"
#include "World.h"

namespace eveapisim {

// ESI (the JSON API) from the world: token and role checks, the cache headers of snapshots
// (Last-Modified, Expires, ETag, 304), pages, the error limit and the floating-window rate
// limit. One answer is made in two steps so that a caller can put an injected fault between
// them: answer() makes the answer, finish() counts it against the limits and adds their headers.
class EsiService {
public:
    static constexpr char kErrorLimitText[] =
        "This software has exceeded the error limit for ESI. If you are a user, please contact "
        "the maintainer of this software. If you are a developer/maintainer, please make a "
        "greater effort in the future to receive valid responses.";
    static constexpr char kDowntimeText[] = "The datasource tranquility is temporarily unavailable";
    // Rows a newer snapshot (the pagechange fault) adds on top of every list.
    static constexpr int kRowsPerNewerSnapshot = 5;

    struct Exchange {
        QString group;  // rate-limit group; empty: the error limit applies
        QString caller;
        bool counted = true;  // false for paths that are not ESI's
    };

    static bool Handles(QStringView path) { return IsEsiPath(path); }

    EsiLimits& limits() { return m_limits; }
    const EsiLimits& limits() const { return m_limits; }
    // from_id on transactions: the row of that id is included (false, as the pagination guide
    // says) or only older rows come (true, as the parameter's text says).
    void setFromIdExclusive(bool exclusive) { m_fromIdExclusive = exclusive; }
    // A page beyond X-Pages: 404 (false) or an empty list (true).
    void setEmptyPageBeyondEnd(bool empty) { m_emptyBeyondEnd = empty; }
    // A 304 carries the snapshot's Expires and Last-Modified (true) or the ETag alone (false):
    // whether a 304 renews Expires is not known of the real service.
    void setNotModifiedRenewsExpires(bool renews) { m_notModifiedRenewsExpires = renews; }
    // The roles a character holds instead of the world's (an empty list: none).
    void setCharacterRoles(int characterID, const QStringList& roles) {
        m_roles.insert(characterID, roles);
    }
    void clearCharacterRoles() { m_roles.clear(); }
    // Whether Director passes a check that asks for Accountant or Trader (default true); the
    // real service's answer is not known.
    void setDirectorHoldsEveryRole(bool holds) { m_directorHoldsEveryRole = holds; }
    QStringList rolesOf(const World& world, int characterID) const;
    // Generated orders each region's book holds after the world's own (0: none).
    void setRegionDepth(qint64 orders) { m_regionDepth = orders; }
    qint64 regionDepth() const { return m_regionDepth; }
    // Forgets the newer snapshots, for a new world.
    void resetSnapshots();
    // Structures that admit nobody, holding part of every owner's assets, orders and
    // transactions (0, the default: none).
    void setLockedStructures(int count) { m_locked.setCount(count); }
    int lockedStructures() const { return m_locked.count(); }

    Exchange answer(const World& world, const HttpRequest& request, QStringView path, qint64 now,
                    const SsoService& sso, const Fault* fault, HttpResponse* out);
    void finish(const Exchange& exchange, qint64 now, HttpResponse* out);

    // The transaction of this id took place at `locationID` instead of the world's station.
    void setTransactionLocation(qint64 transactionID, qint64 locationID) {
        m_transactionLocations.insert(transactionID, locationID);
    }
    // The transaction of this id carries these members instead of its own (none: its own).
    void setTransactionMembers(qint64 transactionID, const QJsonObject& members) {
        if (members.isEmpty()) {
            m_transactionMembers.remove(transactionID);
        } else {
            m_transactionMembers.insert(transactionID, members);
        }
    }
    // /universe/names gives this name for `id` instead of the world's (a character's, for an id
    // the world does not name).
    void setName(qint64 id, const QString& name) { m_names.insert(id, name); }
    // The balance of this character's wallet, or of each of this corporation's divisions,
    // instead of the world's (undefined: the world's).
    void setBalance(qint64 ownerID, const QJsonValue& balance) {
        if (balance.isUndefined()) {
            m_balances.remove(ownerID);
        } else {
            m_balances.insert(ownerID, balance);
        }
    }

private:
    struct Context;
    bool authorize(Context& context);
    void respond(Context& context);
    void respondPaged(Context& context);
    void names(Context& context);
    void setCacheHeaders(Context& context);
    const World& snapshotWorld(const World& world, int generation);

    EsiLimits m_limits;
    bool m_fromIdExclusive = false;
    bool m_emptyBeyondEnd = false;
    bool m_notModifiedRenewsExpires = true;
    bool m_directorHoldsEveryRole = true;
    qint64 m_regionDepth = 0;
    LockedStructures m_locked;
    QHash<int, QStringList> m_roles;
    QHash<QString, int> m_generations;  // newer snapshots served, by lower-case path
    QHash<int, std::shared_ptr<World>> m_newerWorlds;

    // Transactions moved to another location or with other members, by transaction id.
    QJsonArray placeTransactions(QJsonArray rows) const;
    QHash<qint64, qint64> m_transactionLocations;
    QHash<qint64, QJsonObject> m_transactionMembers;
    QHash<qint64, QString> m_names;        // names instead of the world's, by id
    QHash<qint64, QJsonValue> m_balances;  // balances instead of the world's, by owner id

public:
    // The journal's entries of `refTypeID` carry these members instead of their own (a
    // "ref_type" ESI names that the XML API's table has no number for, a party ESI cannot name).
    void setJournalMembers(int refTypeID, const QJsonObject& members);
    // The journal's pages list their entries oldest first (false: newest first, the default);
    // which order ESI keeps is not known.
    void setJournalOldestFirst(bool oldestFirst) { m_journalOldestFirst = oldestFirst; }

private:
    void patchJournal(QJsonArray* rows) const;
    QHash<QString, QJsonObject> m_journalMembers;  // by ESI's usual ref_type
    bool m_journalOldestFirst = false;
};

}  // namespace eveapisim
