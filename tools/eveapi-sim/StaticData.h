#pragma once

#include <QList>

// The fixed catalogue the simulated world draws from: item types, NPC stations, outposts,
// journal reference types and the names of people and corporations.
namespace eveapisim {

struct SimType {
    int typeID;
    const char* name;
    qint64 basePriceCents;  // a typical unit price in hundredths of ISK
};

struct SimStation {
    int stationID;
    const char* name;
    int solarSystemID;
    const char* solarSystemName;
    int regionID;
};

struct SimOutpost {
    int stationID;
    const char* name;
    int stationTypeID;
    int solarSystemID;
};

struct SimRefType {
    int refTypeID;
    const char* name;
};

struct SimNpc {
    int id;
    const char* name;
};

// Type ids the asset trees and transactions use by name.
namespace types {
constexpr int kTritanium = 34;
constexpr int kPyerite = 35;
constexpr int kOffice = 27;
constexpr int kRifter = 587;
constexpr int kRifterBlueprint = 691;
constexpr int kGiantSecureContainer = 11489;
constexpr int kControlTower = 16213;
constexpr int kFuelBlock = 4051;
constexpr int kAcolyte = 2203;
}  // namespace types

// Reference types used by the journal rows.
namespace reftypes {
constexpr int kPlayerTrading = 1;
constexpr int kMarketTransaction = 2;
constexpr int kPlayerDonation = 10;
constexpr int kAgentMissionReward = 33;
constexpr int kCorporationAccountWithdrawal = 37;
constexpr int kMarketEscrow = 42;
constexpr int kBrokersFee = 46;
constexpr int kTransactionTax = 54;
constexpr int kBountyPrizes = 85;
}  // namespace reftypes

const QList<SimType>& Types();
const SimType* FindType(int typeID);
// Types that are traded on the market (transactions, orders, price documents).
const QList<SimType>& MarketTypes();
const QList<SimStation>& Stations();
const QList<SimOutpost>& Outposts();
const QList<SimRefType>& RefTypes();
const QList<SimNpc>& Clients();  // NPC-like trade partners of the transactions

constexpr int kConcordID = 1000125;
constexpr char kConcordName[] = "CONCORD";
constexpr int kCommerceCommissionID = 1000132;
constexpr char kCommerceCommissionName[] = "Secure Commerce Commission";
// A corporation outside the world that owns some outposts.
constexpr int kOutsideCorporationID = 98900001;
constexpr char kOutsideCorporationName[] = "Northern Ampersand & Co";

const QList<const char*>& FirstNames();
const QList<const char*>& LastNames();
const QList<const char*>& CorporationNames();

}  // namespace eveapisim
