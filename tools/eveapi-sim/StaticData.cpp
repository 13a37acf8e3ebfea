/*
 * Holds the fixed reference tables of the simulated world: item types, stations, outposts, journal
 * reference types, client names and the name parts used for generated characters and corporations.
 * Each accessor returns a reference to a function-local static list built on first call, so the
 * references and element pointers stay valid for the whole process. FindType() searches Types()
 * and MarketTypes() copies its leading entries, so both follow the order of that list.
 */
#include "StaticData.h"

namespace eveapisim {

// Each entry pairs a type ID with its name and a number. Order matters: MarketTypes() takes
// entries by position.
const QList<SimType>& Types() {
    static const QList<SimType> list = {
        {34, "Tritanium", 500},
        {35, "Pyerite", 1000},
        {36, "Mexallon", 4000},
        {37, "Isogen", 6000},
        {38, "Nocxium", 50000},
        {39, "Zydrine", 100000},
        {40, "Megacyte", 250000},
        {587, "Rifter", 40000000},
        {24698, "Drake", 4500000000},
        {2203, "Acolyte I", 250000},
        {4051, "Caldari Fuel Block", 1500000},
        {11489, "Giant Secure Container", 300000000},
        {691, "Rifter Blueprint", 280000000},
        {16213, "Caldari Control Tower", 40000000000},
        {27, "Office", 0},
    };
    return list;
}

// A linear search; the returned pointer points into the static list and stays valid, and an
// unknown ID gives null.
const SimType* FindType(int typeID) {
    for (const SimType& type : Types()) {
        if (type.typeID == typeID) {
            return &type;
        }
    }
    return nullptr;
}

const QList<SimType>& MarketTypes() {
    // The first 11 entries, Tritanium through Caldari Fuel Block, so the last four types are left
    // out. Inserting an entry earlier in Types() would shift this set.
    static const QList<SimType> list = Types().mid(0, 11);
    return list;
}

// Each entry holds two names and three numeric IDs; the names are the plain text the tables
// return.
const QList<SimStation>& Stations() {
    static const QList<SimStation> list = {
        {60003760, "Jita IV - Moon 4 - Caldari Navy Assembly Plant", 30000142, "Jita", 10000002},
        {60008494, "Amarr VIII (Oris) - Emperor Family Academy", 30002187, "Amarr", 10000043},
        {60011866, "Dodixie IX - Moon 20 - Federation Navy Assembly Plant", 30002659, "Dodixie",
         10000032},
        {60004588, "Rens VI - Moon 8 - Brutor Tribe Treasury", 30002510, "Rens", 10000030},
        {60005686, "Hek VIII - Moon 12 - Boundless Creation Factory", 30002053, "Hek", 10000042},
    };
    return list;
}

// Names include quotes, apostrophes and '&', which reach any output built from them unchanged.
const QList<SimOutpost>& Outposts() {
    static const QList<SimOutpost> list = {
        {61000042, "6VDT-H VII - Quiet Ledger Haven", 21644, 30004759},
        {61000107, "F-88PJ IV - Meridian's Rest", 21645, 30004812},
        {61000318, "RQH-MY II - Freeport \"Tallow\"", 21646, 30001198},
        {61000555, "UALX-3 IX - Deep Ampersand & Anchor", 21642, 30004714},
    };
    return list;
}

// IDs skip values (for example 18, 30 to 32), so entries must be found by ID, not by position.
const QList<SimRefType>& RefTypes() {
    static const QList<SimRefType> list = {
        {0, "Undefined"},
        {1, "Player Trading"},
        {2, "Market Transaction"},
        {3, "GM Cash Transfer"},
        {4, "ATM Withdraw"},
        {5, "ATM Deposit"},
        {6, "Backward Compatible"},
        {7, "Mission Reward"},
        {8, "Clone Activation"},
        {9, "Inheritance"},
        {10, "Player Donation"},
        {11, "Corporation Payment"},
        {12, "Docking Fee"},
        {13, "Office Rental Fee"},
        {14, "Factory Slot Rental Fee"},
        {15, "Repair Bill"},
        {16, "Bounty"},
        {17, "Bounty Prize"},
        {19, "Insurance"},
        {20, "Mission Expiration"},
        {21, "Mission Completion"},
        {22, "Shares"},
        {23, "Courier Mission Escrow"},
        {24, "Mission Cost"},
        {25, "Agent Miscellaneous"},
        {26, "LP Store"},
        {27, "Agent Location Services"},
        {28, "Agent Donation"},
        {29, "Agent Security Services"},
        {33, "Agent Mission Reward"},
        {34, "Agent Mission Time Bonus Reward"},
        {35, "CSPA"},
        {37, "Corporation Account Withdrawal"},
        {38, "Corporation Dividend Payment"},
        {39, "Corporation Registration Fee"},
        {42, "Market Escrow"},
        {44, "Market Fine Paid"},
        {46, "Brokers Fee"},
        {47, "Corporation Bulk Payment"},
        {50, "Alliance Maintainance Fee"},
        {54, "Transaction Tax"},
        {55, "Jump Clone Installation Fee"},
        {56, "Manufacturing"},
        {63, "Contract"},
        {85, "Bounty Prizes"},
        {97, "Customs Office Import Duty"},
        {120, "Industry Facility Tax"},
    };
    return list;
}

// Eight fixed entries with consecutive IDs; some names contain '<', '>', '&' or an apostrophe.
const QList<SimNpc>& Clients() {
    static const QList<SimNpc> list = {
        {90500001, "Hadrik Solenne"}, {90500002, "Imre Kastavo"},     {90500003, "Lune D'Arvell"},
        {90500004, "Tesh Ombrakar"},  {90500005, "Varro <Trader>"},   {90500006, "Nyssa Qel"},
        {90500007, "Bram & Brae"},    {90500008, "Ottilie Marchand"},
    };
    return list;
}

// Ten first names; paired with the nine last names below they allow 90 different combinations.
const QList<const char*>& FirstNames() {
    static const QList<const char*> list = {"Orrin",   "Mira",    "Tavo", "Kel",  "Ysolde",
                                            "Brannic", "Aveline", "Juro", "Sefa", "Dax"};
    return list;
}

// Nine last names, one of them with an apostrophe.
const QList<const char*>& LastNames() {
    static const QList<const char*> list = {"Vask",    "O'Dara",   "Tallowmere", "Hask",  "Ilmari",
                                            "Corvane", "Rookwood", "Sundqvist",  "Marrow"};
    return list;
}

// Six corporation names, some with '&' or an apostrophe.
const QList<const char*>& CorporationNames() {
    static const QList<const char*> list = {"Vask & Sons Logistics",    "Ninth Meridian Holdings",
                                            "Quiet Ledger Cooperative", "Tallow Road Traders",
                                            "Brannic's Salvage",        "Open Hangar Collective"};
    return list;
}

}  // namespace eveapisim
