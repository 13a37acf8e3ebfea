/*
 * Imports one page of wallet transactions inside one database transaction. ReadRows turns the row
 * nodes of a rowset into TransactionRow values. Import then runs these steps in order: it asks in
 * chunks which (transactionID, type) pairs are already stored for the side, looks up the journal
 * tax of each new sale, completes the admitted new rows with station and type data cached in
 * Statements, inserts them only after the whole page has been walked, and commits. The statements
 * come from PreparedFor and are reused from page to page. On PostgreSQL, runs of new rows go in
 * through multi-row inserts. A stop request returns before anything is inserted.
 */
#include "wallet/cEVEWalletTransactionPage.h"

#include <QByteArrayView>
#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "accounts/cEVEChar.h"
#include "accounts/modDBLog.h"
#include "app/Clock.h"
#include "app/NumberReader.h"
#include "app/RunState.h"
#include "app/RunTimeError.h"
#include "app/UiPump.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBPrepared.h"
#include "app/db/cDBTransaction.h"
#include "refdata/cEVEItemUtil.h"
#include "refdata/cEVEStationUtil.h"
#include "wallet/cEVEWalletTransaction.h"
#include "wallet/modWallet.h"

namespace {

// Keys asked for in one query at the most: a whole page.
constexpr int kKeysPerQuery = modWallet::kPageRows;
// PostgreSQL: the most new transactions inserted by one statement.
constexpr size_t kBatchRows = 64;
// This must equal the number of placeholders in InsertStatement, because row k of a batch binds
// from k * 25 onward. For example, the fourth row, k = 3, starts at 75.
constexpr int kInsertColumns = 25;

// Wraps the bytes of the string without copying them.
QByteArrayView view(std::string_view text) {
    return QByteArrayView(text.data(), static_cast<qsizetype>(text.size()));
}

// A value of a 32-bit column; beyond its range the row cannot be stored: "Overflow", as the
// document readers raise it.
std::int32_t column32(std::int64_t value) {
    // The value is checked against the int32 range: 2147483647 passes, while 2147483648 or
    // -2147483649 raises the overflow error, which stops the whole page.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        throw RunTimeError(RunTimeError::kOverflow, QStringLiteral("Foxfetch"),
                           QStringLiteral("Overflow"));
    }
    return static_cast<std::int32_t>(value);
}

// The attributes a transaction is made of, in one pass over the row's attributes; the first of
// a repeated name counts, and a missing one reads as "".
enum Attribute {
    // Each value is both an index into kAttributeNames and a bit in the seen mask of attributes(),
    // so the twelve entries fit easily in 32 bits.
    kCharacterID,
    kCharacterName,
    kClientID,
    kClientName,
    kPrice,
    kQuantity,
    kStationID,
    kDateTime,
    kTransactionFor,
    kTransactionID,
    kTransactionType,
    kTypeID,
    kAttributes
};
// The names must stay in the same order as the Attribute values, because the enum indexes this
// array.
constexpr const char* kAttributeNames[kAttributes] = {
    "characterID",    "characterName", "clientID",        "clientName",
    "price",          "quantity",      "stationID",       "transactionDateTime",
    "transactionFor", "transactionID", "transactionType", "typeID"};

struct Attributes {
    const char* text[kAttributes];
};

// Every slot starts as "", so a missing attribute reads as an empty text. Bit c of seen stops a
// repeated name from overwriting the first one, and the inner break stops the search once a name
// has matched. The returned pointers point into the pugixml document, so they are valid only while
// that document is.
Attributes attributes(const pugi::xml_node& row) {
    Attributes a;
    std::uint32_t seen = 0;
    for (int c = 0; c < kAttributes; ++c) {
        a.text[c] = "";
    }
    for (const pugi::xml_attribute& attribute : row.attributes()) {
        const char* name = attribute.name();
        for (int c = 0; c < kAttributes; ++c) {
            if (!(seen & (1u << c)) && std::strcmp(name, kAttributeNames[c]) == 0) {
                a.text[c] = attribute.value();
                seen |= 1u << c;
                break;
            }
        }
    }
    return a;
}

