#include "esifeed/EsiJournalRows.h"

#include "wallet/JournalRow.h"

namespace {

std::string_view* textMember(std::string_view key, EsiJournalRow* row) {
    if (key == "date") {
        return &row->date;
    }
    if (key == "ref_type") {
        return &row->refType;
    }
    if (key == "reason") {
        return &row->reason;
    }
    if (key == "context_id_type") {
        return &row->contextType;
    }
    return nullptr;
}

std::int64_t* idMember(std::string_view key, EsiJournalRow* row) {
    if (key == "id") {
        return &row->id;
    }
    if (key == "first_party_id") {
        return &row->firstPartyID;
    }
    if (key == "second_party_id") {
        return &row->secondPartyID;
    }
    if (key == "context_id") {
        return &row->contextID;
    }
    return nullptr;
}

// Reads one member of an entry into `row`; false with the reason in `why` when a member the
// journal uses has a value of the wrong type. null stands for a member left out; the members an
// entry cannot do without are checked once the entry is read.
bool member(std::string_view key, const EsiJsonList::Value& value, EsiJournalRow* row,
            const char** why) {
    using Kind = EsiJsonList::Value::Kind;
    const bool null = value.kind == Kind::Null;
    if (std::string_view* const text = textMember(key, row)) {
        *why = "a member of the wrong type";
        if (value.kind == Kind::Text) {
            *text = value.text;
        }
        return null || value.kind == Kind::Text;
    }
    const bool money = key == "amount" || key == "balance";
    std::int64_t* const id = idMember(key, row);
    if (!id && !money) {
        return true;  // a member the journal does not use
    }
    if (value.kind == Kind::Text || value.kind == Kind::Nested) {
        *why = "a member of the wrong type";
        return false;
    }
    if (id) {
        *why = "an id that is no whole number of 64 bits";
        return null || EsiJsonScanner::Whole(value.text, id);
    }
    bool& has = key == "amount" ? row->hasAmount : row->hasBalance;
    Money& number = key == "amount" ? row->amount : row->balance;
    has = !null;
    number = Money();
    *why = "a number is not finite or beyond its range";
    return null || EsiJsonScanner::Currency(value.text, &number);
}

}  // namespace

bool EsiJournalRows::Read(const QByteArray& body, QString* error) {
    m_rows.clear();
    m_rows.reserve(2500);
    EsiJournalRow* row = nullptr;
    const bool read = m_list.Read(
        body, "The journal page", [&] { row = &m_rows.emplace_back(); },
        [&](std::string_view key, const EsiJsonList::Value& value, const char** reason) {
            return member(key, value, row, reason);
        },
        [&](const char** reason) {
            *reason = "an entry without its id, date or ref_type";
            return row->id != 0 && !row->date.empty() && !row->refType.empty();
        },
        error);
    if (!read) {
        m_rows.clear();
        return false;
    }
    return true;
}
