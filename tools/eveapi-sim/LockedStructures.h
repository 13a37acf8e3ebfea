#pragma once

#include <QJsonArray>

#include "World.h"

namespace eveapisim {

// Upwell structures that admit nobody of the world: /universe/structures/{id} answers 403 to
// every character. With N of them, ESI places part of the characters' and corporations' assets,
// orders and transactions in them (the EVE API documents keep the world's stations), dealt out
// in turn over every owner so that each structure stands in the lists of several owners.
class LockedStructures {
public:
    // Ids from here up, within the range structure ids use and above every item id of the world.
    static constexpr qint64 kFirstID = 1070000000000LL;
    static constexpr int kMaxCount = 100000;

    void setCount(int count) { m_count = count; }
    int count() const { return m_count; }
    bool contains(qint64 id) const { return id >= kFirstID && id < kFirstID + m_count; }

    // Asset rows standing in an NPC station with an even item number move to a structure.
    void placeAssets(const World& world, int ownerID, bool corporation, QJsonArray* rows) const;
    // Orders with an even order number move to a structure (region_id stays).
    void placeOrders(const World& world, int ownerID, bool corporation, QJsonArray* rows) const;
    // Every fourth transaction of a wallet moves to a structure.
    void placeTransactions(const World& world, int ownerID, bool corporation,
                           QJsonArray* rows) const;

private:
    // The structure of the n-th placed row of an owner: consecutive owners take consecutive
    // structures, so a structure's rows come from different owners.
    qint64 structureFor(const World& world, int ownerID, bool corporation, qint64 n) const;
    void place(const World& world, int ownerID, bool corporation, QJsonArray* rows,
               const QString& idMember, qint64 idModulus, int every, int divisor,
               bool stationsOnly) const;

    int m_count = 0;
};

}  // namespace eveapisim