// Only the ASCII letters A to Z in text are folded to lower case, and lower must already be in
// lower case. Both strings have to end together: "BUY" matches "buy", while "buys" and "bu" do
// not.
bool equalsIgnoringCase(const char* text, const char* lower) {
    for (; *lower != '\0'; ++text, ++lower) {
        const char c = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
        if (c != *lower) {
            return false;
        }
    }
    return *text == '\0';
}

// "yyyymmddhhnnss" of a stored date-time column's text; the zero date-time for none.
std::string compactStored(QByteArrayView text) {
    // Only the digits among the first 19 characters are kept. For example, "2015-03-04 05:06:07"
    // gives "20150304050607", and the T form of that date gives the same result.
    std::string digits;
    if (text.size() >= 19) {
        for (qsizetype i = 0; i < 19; ++i) {
            if (text[i] >= '0' && text[i] <= '9') {
                digits += text[i];
            }
        }
        // When a text of at least 19 characters does not yield exactly 14 digits, it falls through
        // to the checks below.
        if (digits.size() == 14) {
            return digits;
        }
    }
    if (text.isEmpty()) {
        return "18991230000000";
    }
    // A text that is shorter or differently shaped is parsed as an ISO date-time and reformatted
    // to the same 14-digit layout.
    const QDateTime when = QDateTime::fromString(QString::fromUtf8(text), Qt::ISODate);
    return when.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString();
}

}  // namespace

// Each of the three key-list queries is a prefix ending in "IN (". For(n) gives the prepared
// statement for n keys, and Length(n) gives how many key slots it binds. The callers fill any
// spare slots with the first key of the chunk; because IN ignores repeated values, the padding
// does not change which rows come back.
struct cEVEWalletTransactionPage::Statements {
    explicit Statements(cDBConnection& db)
        : exists(db, QStringLiteral("SELECT transactionID, TransactionType FROM "
                                    "twnav_tWalletTransactions WHERE CharOrCorp = ? AND "
                                    "transactionID IN (")),
          marketEntries(db, QStringLiteral("SELECT argName1, refID, journalDateTime, ID FROM "
                                           "twnav_tWalletJournal WHERE (refTypeID = 2) AND "
                                           "argName1 IN (")),
          taxes(db, QStringLiteral("SELECT refIDUnique, amount, CharOrCorp, WalletID, characterID, "
                                   "ID FROM twnav_tWalletJournal WHERE refIDUnique IN (")),
          insert(db, cEVEWalletTransaction::InsertStatement(), cDBPrepared::Identity::Returned),
          batched(db.provider() == cDBConnection::Provider::PostgreSQL),
          m_db(db) {}
    bool prepared() const { return insert.IsPrepared(); }
    // The insert of `rows` rows (a power of two up to kBatchRows), prepared at its first use.
    cDBPrepared& batch(size_t rows) {
        // Finds the smallest slot s for which 2 << s is at least rows: 2 rows go to slot 0, 4 to
        // slot 1 and 64 to slot 5.
        size_t slot = 0;
        while ((size_t{2} << slot) < rows) {
            ++slot;
        }
        // Each batch size is prepared the first time it is needed and then kept with the other
        // statements for later pages.
        if (!batches[slot]) {
            batches[slot] = std::make_unique<cDBPrepared>(
                m_db,
                modWallet::BatchInsert(cEVEWalletTransaction::InsertStatement(),
                                       static_cast<int>(rows)),
                cDBPrepared::Identity::Returned);
        }
        return *batches[slot];
    }
    modWallet::KeyListQuery exists;
    modWallet::KeyListQuery marketEntries;
    modWallet::KeyListQuery taxes;
    cDBPrepared insert;
    // PostgreSQL: new rows go in up to kBatchRows per statement (a round trip each instead of
    // one per row); a shorter run of rows by the fewest statements of 2, 4, ... rows.
    const bool batched;
    std::unique_ptr<cDBPrepared> batches[6];  // 2, 4, ..., 64 rows

