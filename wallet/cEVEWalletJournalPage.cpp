/*
 * Imports one page of journal rows for a single owner. ReadRows turns an XML rowset into
 * JournalRow values whose texts point into the document. Import then gives every row its time text
 * and refIDUnique key, asks in chunks which keys this owner's side, wallet and character already
 * hold, and looks up the tax entries of new market transactions. It inserts the new rows in
 * batches on PostgreSQL and one by one elsewhere, and records sales tax links, which are applied
 * only after all inserts. Prepared statements are kept per connection in m_statements, which
 * statements() must set up before storedFlags, insert, fail or applyLinks use it.
 */
#include "wallet/cEVEWalletJournalPage.h"

#include <QByteArrayView>
#include <QDateTime>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "accounts/cEVEChar.h"
#include "accounts/modDBLog.h"
#include "app/Clock.h"
#include "app/NumberReader.h"
#include "app/RunState.h"
#include "app/UiPump.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBPrepared.h"
#include "app/db/cDBTransaction.h"
#include "wallet/cEVEWalletJournal.h"
#include "wallet/cEVEWalletTransaction.h"
#include "wallet/modWallet.h"

namespace {

// This is the same value as cEVEWalletJournal::kMarketTransaction.
constexpr std::int32_t kMarketTransaction = 2;  // refTypeID
constexpr std::int32_t kSell = 1;               // TransactionType

// Keys asked for in one query at the most: a whole page.
constexpr int kKeysPerQuery = modWallet::kPageRows;
// PostgreSQL: new entries inserted by one statement (a round trip each instead of one per row).
constexpr int kBatchRows = 64;
// This matches the 23 placeholders of InsertStatement and the offsets 0 to 22 used by bind. In a
// batch, row k's parameters start at k * 23.
constexpr int kInsertColumns = 23;
// Where the entries of the page being stored stand among the candidates for a tax entry: after
// every stored row, in page order.
constexpr std::int64_t kInPage = std::numeric_limits<std::int64_t>::max() / 2;

// The attributes an entry is made of, in one pass over the row's attributes; the first of a
// repeated name counts, and a missing one reads as "".
enum Column {
    // These indexes must stay in step with kColumnNames. The seen mask in attributes uses one bit
    // per column, so the count must stay within 32.
    kAmount,
    kArgID1,
    kArgName1,
    kBalance,
    kDate,
    kOwnerID1,
    kOwnerID2,
    kOwnerName1,
    kOwnerName2,
    kReason,
    kRefID,
    kRefTypeID,
    kColumns
};
constexpr const char* kColumnNames[kColumns] = {"amount",     "argID1",   "argName1", "balance",
                                                "date",       "ownerID1", "ownerID2", "ownerName1",
                                                "ownerName2", "reason",   "refID",    "refTypeID"};

struct Attributes {
    const char* text[kColumns];
};

// Each attribute name is compared with every column not yet seen. Once a column is seen, later
// attributes of the same name are ignored.
Attributes attributes(const pugi::xml_node& row) {
    Attributes a;
    std::uint32_t seen = 0;
    for (int c = 0; c < kColumns; ++c) {
        // An absent attribute stays "", so the number readers receive empty text rather than a
        // null pointer.
        a.text[c] = "";
    }
    for (const pugi::xml_attribute& attribute : row.attributes()) {
        const char* name = attribute.name();
        for (int c = 0; c < kColumns; ++c) {
            if (!(seen & (1u << c)) && std::strcmp(name, kColumnNames[c]) == 0) {
                a.text[c] = attribute.value();
                seen |= 1u << c;
                break;
            }
        }
    }
    return a;
}

// "yyyy-mm-dd hh:nn:ss", as dates are stored.
QByteArray dateText(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", d.year(),
                                d.month(), d.day(), t.hour(), t.minute(), t.second());
    // n is the length written, 19 for four-digit years, and the buffer has room to spare.
    return QByteArray(buffer, n);
}

// The time of an entry. Text in the API's own form is read directly; anything else goes
// through the general reader, which trims it or raises its failure.
std::int64_t readTime(const char* text) {
    std::int64_t time = 0;
    // The fast path reads "yyyy-mm-dd hh:nn:ss" directly. Any other text, such as one with
    // surrounding spaces, goes to ReadUtf8, which can throw; ReadRows catches that.
    if (modWallet::ReadJournalTime(text, ' ', &time)) {
        return time;
    }
    return ReadUtf8(text, modWallet::APIDateTime).toSecsSinceEpoch();
}

