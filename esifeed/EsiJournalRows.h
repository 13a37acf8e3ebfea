#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/Money.h"
#include "esifeed/EsiJsonList.h"

// One entry of an ESI journal page. Texts are views into the answer's body, or into the
// reader's own copy when the JSON escaped a character.
struct EsiJournalRow {
    std::int64_t id = 0;
    std::string_view date;  // "2026-11-02T09:30:00Z"
    std::string_view refType;
    std::int64_t firstPartyID = 0;  // 0: absent
    std::int64_t secondPartyID = 0;
    bool hasAmount = false;
    Money amount;  // read from the number's text: four decimals as sent
    bool hasBalance = false;
    Money balance;
    std::string_view reason;
    std::int64_t contextID = 0;
    std::string_view contextType;
};

// Reads the rows of a journal page in one pass over the JSON, without building a document:
// a journal walk reads hundreds of thousands of rows. Members the journal does not use, and any
// nested values, are skipped.
class EsiJournalRows {
public:
    // False with a one-line reason when the body is no JSON list of objects. The rows refer to
    // `body`, which must outlive them.
    bool Read(const QByteArray& body, QString* error);
    const std::vector<EsiJournalRow>& Rows() const { return m_rows; }

private:
    std::vector<EsiJournalRow> m_rows;
    EsiJsonList m_list;
};