    // The reference data of a station (solar system, region) and of an item type (group,
    // market group), read once per walk: it does not change while the walk runs. A lookup
    // that raises is not kept.
    using Pair = std::pair<std::int32_t, std::int32_t>;
    // Returns the cached pair when there is one. A lookup that raises leaves the station uncached,
    // but any result that does come back is cached, zero included.
    Pair station(std::int32_t stationID) {
        const auto known = stations.find(stationID);
        if (known != stations.end()) {
            return known->second;
        }
        // The solar system and the region are both read before the pair is cached, so a failure of
        // either lookup caches nothing.
        const std::int32_t solarSystem = cEVEStationUtil::GetSolarSystemIDForStationID(stationID);
        const Pair found{solarSystem, cEVEStationUtil::GetRegionIDForStationID(stationID)};
        stations.emplace(stationID, found);
        return found;
    }
    Pair type(std::int32_t typeID) {
        const auto known = types.find(typeID);
        if (known != types.end()) {
            return known->second;
        }
        const std::int32_t group = cEVEItemUtil::GetGroupIDByItemID(typeID);
        const Pair found{group, cEVEItemUtil::GetMarketGroupIDByItemID(typeID)};
        types.emplace(typeID, found);
        return found;
    }
    std::unordered_map<std::int32_t, Pair> stations;
    std::unordered_map<std::int32_t, Pair> types;

private:
    // Used only by batch(), to prepare the multi-row inserts.
    cDBConnection& m_db;
};

cEVEWalletTransactionPage::cEVEWalletTransactionPage() = default;
cEVEWalletTransactionPage::~cEVEWalletTransactionPage() = default;

// Import calls this before anything else, because storedFlags, storedTaxes, insert and fail all
// use m_statements and m_db.
cEVEWalletTransactionPage::Statements& cEVEWalletTransactionPage::statements(cDBConnection& db) {
    return modWallet::PreparedFor(db, m_statements, m_db,
                                  QStringLiteral("transactions' statements"));
}

// Returns one flag per row. A row counts as stored only when its id is stored for this CharOrCorp
// with the same type, so a sale and a purchase that share an id are told apart. The query runs
// once for each chunk of up to kKeysPerQuery rows.
std::vector<char> cEVEWalletTransactionPage::storedFlags(const std::vector<TransactionRow>& rows,
                                                         std::int32_t charOrCorp) {
    std::vector<char> stored(rows.size(), 0);
    if (rows.empty()) {
        return stored;
    }
    std::set<std::pair<std::int64_t, std::int64_t>> found;
    for (size_t first = 0; first < rows.size(); first += kKeysPerQuery) {
        const size_t end = std::min(rows.size(), first + kKeysPerQuery);
        cDBPrepared& exists = m_statements->exists.For(end - first);
        exists.BindInteger(0, charOrCorp);
        for (int i = 0; i < modWallet::KeyListQuery::Length(end - first); ++i) {
            // Slots beyond the chunk repeat its first key.
            const size_t at = first + i < end ? first + i : first;
            exists.BindDecimal(1 + i, rows[at].transactionID);
        }
        if (exists.Execute()) {
            for (; !exists.AtEnd(); exists.MoveNext()) {
                found.emplace(exists.GetInt64(0), exists.GetInt64(1));
            }
        }
        // The statement is reset before the error check, so it can be reused even after a failed
        // run.
        exists.Reset();
        // A test that cannot answer must not be read as "not stored".
        RaiseFirstError(*m_db);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        // The id is compared as a whole number and the type as its integer value, matching how the
        // pairs were read into found.
        stored[i] = found.contains({rows[i].transactionID.toWhole(), rows[i].transactionType});
    }
    return stored;
}

