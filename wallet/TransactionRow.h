#pragma once

#include <QDateTime>
#include <cstdint>
#include <string_view>

#include "app/Money.h"

// One market purchase or sale as a page brought it, whichever road: the values of its own
// columns of "twnav_tWalletTransactions", before the owner's columns and the static data are
// added. Texts are UTF-8 views into the page (the XML document or the ESI answer, or the
// reader's own copies) and live as long as it does.
struct TransactionRow {
    enum : std::uint8_t { Sell = 1, Buy = 2 };              // transactionType
    enum : std::uint8_t { Personal = 1, Corporation = 2 };  // transactionFor

    Money transactionID;
    std::string_view dateText;  // "yyyy-mm-dd hh:nn:ss", stored as TransactionDateTimeStr
    QDateTime when;             // the same wall-clock value, held as UTC
    std::int32_t quantity = 0;
    std::int64_t typeID = 0;
    Money price;  // per unit, as sent; stored as its absolute value
    // A client the ClientID column cannot hold is stored as 0, with its name.
    std::int64_t clientID = 0;
    std::string_view clientName;
    // The member who traded, on a corporation's page (-1 when the page does not say).
    std::int64_t characterID = 0;
    std::string_view characterName;
    std::int64_t stationID = 0;  // -1 for a structure
    // 0: the station's, from the station table; a structure's come with the row.
    std::int32_t solarSystemID = 0;
    std::int32_t regionID = 0;
    std::uint8_t transactionType = Sell;
    std::uint8_t transactionFor = Personal;
};
