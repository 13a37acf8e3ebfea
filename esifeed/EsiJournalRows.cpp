#include "esifeed/EsiJournalRows.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <string>

#include "esifeed/EsiJsonScanner.h"
#include "wallet/JournalRow.h"

namespace {

using Scanner = EsiJsonScanner;

bool whole(std::string_view text, std::int64_t* value) {
    return EsiJsonScanner::Whole(text, value);
}

bool currency(std::string_view text, Money* value) {
    return EsiJsonScanner::Currency(text, value);
}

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

// Reads one member of an entry into `row`; false with the reason in `why` when the entry
// cannot be read or a member the journal uses has a value of the wrong type.
bool member(Scanner& scan, EsiJournalRow* row, const char** why) {
    std::string_view key;
    if (!scan.string(&key) || !scan.take(':')) {
        *why = "an entry cannot be read";
        return false;
    }
    std::string_view* const text = textMember(key, row);
    std::int64_t* const id = idMember(key, row);
    const bool money = key == "amount" || key == "balance";
    const bool used = text || id || money;
    const char next = scan.peek();
    if (next == '{' || next == '[' || (next == '"' && !text)) {
        if (used) {
            *why = "a member of the wrong type";
            return false;
        }
        if (!scan.skipValue()) {
            *why = "an entry cannot be read";
            return false;
        }
        return true;
    }
    if (next == '"') {
        if (!scan.string(text)) {
            *why = "an entry cannot be read";
            return false;
        }
        return true;
    }
    const std::string_view value = scan.literal();
    if (value.empty()) {
        *why = "an entry cannot be read";
        return false;
    }
    // null stands for a member left out; the members an entry cannot do without are checked
    // once the entry is read.
    const bool null = value == "null";
    if (text) {
        if (!null) {
            *why = "a member of the wrong type";
            return false;
        }
    } else if (id) {
        if (!null && !whole(value, id)) {
            *why = "an id that is no whole number of 64 bits";
            return false;
        }
    } else if (key == "amount" || key == "balance") {
        bool& has = key == "amount" ? row->hasAmount : row->hasBalance;
        Money& number = key == "amount" ? row->amount : row->balance;
        has = !null;
        number = Money();
        if (has && !currency(value, &number)) {
            *why = "a number is not finite or beyond its range";
            return false;
        }
    }
    return true;
}

}  // namespace

bool EsiJournalRows::Read(const QByteArray& body, QString* error) {
    m_rows.clear();
    m_unescaped.clear();
    Scanner scan(body.constData(), body.constData() + body.size(), m_unescaped);
    const auto fail = [&](const char* what) {
        if (error) {
            *error =
                QStringLiteral("The journal page cannot be read (%1).").arg(QLatin1String(what));
        }
        m_rows.clear();
        return false;
    };
    if (!scan.take('[')) {
        return fail("no list");
    }
    if (scan.take(']')) {
        return scan.atEnd() || fail("text after the list");
    }
    m_rows.reserve(2500);
    do {
        if (!scan.take('{')) {
            return fail("an entry is no object");
        }
        EsiJournalRow& row = m_rows.emplace_back();
        if (!scan.take('}')) {
            do {
                const char* why = nullptr;
                if (!member(scan, &row, &why)) {
                    return fail(why);
                }
            } while (scan.take(','));
            if (!scan.take('}')) {
                return fail("an entry is not closed");
            }
        }
        if (row.id == 0 || row.date.empty() || row.refType.empty()) {
            return fail("an entry without its id, date or ref_type");
        }
    } while (scan.take(','));
    if (!scan.take(']') || !scan.atEnd()) {
        return fail("the list is not closed");
    }
    return true;
}