// Works in two steps. First it finds each sale's journal market entries (refTypeID 2 whose
// argName1 is the sale id as text) and builds a tax key from each entry: its compact date-time
// followed by its refID plus one. Then it reads the journal rows stored under those keys. For
// example, an entry with refID 5000 at "2015-03-04 05:06:07" gives the key "201503040506075001".
// The result holds one absolute tax per sale for which a tax was found.
std::vector<std::pair<std::int64_t, Money>> cEVEWalletTransactionPage::storedTaxes(
    const std::vector<std::int64_t>& sales) {
    std::vector<std::pair<std::int64_t, Money>> result;
    if (sales.empty()) {
        return result;
    }
    cDBConnection& db = *m_db;
    // The market entries of each sale, in the order they were stored: the entry one refID
    // later in the same second is the tax.
    std::map<std::int64_t, std::vector<std::pair<std::int64_t, std::string>>> entries;
    std::vector<std::string> names;
    for (const std::int64_t sale : sales) {
        names.push_back(std::to_string(sale));
    }
    for (size_t first = 0; first < names.size(); first += kKeysPerQuery) {
        const size_t end = std::min(names.size(), first + kKeysPerQuery);
        cDBPrepared& market = m_statements->marketEntries.For(end - first);
        for (int i = 0; i < modWallet::KeyListQuery::Length(end - first); ++i) {
            market.BindUtf8(i, view(names[first + i < end ? first + i : first]));
        }
        if (market.Execute()) {
            for (; !market.AtEnd(); market.MoveNext()) {
                // argName1 comes back as text and is parsed back into the sale id that grouped it.
                const std::int64_t sale = market.GetText(0).toLongLong();
                const Money next = market.GetMoney(1) + Money::fromWhole(1);
                // The pair starts with the journal row's ID, so the sort below puts each sale's
                // entries in the order they were stored.
                entries[sale].emplace_back(market.GetInt64(3), compactStored(market.GetUtf8(2)) +
                                                                   std::to_string(next.toWhole()));
            }
        }
        market.Reset();
        RaiseFirstError(db);
    }
    std::vector<std::string> keys;
    for (auto& [sale, list] : entries) {
        std::sort(list.begin(), list.end());
        for (const auto& entry : list) {
            keys.push_back(entry.second);
        }
    }
    // The first stored row of each tax key, in the order the refIDUnique index keeps them.
    struct Tax {
        // The tuple is (CharOrCorp, WalletID, characterID, ID) and is compared lexicographically;
        // the smallest tuple wins among rows that share a key.
        std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t> order;
        bool hasAmount;
        Money amount;
    };
    std::unordered_map<std::string, Tax> taxes;
    for (size_t first = 0; first < keys.size(); first += kKeysPerQuery) {
        const size_t end = std::min(keys.size(), first + kKeysPerQuery);
        cDBPrepared& amounts = m_statements->taxes.For(end - first);
        for (int i = 0; i < modWallet::KeyListQuery::Length(end - first); ++i) {
            amounts.BindUtf8(i, view(keys[first + i < end ? first + i : first]));
        }
        if (amounts.Execute()) {
            for (; !amounts.AtEnd(); amounts.MoveNext()) {
                const QByteArrayView key = amounts.GetUtf8(0);
                const Tax tax{{amounts.GetInt64(2), amounts.GetInt64(3), amounts.GetInt64(4),
                               amounts.GetInt64(5)},
                              !amounts.IsNull(1),
                              amounts.GetMoney(1)};
                auto [it, added] = taxes.try_emplace(
                    std::string(key.data(), static_cast<size_t>(key.size())), tax);
                if (!added && tax.order < it->second.order) {
                    it->second = tax;
                }
            }
        }
        amounts.Reset();
        RaiseFirstError(db);
    }
    // For each sale, the first entry in stored order whose key has an amount gives the tax, and
    // the loop stops there. A negative journal amount becomes positive, so -12.5 gives 12.5. A
    // sale with no match is left out of the result.
    for (const auto& [sale, list] : entries) {
        for (const auto& entry : list) {
            const auto tax = taxes.find(entry.second);
            if (tax != taxes.end() && tax->second.hasAmount) {
                const Money amount = tax->second.amount;
                result.emplace_back(sale, amount < Money() ? -amount : amount);
                break;
            }
        }
    }
    return result;
}

