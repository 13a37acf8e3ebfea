#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include "PriceDocuments.h"
#include "World.h"

// The JSON bodies of the ESI routes, built from the same world rows as the XML documents.
namespace eveapisim {

QJsonObject EsiCharacterJson(const World& world, const SimCharacter& character);
QJsonArray EsiCorporationWalletsJson(const World& world, int corporationID);
QJsonArray EsiJournalJson(const QList<JournalRow>& rows);
// The same list written straight as JSON text: a page of thousands of rows is built several
// times faster than through QJsonDocument, so the simulator's own work weighs as little in a
// benchmark of the journal walk as its XML pages do.
QByteArray EsiJournalText(const QList<JournalRow>& rows);
QJsonArray EsiTransactionsJson(const QList<SimTransactionRow>& rows, bool corporation);
// Open orders (orderState 0) or the history (2 expired, 3 cancelled); orders in the other
// states have no ESI counterpart and are left out.
QJsonArray EsiOrdersJson(const QList<SimOrderRow>& rows, bool corporation, bool history);
// The asset trees as one flat list, each container before its contents, which name it in
// location_id: the rows from `first` on, `count` at most (one page, so that a list of 100,000
// items costs a page of JSON a request); `total` the length of the whole list.
QJsonArray EsiAssetsJson(const QList<AssetNode>& items, qint64 first, qint64 count, qint64* total);
// The roles the world gives a character: Director, Accountant and Trader for the character each
// corporation key was made with, none for the others.
QStringList WorldRoles(const World& world, int characterID);
QJsonObject EsiRolesJson(const QStringList& roles);
// False for an id that is neither an NPC station nor an outpost.
bool EsiStationJson(qint64 stationID, QJsonObject* out);
QJsonObject EsiStatusJson(const World& world, qint64 now);
// Average and adjusted prices of every type with a base price, traded on the market or not.
QJsonArray EsiMarketPricesJson(quint64 seed);
// Public market orders as the region orders route lists them, written straight as JSON text.
QByteArray EsiRegionOrdersText(const QList<SimMarketOrder>& orders);

}  // namespace eveapisim
