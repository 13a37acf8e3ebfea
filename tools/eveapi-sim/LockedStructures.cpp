/*
 * Rewrites generated asset, order and transaction rows so that a share of them point at one of
 * m_count locked structure ids. Each place call reads a row's number back out of its id, keeps
 * every second or fourth, and asks structureFor for an id that rotates over all owners, characters
 * first, then corporations.
 */
#include "LockedStructures.h"

#include <QJsonObject>

namespace eveapisim {

namespace {

bool InNpcStation(const QJsonObject& row) {
    const qint64 location = row.value(QLatin1String("location_id")).toInteger();
    return location >= 60000000 && location < 64000000;
}

}  // namespace

qint64 LockedStructures::structureFor(const World& world, int ownerID, bool corporation,
                                      qint64 n) const {
    const qint64 characters = world.characters().size();
    const qint64 owners = characters + world.corporations().size();
    // Characters take positions 0 to characters-1 and corporations follow. With 3 characters and 2
    // corporations, the second corporation has position 4; its row n=2 gets (2x5+4) % m_count, so
    // with 7 structures kFirstID itself.
    const qint64 position = corporation ? characters + ownerID - World::kFirstCorporationID
                                        : ownerID - World::kFirstCharacterID;
    return kFirstID + (n * owners + position) % m_count;
}

void LockedStructures::place(const World& world, int ownerID, bool corporation, QJsonArray* rows,
                             const QString& idMember, qint64 idModulus, int every, int divisor,
                             bool stationsOnly) const {
    // With no structures rows stay as they are, and structureFor never divides by zero.
    if (m_count <= 0) {
        return;
    }
    for (qsizetype i = 0; i < rows->size(); ++i) {
        QJsonObject row = rows->at(i).toObject();
        // the row's number within its owner's list, read from its id
        const qint64 n = row.value(idMember).toInteger() % idModulus / divisor;
        if (n % every != 0 || (stationsOnly && !InNpcStation(row))) {
            continue;
        }
        row.insert(QStringLiteral("location_id"), structureFor(world, ownerID, corporation, n));
        if (row.contains(QLatin1String("location_type"))) {
            row.insert(QStringLiteral("location_type"), QStringLiteral("item"));
        }
        // QJsonArray hands out copies, so the edited row must be written back.
        rows->replace(i, row);
    }
}

void LockedStructures::placeAssets(const World& world, int ownerID, bool corporation,
                                   QJsonArray* rows) const {
    // item ids: 10^12 + 10^6 x owner + n
    place(world, ownerID, corporation, rows, QStringLiteral("item_id"), 1000000, 2, 1, true);
}

void LockedStructures::placeOrders(const World& world, int ownerID, bool corporation,
                                   QJsonArray* rows) const {
    // order ids: 2.5 x 10^9 + 10^5 x owner + n
    place(world, ownerID, corporation, rows, QStringLiteral("order_id"), 100000, 2, 1, false);
}

// Transaction ids step by 2 per row, so divisor 2 recovers the row and every 4 keeps each fourth:
// suffix 16 is row 8 and moves, suffix 18 is row 9 and stays.
void LockedStructures::placeTransactions(const World& world, int ownerID, bool corporation,
                                         QJsonArray* rows) const {
    // transaction ids: 3 x 10^9 + 10^7 x wallet + 2 x row
    place(world, ownerID, corporation, rows, QStringLiteral("transaction_id"), 10000000, 4, 2,
          false);
}

}  // namespace eveapisim