// A new transaction of the page, completed for its insert.
struct cEVEWalletTransactionPage::NewRow {
    // Points into the rows vector passed to Import, so it is valid only while that vector is
    // neither changed nor destroyed.
    const TransactionRow* row;
    std::int32_t typeID = 0;
    std::int32_t stationID = 0;
    std::int32_t clientID = 0;
    std::int32_t characterID = 0;
    std::int32_t groupID = 0;
    std::int32_t marketGroupID = 0;
    std::int32_t solarSystemID = 0;
    std::int32_t regionID = 0;
    Money salesTax;
};

// Clears the output first, then adds one row for every child node of the rowset. Character fields
// are read only for a corporation page; for a personal owner, bind() takes them from the owner
// instead.
void cEVEWalletTransactionPage::ReadRows(const pugi::xml_node& rowset, bool corporation,
                                         std::vector<TransactionRow>& rows) {
    rows.clear();
    for (const pugi::xml_node& node : rowset.children()) {
        const Attributes a = attributes(node);
        TransactionRow& r = rows.emplace_back();
        if (corporation) {
            r.characterID = ReadUtf8(a.text[kCharacterID], ReadInt32);
            r.characterName = a.text[kCharacterName];
        }
        r.clientID = ReadUtf8(a.text[kClientID], ReadInt32);
        r.clientName = a.text[kClientName];
        // "buy" in any letter case gives Buy. Any other text, an empty or missing one included,
        // gives Sell.
        r.transactionType = equalsIgnoringCase(a.text[kTransactionType], "buy")
                                ? TransactionRow::Buy
                                : TransactionRow::Sell;
        r.price = ReadUtf8(a.text[kPrice], ReadCurrency);
        r.quantity = ReadUtf8(a.text[kQuantity], ReadInt32);
        r.stationID = ReadUtf8(a.text[kStationID], ReadInt32);
        // The raw text goes into TransactionDateTimeStr, while the parsed value goes into
        // TransactionDateTime.
        r.dateText = a.text[kDateTime];
        r.when = ReadUtf8(a.text[kDateTime], modWallet::APIDateTime);
        // Only the exact, lower-case "corporation" marks a corporation transaction; every other
        // value gives Personal.
        r.transactionFor = std::strcmp(a.text[kTransactionFor], "corporation") == 0
                               ? TransactionRow::Corporation
                               : TransactionRow::Personal;
        r.transactionID = ReadUtf8(a.text[kTransactionID], ReadCurrency);
        r.typeID = ReadUtf8(a.text[kTypeID], ReadInt32);
    }
}

// Binds one row's 25 values starting at base, in the column order of InsertStatement.
void cEVEWalletTransactionPage::bind(cDBPrepared& st, int base, const NewRow& n,
                                     const TransactionOwner& owner) {
    const TransactionRow& row = *n.row;
    const bool personal = owner.charOrCorp == 1;
    st.BindUtf8(base + 0, view(row.dateText));
    st.BindDate(base + 1, row.when);
    st.BindDecimal(base + 2, row.transactionID);
    st.BindInteger(base + 3, row.quantity);
    st.BindInteger(base + 4, n.typeID);
    st.BindInteger(base + 5, n.groupID);
    st.BindInteger(base + 6, n.marketGroupID);
    // The stored price is always the absolute value, as it is in cEVEWalletTransaction::setPrice.
    st.BindCurrency(base + 7, row.price < Money() ? -row.price : row.price);
    st.BindInteger(base + 8, n.clientID);
    st.BindUtf8(base + 9, view(row.clientName));
    // A personal owner (charOrCorp 1) supplies its own character. Any other owner takes the
    // character read from the row.
    st.BindInteger(base + 10, personal ? owner.characterID : n.characterID);
    st.BindUtf8(base + 11,
                personal ? QByteArrayView(owner.characterName) : view(row.characterName));
    st.BindInteger(base + 12, n.stationID);
    st.BindInteger(base + 13, n.solarSystemID);
    st.BindInteger(base + 14, n.regionID);
    st.BindInteger(base + 15, row.transactionType, DBType::UnsignedTinyInt);
    st.BindInteger(base + 16, row.transactionFor, DBType::UnsignedTinyInt);
    // Every row of the page gets the same import time text, which Import sets before it reads any
    // rows.
    st.BindUtf8(base + 17, m_imported);
    st.BindInteger(base + 18, owner.eveUserID);
    st.BindInteger(base + 19, owner.walletID);
    st.BindInteger(base + 20, owner.charOrCorp);
    st.BindInteger(base + 21, owner.corpID);
    st.BindUtf8(base + 22, owner.corpName);
    st.BindUtf8(base + 23, owner.hexID);
    st.BindCurrency(base + 24, n.salesTax);
}

