#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "esifeed/EsiJsonList.h"
#include "wallet/TransactionRow.h"

// Reads the rows of an ESI transactions answer in one pass over the JSON, straight into the
// rows the transaction import stores, without building a document. Every member a row is made
// of must be there with a value of its type; ids are read as 64-bit numbers and unit_price as
// Money, both exactly from the JSON text. ESI sends no names: clientName is left for the feed.
// A location is the row's stationID as sent; the feed turns a structure into -1.
class EsiTransactionRows {
public:
    // False with a one-line reason when the body is no JSON list of transactions or holds one
    // that cannot be stored. `corporation`: the answer of a corporation's wallet, whose rows are
    // all the corporation's. The rows refer to `body`, which must outlive them.
    bool Read(const QByteArray& body, bool corporation, QString* error);
    std::vector<TransactionRow>& Rows() { return m_rows; }

private:
    std::vector<TransactionRow> m_rows;
    EsiJsonList m_list;
    // The dates in the stored form, which the rows' dateText refer to.
    std::deque<std::array<char, 19>> m_dates;
};