// refIDUnique: "yyyymmddhhnnss" of the time followed by the refID.
struct Key {
    // The buffer holds 14 time digits plus the at most 20 characters of a long long, sign
    // included.
    char text[40];
    std::uint8_t size = 0;
    std::string_view view() const { return {text, size}; }
};

Key refIDUnique(const modWallet::JournalTimeText& when, Money refID) {
    Key key;
    const char* t = when.text;
    // This keeps only the digits of the stamp, so "2011-05-01 12:34:56" becomes "20110501123456".
    const char compact[14] = {t[0], t[1],  t[2],  t[3],  t[5],  t[6],  t[8],
                              t[9], t[11], t[12], t[14], t[15], t[17], t[18]};
    std::memcpy(key.text, compact, sizeof compact);
    // The refID is appended as a whole number: refID 3960734566 gives "201105011234563960734566",
    // size 24.
    const auto end = std::to_chars(key.text + 14, key.text + sizeof key.text,
                                   static_cast<long long>(refID.toWhole()))
                         .ptr;
    key.size = static_cast<std::uint8_t>(end - key.text);
    return key;
}

// A text as bound: empty, never NULL, when the row has none.
QByteArrayView view(std::string_view text) {
    // A non-null empty view makes the database receive an empty text instead of NULL.
    return text.empty() ? QByteArrayView("", 0)
                        : QByteArrayView(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// A row of the page with its stored time and key.
struct cEVEWalletJournalPage::Row {
    // This points into the entries vector passed to Import, which must outlive the rows.
    const modWallet::JournalRow* entry;
    modWallet::JournalTimeText stamp;
    Key key;  // refIDUnique
};

struct cEVEWalletJournalPage::Statements {
    explicit Statements(cDBConnection& db)
        : exists(db,
                 QStringLiteral("SELECT refIDUnique FROM twnav_tWalletJournal WHERE CharOrCorp "
                                "= ? AND WalletID = ? AND characterID = ? AND refIDUnique IN (")),
          taxes(db, QStringLiteral("SELECT refIDUnique, amount, CharOrCorp, WalletID, characterID, "
                                   "ID FROM twnav_tWalletJournal WHERE refIDUnique IN (")),
          insert(db, cEVEWalletJournal::InsertStatement(), cDBPrepared::Identity::Returned),
          setTax(db, cEVEWalletTransaction::SetSalesTaxStatement()) {
        // Only PostgreSQL gets the 64-row batch insert; other providers insert one row per
        // execute.
        if (db.provider() == cDBConnection::Provider::PostgreSQL) {
            batch = std::make_unique<cDBPrepared>(
                db, modWallet::BatchInsert(cEVEWalletJournal::InsertStatement(), kBatchRows),
                cDBPrepared::Identity::Returned);
        }
    }
    // The key-list queries and the shorter inserts are not part of this check; the shorter inserts
    // are prepared on first use.
    bool prepared() const {
        return insert.IsPrepared() && setTax.IsPrepared() && (!batch || batch->IsPrepared());
    }
    modWallet::KeyListQuery exists;
    modWallet::KeyListQuery taxes;
    cDBPrepared insert;
    cDBPrepared setTax;
    std::unique_ptr<cDBPrepared> batch;  // PostgreSQL
    // PostgreSQL: the inserts of 2, 4, ..., 32 rows, prepared at their first use; the shorter
    // run of entries a page ends with goes in by the fewest of them.
    std::unique_ptr<cDBPrepared> shorter[5];
};

cEVEWalletJournalPage::cEVEWalletJournalPage() = default;
cEVEWalletJournalPage::~cEVEWalletJournalPage() = default;

// The other members use m_statements and m_db, which this call sets for db; Import calls it first.
cEVEWalletJournalPage::Statements& cEVEWalletJournalPage::statements(cDBConnection& db) {
    return modWallet::PreparedFor(db, m_statements, m_db, QStringLiteral("journal's statements"));
}

std::vector<char> cEVEWalletJournalPage::storedFlags(const std::vector<Row>& rows,
                                                     const JournalOwner& owner) {
    // There is one flag per row, 1 when its key is already stored for this owner's CharOrCorp,
    // WalletID and characterID.
    std::vector<char> stored(rows.size(), 0);
    if (rows.empty()) {
        return stored;
    }

    cDBConnection& db = *m_db;
    // Where each key stands in the page (the first row of a repeated key), so that a stored key
    // the query returns marks its rows without a copy of it.
    std::unordered_map<std::string_view, size_t> at;
    at.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // try_emplace keeps the first index of a repeated key: with the same key at rows 3 and 7,
        // the map holds 3.
        at.try_emplace(rows[i].key.view(), i);
    }
    std::vector<char> first(rows.size(), 0);
    for (size_t begin = 0; begin < rows.size(); begin += kKeysPerQuery) {
        const size_t end = std::min(rows.size(), begin + kKeysPerQuery);
        // Each query carries up to kKeysPerQuery keys, after the three owner parameters at 0, 1
        // and 2.
        cDBPrepared& exists = m_statements->exists.For(end - begin);
        exists.BindInteger(0, owner.charOrCorp);
        exists.BindInteger(1, owner.walletID);
        exists.BindInteger(2, owner.characterID);
        for (int i = 0; i < modWallet::KeyListQuery::Length(end - begin); ++i) {
            // Length can give more key slots than there are keys. The extra slots repeat the
            // chunk's first key, which adds no new match.
            const size_t row = begin + i < end ? begin + i : begin;
            exists.BindUtf8(3 + i, view(rows[row].key.view()));
        }
        if (exists.Execute()) {
            for (; !exists.AtEnd(); exists.MoveNext()) {
                // A returned key is looked up as a view into the result, without a copy; a key not
                // in the page is ignored.
                const QByteArrayView key = exists.GetUtf8(0);
                const auto found =
                    at.find(std::string_view(key.data(), static_cast<size_t>(key.size())));
                if (found != at.end()) {
                    first[found->second] = 1;
                }
            }
        }
        // The statement is reset before the next chunk. An error in any chunk is raised, so no row
        // is wrongly treated as new.
        exists.Reset();
        // A test that cannot answer must not be read as "not stored".
        RaiseFirstError(db);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        // Every row, repeats included, takes the flag of the first row with its key.
        stored[i] = first[at.find(rows[i].key.view())->second];
    }
    return stored;
}

// This binds one row's 23 values starting at base, in the column order of InsertStatement. The
// import time and the owner texts come from the members that Import sets once per page.
void cEVEWalletJournalPage::bind(cDBPrepared& st, int base, const Row& row,
                                 const JournalOwner& owner) {
    const modWallet::JournalRow& e = *row.entry;
    const QByteArrayView stamp(row.stamp.text, 19);
    // journalDateTimeStr keeps the text as sent, or the stamp when none was sent; journalDateTime
    // always gets the stamp.
    st.BindUtf8(base + 0, e.sentDate.empty() ? stamp : view(e.sentDate));
    st.BindUtf8(base + 1, stamp);
    st.BindDecimal(base + 2, e.refID);
    st.BindUtf8(base + 3, view(row.key.view()));
    st.BindInteger(base + 4, e.refTypeID);
    st.BindUtf8(base + 5, view(e.ownerName1));
    st.BindInteger(base + 6, e.ownerID1);
    st.BindUtf8(base + 7, view(e.ownerName2));
    st.BindInteger(base + 8, e.ownerID2);
    st.BindUtf8(base + 9, view(e.argName1));
    st.BindInteger(base + 10, e.argID1);
    st.BindCurrency(base + 11, e.amount);
    st.BindCurrency(base + 12, e.balance);
    st.BindUtf8(base + 13, view(e.reason));
    st.BindUtf8(base + 14, m_imported);
    st.BindInteger(base + 15, owner.eveUserID);
    st.BindInteger(base + 16, owner.charOrCorp);
    st.BindInteger(base + 17, owner.characterID);
    st.BindUtf8(base + 18, m_characterName);
    st.BindInteger(base + 19, owner.walletID);
    st.BindInteger(base + 20, owner.corpID);
    st.BindUtf8(base + 21, m_corpName);
    st.BindUtf8(base + 22, m_hexID);
}

void cEVEWalletJournalPage::insert(const std::vector<Row>& rows, std::vector<size_t>& pending,
                                   const JournalOwner& owner, std::vector<std::int32_t>& ids) {
    auto done = [&](std::int64_t id) {
        ids.push_back(static_cast<std::int32_t>(id));
        if (modWallet::TraceOn()) {
            modWallet::WriteLog(cAppLog::DBNewRecord, cEVEWalletJournal::IdentityStatement() +
                                                          QStringLiteral(" ID: ") +
                                                          QString::number(id));
        }
    };
    cDBPrepared* batch = m_statements->batch.get();
    // The full batch runs only when pending holds exactly kBatchRows, the size at which Import
    // flushes; smaller remainders go below.
    if (batch && pending.size() == static_cast<size_t>(kBatchRows)) {
        for (int k = 0; k < kBatchRows; ++k) {
            bind(*batch, k * kInsertColumns, rows[pending[k]], owner);
        }
        if (!batch->Execute()) {
            fail();
        }
        for (; !batch->AtEnd(); batch->MoveNext()) {
            done(batch->GetInt64(0));
        }
        batch->Reset();
    } else {
        cDBPrepared& st = m_statements->insert;
        size_t at = 0;
        // A remainder is inserted through the largest prepared batches first. For example, 45
        // pending rows go as 32, 8 and 4 rows, and the last one alone.
        for (int slot = 4; batch && slot >= 0; --slot) {
            // 2 << slot gives 32 rows at slot 4 down to 2 rows at slot 0.
            const size_t n = size_t{2} << slot;
            for (; pending.size() - at >= n; at += n) {
                auto& shorter = m_statements->shorter[slot];
                if (!shorter) {
                    // Each size is prepared on its first use and kept in shorter[slot] for later
                    // pages on this connection.
                    shorter = std::make_unique<cDBPrepared>(
                        *m_db,
                        modWallet::BatchInsert(cEVEWalletJournal::InsertStatement(),
                                               static_cast<int>(n)),
                        cDBPrepared::Identity::Returned);
                }
                for (size_t k = 0; k < n; ++k) {
                    bind(*shorter, static_cast<int>(k) * kInsertColumns, rows[pending[at + k]],
                         owner);
                }
                if (!shorter->Execute()) {
                    fail();
                }
                for (; !shorter->AtEnd(); shorter->MoveNext()) {
                    done(shorter->GetInt64(0));
                }
                shorter->Reset();
            }
        }
        // Without a batch statement, as on other providers, the loop above is skipped and every
        // row is inserted alone, its ID taken from LastInsertId.
        for (; at < pending.size(); ++at) {
            bind(st, 0, rows[pending[at]], owner);
            if (!st.Execute()) {
                fail();
            }
            // IDs are collected in insert order; Import reports them through onStored after the
            // links are applied.
            done(st.LastInsertId());
        }
    }
    // Clearing pending lets Import start the next batch empty.
    pending.clear();
}

// This reports an insert failure for the page with the insert text and the same source name that
// cEVEWalletJournal::Save uses.
void cEVEWalletJournalPage::fail() {
    modWallet::FailPage(*m_db, QStringLiteral("journal entry"),
                        cEVEWalletJournal::InsertStatement(),
                        QStringLiteral("cEVEWalletJournal:Save->"));
}

// There is one update per link, run after every insert of the page, binding the tax, the
// transaction ID and kSell.
void cEVEWalletJournalPage::applyLinks(const std::vector<Link>& links) {
    const QString source = QStringLiteral("cEVEWalletTransaction:SetSalesTax->");
    cDBPrepared& st = m_statements->setTax;
    for (const Link& link : links) {
        modWallet::Trace(source, link.transactionID, link.salesTax);
        st.BindCurrency(0, link.salesTax);
        st.BindDecimal(1, link.transactionID);
        st.BindInteger(2, kSell, DBType::UnsignedTinyInt);
        if (st.Execute() && modWallet::TraceOn()) {
            modWallet::WriteLog(cAppLog::DBUpdateRecord,
                                cEVEWalletTransaction::SetSalesTaxStatement());
        }
        // A link that fails is reported and leaves the sale as it was.
        modDBLog::FlushErrors(*m_db, AppLog, source, false);
    }
}

// Reading stops at the first row that fails and returns its exception; the rows read before it
// stay in rows. A null result means every row was read. The texts point into the XML document.
std::exception_ptr cEVEWalletJournalPage::ReadRows(const pugi::xml_node& rowset,
                                                   std::vector<modWallet::JournalRow>& rows) {
    rows.reserve(static_cast<size_t>(modWallet::kPageRows));
    for (const pugi::xml_node& node : rowset.children()) {
        try {
            const Attributes a = attributes(node);
            modWallet::JournalRow r;
            r.amount = ReadUtf8(a.text[kAmount], ReadCurrency);
            r.argID1 = ReadUtf8(a.text[kArgID1], ReadInt32);
            r.argName1 = a.text[kArgName1];
            r.balance = ReadUtf8(a.text[kBalance], ReadCurrency);
            r.sentDate = a.text[kDate];
            r.time = readTime(a.text[kDate]);
            r.ownerID1 = ReadUtf8(a.text[kOwnerID1], ReadInt32);
            r.ownerID2 = ReadUtf8(a.text[kOwnerID2], ReadInt32);
            r.ownerName1 = a.text[kOwnerName1];
            r.ownerName2 = a.text[kOwnerName2];
            r.reason = a.text[kReason];
            r.refID = ReadUtf8(a.text[kRefID], ReadCurrency);
            r.refTypeID = ReadUtf8(a.text[kRefTypeID], ReadInt32);
            rows.push_back(r);
        } catch (...) {
            return std::current_exception();
        }
    }
    return nullptr;
}

// Returns the number of rows handled, which is fewer than entries.size() when a stop is requested.
// smallest ends as the lowest refID seen. whole becomes false on a stop or on an unreadable
// transaction ID.
std::int32_t cEVEWalletJournalPage::Import(const std::vector<modWallet::JournalRow>& entries,
                                           const JournalOwner& owner, Money& smallest, bool& whole,
                                           const std::function<void(std::int32_t row)>& onRow,
                                           const std::function<void(std::int32_t id)>& onStored) {
    cDBConnection& db = modDBLog::Connection();
    Statements& st = statements(db);
    // Every row of the page gets the same import time.
    m_imported = dateText(Now());
    // The owner's texts go into every row: encoded once a page.
    m_characterName = owner.characterName.toUtf8();
    m_corpName = owner.corpName.toUtf8();
    m_hexID = owner.hexID.toUtf8();

    // rows[i] belongs to entries[i]; the other vectors below use the same index.
    std::vector<Row> rows(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        Row& r = rows[i];
        r.entry = &entries[i];
        r.stamp = modWallet::JournalTimeOf(entries[i].time);
        r.key = refIDUnique(r.stamp, entries[i].refID);
    }

    std::vector<char> stored = storedFlags(rows, owner);

    // The tax entry of a new market transaction is the entry one refID later in the same
    // second, stored by whichever owner or wallet; the first of them in the order the
    // refIDUnique index keeps them. Those stored before the page are read with one query.
    struct Tax {
        std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t> order;
        bool hasAmount;
        Money amount;
    };
    // Keyed by views of the page's keys or of `found`, the keys the query returned.
    std::unordered_map<std::string_view, Tax> taxes;
    taxes.reserve(rows.size());
    std::deque<std::string> found;
    std::vector<Key> taxKeys;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Only new market transactions need their tax; stored ones were linked when they were
        // stored.
        if (!stored[i] && entries[i].refTypeID == kMarketTransaction) {
            taxKeys.push_back(refIDUnique(rows[i].stamp, entries[i].refID + Money::fromWhole(1)));
        }
    }
    for (size_t first = 0; first < taxKeys.size(); first += kKeysPerQuery) {
        const size_t end = std::min(taxKeys.size(), first + kKeysPerQuery);
        cDBPrepared& taxQuery = st.taxes.For(end - first);
        for (int i = 0; i < modWallet::KeyListQuery::Length(end - first); ++i) {
            taxQuery.BindUtf8(i, view(taxKeys[first + i < end ? first + i : first].view()));
        }
        if (taxQuery.Execute()) {
            for (; !taxQuery.AtEnd(); taxQuery.MoveNext()) {
                const QByteArrayView key = taxQuery.GetUtf8(0);
                // The order compares CharOrCorp, WalletID, characterID and then ID. Among rows
                // with the same key the smallest wins. hasAmount is false when the stored amount
                // is NULL.
                const Tax tax{{taxQuery.GetInt64(2), taxQuery.GetInt64(3), taxQuery.GetInt64(4),
                               taxQuery.GetInt64(5)},
                              !taxQuery.IsNull(1),
                              taxQuery.GetMoney(1)};
                const std::string_view text(key.data(), static_cast<size_t>(key.size()));
                const auto known = taxes.find(text);
                if (known == taxes.end()) {
                    // The deque keeps each key text at a fixed address while it grows, so the
                    // map's view of it stays valid.
                    taxes.emplace(found.emplace_back(text), tax);
                } else if (tax.order < known->second.order) {
                    known->second = tax;
                }
            }
        }
        taxQuery.Reset();
        RaiseFirstError(db);
    }

    std::unordered_set<std::string_view> added;
    added.reserve(rows.size());
    std::vector<Link> links;
    std::vector<std::int32_t> ids;
    // New entries wait for their insert until a batch is full (PostgreSQL) or at once.
    std::vector<size_t> pending;
    const size_t batch = st.batch ? kBatchRows : 1;
    std::int32_t done = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const modWallet::JournalRow& r = entries[i];
        // A smallest below zero counts as unset, so the first refID replaces it.
        if (smallest < Money() || r.refID < smallest) {
            smallest = r.refID;
        }
        // A stored entry is skipped, never updated; a key repeated in the page is stored once.
        if (!stored[i] && added.insert(row.key.view()).second) {
            modWallet::Trace(QStringLiteral("cEVEWalletJournal:Save->"), true);
            pending.push_back(i);
            if (pending.size() == batch) {
                insert(rows, pending, owner, ids);
            }
            // The fourth element, kInPage + i, makes a page entry rank after any stored ID when
            // the owner fields are equal. Earlier page entries rank before later ones.
            const Tax mine{{owner.charOrCorp, owner.walletID, owner.characterID,
                            kInPage + static_cast<std::int64_t>(i)},
                           true,
                           r.amount};
            // The query may already have put this key in the map; the entry is replaced only if
            // this one ranks earlier.
            auto [it, first] = taxes.try_emplace(row.key.view(), mine);
            if (!first && mine.order < it->second.order) {
                it->second = mine;
            }
            if (r.refTypeID == kMarketTransaction) {
                const Key next = refIDUnique(row.stamp, r.refID + Money::fromWhole(1));
                if (modWallet::TraceOn()) {
                    modWallet::Trace(QStringLiteral("cEVEWalletJournal:LoadByRefIDUnique->"),
                                     QString::fromUtf8(next.text, next.size));
                }
                // At this point the map holds only stored tax entries and page entries already
                // handled. A tax entry further down the page is not found here.
                const auto tax = taxes.find(next.view());
                try {
                    // argName1 holds the transaction ID. If it cannot be read, this row's link is
                    // skipped and the import goes on.
                    const Money transactionID = modWallet::ReadUtf8View(r.argName1, ReadCurrency);
                    if (tax != taxes.end() && tax->second.hasAmount) {
                        const Money amount = tax->second.amount;
                        links.push_back({transactionID, amount < Money() ? -amount : amount});
                    }
                } catch (const std::exception& failure) {
                    // The entry is stored; its sale stays without the tax.
                    modDBLog::WriteFailure(AppLog, QStringLiteral("cEVEWalletJournal:Save->"),
                                           failure);
                    modWallet::WriteLog(cAppLog::ApplicationError,
                                        cEVEWalletJournal::IdentityStatement());
                    whole = false;
                }
            }
        }
        // done counts every row handled, skipped or inserted, and the UI is pumped every 25 rows.
        onRow(++done);
        if (done % 25 == 0) {
            DoEvents();
        }
        // After a stop request, the rows still pending are inserted and the links applied below.
        if (RunState.stopRequested()) {
            whole = false;
            break;
        }
    }
    // The rows left over are inserted through the batch sizes and single inserts.
    insert(rows, pending, owner, ids);
    applyLinks(links);
    for (const std::int32_t id : ids) {
        onStored(id);
    }
    return done;
}

JournalOwner JournalOwner::Of(const cEVEChar& character, std::int32_t charOrCorp,
                              std::int32_t wallet) {
    JournalOwner owner;
    // Any value other than 1 is treated as 2, a corporation. A character's own wallet gets corpID
    // -1 and an empty corpName.
    owner.charOrCorp = charOrCorp == 1 ? 1 : 2;
    if (owner.charOrCorp == 1) {
        owner.characterID = character.EVEcharID();
        owner.characterName = character.EVECharName();
        owner.corpID = -1;
    } else {
        // A corporation's wallet is stored under the corporation in both owner columns.
        owner.characterID = character.EVECorpID();
        owner.corpID = character.EVECorpID();
        owner.characterName = character.EVECorpName();
        owner.corpName = character.EVECorpName();
    }
    owner.hexID = character.HexID();
    owner.walletID = wallet;
    owner.eveUserID = character.EVEUserID();
    return owner;
}