// Each pass takes the largest power of two that fits into both the remaining rows and 64, so a run
// uses the fewest statements. For example, 100 rows on PostgreSQL go in as 64, 32 and 4, while
// without batching each row gets its own statement.
void cEVEWalletTransactionPage::insert(std::vector<NewRow>& pending,
                                       const TransactionOwner& owner) {
    // Emptied first: rows of a failed insert are not tried again.
    std::vector<NewRow> now;
    now.swap(pending);
    auto done = [](std::int64_t id) {
        if (modWallet::TraceOn()) {
            modWallet::WriteLog(cAppLog::DBNewRecord, cEVEWalletTransaction::IdentityStatement() +
                                                          QStringLiteral(" ID: ") +
                                                          QString::number(id));
        }
    };
    for (size_t at = 0; at < now.size();) {
        size_t rowsNow = 1;
        while (m_statements->batched &&
               rowsNow * 2 <= std::min<size_t>(now.size() - at, kBatchRows)) {
            rowsNow *= 2;
        }
        if (rowsNow == 1) {
            cDBPrepared& st = m_statements->insert;
            bind(st, 0, now[at], owner);
            // A failed execute is reported through fail(), that is through modWallet::FailPage.
            if (!st.Execute()) {
                fail();
            }
            done(st.LastInsertId());
            ++at;
            continue;
        }
        cDBPrepared& st = m_statements->batch(rowsNow);
        for (size_t k = 0; k < rowsNow; ++k) {
            bind(st, static_cast<int>(k) * kInsertColumns, now[at + k], owner);
        }
        if (!st.Execute()) {
            fail();
        }
        // The identities come back in the order of the rows of the statement.
        for (size_t k = 0; !st.AtEnd() && k < rowsNow; st.MoveNext(), ++k) {
            done(st.GetInt64(0));
        }
        // The batch statement is reset so that the same slot can run again for the next run of
        // rows or the next page.
        st.Reset();
        at += rowsNow;
    }
}

void cEVEWalletTransactionPage::fail() {
    modWallet::FailPage(*m_db, QStringLiteral("transaction"),
                        cEVEWalletTransaction::InsertStatement(),
                        QStringLiteral("cEVEWalletTransaction:Save->"));
}

// Returns the number of rows walked. smallest ends as the lowest transactionID of every row read,
// stored ones included, and a negative starting value is replaced by the first row's id. whole is
// changed only by a stop. onRow receives the running count.
std::int32_t cEVEWalletTransactionPage::Import(const std::vector<TransactionRow>& rows,
                                               const TransactionOwner& owner, const Admit& admit,
                                               Money& smallest, bool& whole,
                                               const std::function<void(std::int32_t row)>& onRow) {
    cDBConnection& db = modDBLog::Connection();
    statements(db);
    // Every insert of the page happens inside this transaction, which is committed only after all
    // of them have run.
    cDBTransaction page(db);
    const QDateTime imported = Now();
    {
        const QDate d = imported.date();
        const QTime t = imported.time();
        char buffer[32];
        // Produces the 19-character "yyyy-mm-dd hh:mm:ss" form of the import time.
        const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d",
                                    d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
        m_imported = QByteArray(buffer, n);
    }
    const std::vector<char> stored = storedFlags(rows, owner.charOrCorp);

    // A sale stored after its journal entries takes its tax from them.
    std::vector<std::int64_t> sales;
    // Only new sales need a journal tax. The ids are sorted and made unique, so each one is
    // queried once.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!stored[i] && rows[i].transactionType == TransactionRow::Sell) {
            sales.push_back(rows[i].transactionID.toWhole());
        }
    }
    std::sort(sales.begin(), sales.end());
    sales.erase(std::unique(sales.begin(), sales.end()), sales.end());
    std::unordered_map<std::int64_t, Money> taxes;
    for (const auto& [sale, tax] : storedTaxes(sales)) {
        taxes.emplace(sale, tax);
    }

    const QString source = QStringLiteral("cEVEWalletTransaction:Save->");
    std::set<std::pair<std::int64_t, std::int64_t>> added;
    // The new transactions are completed first and inserted once the page is read through, so
    // that a row that cannot be stored, or a stop, leaves nothing of the page behind.
    std::vector<NewRow> pending;
    std::int32_t done = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TransactionRow& row = rows[i];
        // Counts every row, including rows that are stored or not admitted.
        if (smallest < Money() || row.transactionID < smallest) {
            smallest = row.transactionID;
        }
        // A stored transaction is skipped, never updated; one the page repeats is stored once.
        if (!stored[i] && admit(row) &&
            added.emplace(row.transactionID.toWhole(), row.transactionType).second) {
            modWallet::Trace(source, true);
            NewRow& n = pending.emplace_back();
            n.row = &row;
            n.typeID = column32(row.typeID);
            n.stationID = column32(row.stationID);
            n.characterID = column32(row.characterID);
            // A client the column cannot hold keeps its name.
            n.clientID = row.clientID >= std::numeric_limits<std::int32_t>::min() &&
                                 row.clientID <= std::numeric_limits<std::int32_t>::max()
                             ? static_cast<std::int32_t>(row.clientID)
                             : 0;
            // A row that comes with its solar system (a structure's, which no station table
            // holds) keeps it.
            if (row.solarSystemID == 0) {
                std::tie(n.solarSystemID, n.regionID) = m_statements->station(n.stationID);
            } else {
                n.solarSystemID = row.solarSystemID;
                n.regionID = row.regionID;
            }
            std::tie(n.groupID, n.marketGroupID) = m_statements->type(n.typeID);
            const auto tax = taxes.find(row.transactionID.toWhole());
            if (row.transactionType == TransactionRow::Sell && tax != taxes.end()) {
                n.salesTax = tax->second;
            }
        }
        // Reports every row, including skipped ones, and lets events run once every 25 rows.
        onRow(++done);
        if (done % 25 == 0) {
            DoEvents();
        }
        if (RunState.stopRequested()) {
            // Nothing of the page is stored: it is asked again.
            whole = false;
            return done;
        }
    }
    // A failure to commit raises the connection's first error or, when there is none, a
    // transaction error.
    insert(pending, owner);
    if (!page.Commit()) {
        RaiseFirstError(db);
        throw RunTimeError(cDBConnection::kErrTransaction, QStringLiteral("Foxfetch"),
                           QStringLiteral("The page could not be committed."));
    }
    return done;
}

// charOrCorp 1 gives a personal owner, and any other value gives a corporation owner (2). A
// personal owner carries the character's ID and name and corpID -1; a corporation owner carries
// the corporation's ID and name instead. Both kinds carry the HexID, the wallet and the EVEUserID.
TransactionOwner TransactionOwner::Of(const cEVEChar& character, std::int32_t charOrCorp,
                                      std::int32_t wallet) {
    TransactionOwner owner;
    owner.charOrCorp = charOrCorp == 1 ? 1 : 2;
    if (owner.charOrCorp == 1) {
        owner.characterID = character.EVEcharID();
        owner.characterName = character.EVECharName().toUtf8();
        owner.corpID = -1;
    } else {
        owner.corpID = character.EVECorpID();
        owner.corpName = character.EVECorpName().toUtf8();
    }
    owner.hexID = character.HexID().toUtf8();
    owner.walletID = wallet;
    owner.eveUserID = character.EVEUserID();
    return owner;
}
