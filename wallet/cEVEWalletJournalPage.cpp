#include "wallet/cEVEWalletJournalPage.h"

#include <QByteArrayView>
#include <QDateTime>
#include <cstdio>
#include <exception>
#include <limits>
#include <pugixml.hpp>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "accounts/modDBLog.h"
#include "app/Clock.h"
#include "app/NumberReader.h"
#include "app/RunState.h"
#include "app/RunTimeError.h"
#include "app/UiPump.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBPrepared.h"
#include "wallet/modWallet.h"

namespace {

const QString kInsert = QStringLiteral(
    "INSERT INTO twnav_tWalletJournal (journalDateTimeStr, journalDateTime, refID, refIDUnique, "
    "refTypeID, ownerName1, ownerID1, ownerName2, ownerID2, argName1, argID1, amount, balance, "
    "reason, DateImported, EVEUserID, CharOrCorp, characterID, characterName, WalletID, corpID, "
    "corpName, HexID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?);");
const QString kIdentity = QStringLiteral("SELECT @@IDENTITY AS ID FROM twnav_tWalletJournal;");
const QString kSetSalesTax = QStringLiteral(
    "UPDATE twnav_tWalletTransactions SET SalesTax = ? WHERE (transactionID = ?) AND "
    "(transactionType = ?);");
constexpr std::int32_t kMarketTransaction = 2;  // refTypeID
constexpr std::int32_t kSell = 1;               // TransactionType

// Keys asked for in one query: a whole page. A shorter list repeats its first key.
constexpr int kKeysPerQuery = modWallet::kPageRows;
// PostgreSQL: new entries inserted by one statement (a round trip each instead of one per row).
constexpr int kBatchRows = 64;
constexpr int kInsertColumns = 23;
// Where the entries of the page being stored stand among the candidates for a tax entry: after
// every stored row, in page order.
constexpr std::int64_t kInPage = std::numeric_limits<std::int64_t>::max() / 2;

// The insert with `rows` rows of values.
QString batchInsert(int rows) {
    const qsizetype values = kInsert.indexOf(QStringLiteral("VALUES ")) + 7;
    const QString tuple = kInsert.mid(values).chopped(1);  // "(?, ..., ?)" without ";"
    QString text = kInsert.left(values) + tuple;
    for (int i = 1; i < rows; ++i) {
        text += QStringLiteral(", ") + tuple;
    }
    return text + u';';
}

QString keyList() {
    QString list;
    list.reserve(kKeysPerQuery * 3);
    for (int i = 0; i < kKeysPerQuery; ++i) {
        list += i ? QStringLiteral(", ?") : QStringLiteral("?");
    }
    return list;
}

// The number readers take UTF-16: a short ASCII attribute is widened on the stack.
template <typename Read>
auto readText(const char* text, Read read) {
    char16_t buffer[64];
    qsizetype n = 0;
    while (n < 64 && text[n] != '\0' && static_cast<unsigned char>(text[n]) < 0x80) {
        buffer[n] = static_cast<char16_t>(text[n]);
        ++n;
    }
    if (text[n] == '\0') {
        return read(QStringView(buffer, n));
    }
    return read(QStringView(QString::fromUtf8(text)));
}

const char* attribute(const pugi::xml_node& row, const char* name) {
    return row.attribute(name).value();  // "" when the row has none
}

// "yyyy-mm-dd hh:nn:ss", as dates are stored.
QByteArray dateText(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", d.year(),
                                d.month(), d.day(), t.hour(), t.minute(), t.second());
    return QByteArray(buffer, n);
}

// "yyyymmddhhnnss" of the time followed by the refID.
std::string refIDUnique(const QDateTime& when, Money refID) {
    const QDate d = when.date();
    const QTime t = when.time();
    char buffer[48];
    const int n = std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d%lld", d.year(),
                                d.month(), d.day(), t.hour(), t.minute(), t.second(),
                                static_cast<long long>(refID.toWhole()));
    return std::string(buffer, n);
}

QByteArrayView view(const std::string& text) {
    return QByteArrayView(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

struct cEVEWalletJournalPage::Row {
    const char* dateStr;
    QDateTime dateTime;
    Money refID;
    std::string key;  // refIDUnique
    std::int32_t refTypeID;
    const char* ownerName1;
    std::int32_t ownerID1;
    const char* ownerName2;
    std::int32_t ownerID2;
    const char* argName1;
    std::int32_t argID1;
    Money amount;
    Money balance;
    const char* reason;
};

struct cEVEWalletJournalPage::Statements {
    explicit Statements(cDBConnection& db)
        : exists(db,
                 QStringLiteral("SELECT refIDUnique FROM twnav_tWalletJournal WHERE CharOrCorp "
                                "= ? AND WalletID = ? AND characterID = ? AND refIDUnique IN "
                                "(") +
                     keyList() + QStringLiteral(");"),
                 cDBPrepared::Identity::Read, cDBPrepared::Plan::EachRun),
          taxes(db,
                QStringLiteral("SELECT refIDUnique, amount, CharOrCorp, WalletID, characterID, "
                               "ID FROM twnav_tWalletJournal WHERE refIDUnique IN (") +
                    keyList() + QStringLiteral(");"),
                cDBPrepared::Identity::Read, cDBPrepared::Plan::EachRun),
          insert(db, kInsert, cDBPrepared::Identity::Returned),
          setTax(db, kSetSalesTax) {
        if (db.provider() == cDBConnection::Provider::PostgreSQL) {
            batch = std::make_unique<cDBPrepared>(db, batchInsert(kBatchRows),
                                                  cDBPrepared::Identity::Returned);
        }
    }
    bool prepared() const {
        return exists.IsPrepared() && taxes.IsPrepared() && insert.IsPrepared() &&
               setTax.IsPrepared() && (!batch || batch->IsPrepared());
    }
    cDBPrepared exists;
    cDBPrepared taxes;
    cDBPrepared insert;
    cDBPrepared setTax;
    std::unique_ptr<cDBPrepared> batch;  // PostgreSQL
    // PostgreSQL: the inserts of 2, 4, ..., 32 rows, prepared at their first use; the shorter
    // run of entries a page ends with goes in by the fewest of them.
    std::unique_ptr<cDBPrepared> shorter[5];
};

cEVEWalletJournalPage::cEVEWalletJournalPage() = default;
cEVEWalletJournalPage::~cEVEWalletJournalPage() = default;

cEVEWalletJournalPage::Statements& cEVEWalletJournalPage::statements(cDBConnection& db) {
    if (!m_statements || m_db != &db) {
        m_statements.reset();
        m_statements = std::make_unique<Statements>(db);
        m_db = &db;
        if (!m_statements->prepared()) {
            m_statements.reset();
            modWallet::RaiseErrors(db);
            throw RunTimeError(cDBConnection::kErrStatement, QStringLiteral("Foxfetch"),
                               QStringLiteral("The journal's statements could not be prepared."));
        }
    }
    return *m_statements;
}

std::vector<char> cEVEWalletJournalPage::storedFlags(const std::vector<Row>& rows,
                                                     const JournalOwner& owner) {
    std::vector<char> stored(rows.size(), 0);
    if (rows.empty()) {
        return stored;
    }
    cDBPrepared& exists = m_statements->exists;
    cDBConnection& db = *m_db;
    std::unordered_set<std::string> found;
    for (size_t first = 0; first < rows.size(); first += kKeysPerQuery) {
        const size_t end = std::min(rows.size(), first + kKeysPerQuery);
        exists.BindInteger(0, owner.charOrCorp);
        exists.BindInteger(1, owner.walletID);
        exists.BindInteger(2, owner.characterID);
        for (int i = 0; i < kKeysPerQuery; ++i) {
            const size_t at = first + i < end ? first + i : first;
            exists.BindUtf8(3 + i, view(rows[at].key));
        }
        if (exists.Execute()) {
            for (; !exists.AtEnd(); exists.MoveNext()) {
                const QByteArrayView key = exists.GetUtf8(0);
                found.emplace(key.data(), static_cast<size_t>(key.size()));
            }
        }
        exists.Reset();
        // A test that cannot answer must not be read as "not stored".
        modWallet::RaiseErrors(db);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        stored[i] = found.contains(rows[i].key);
    }
    return stored;
}

void cEVEWalletJournalPage::bind(cDBPrepared& st, int base, const Row& row,
                                 const JournalOwner& owner) {
    st.BindUtf8(base + 0, row.dateStr);
    st.BindDate(base + 1, row.dateTime);
    st.BindDecimal(base + 2, row.refID);
    st.BindUtf8(base + 3, view(row.key));
    st.BindInteger(base + 4, row.refTypeID);
    st.BindUtf8(base + 5, row.ownerName1);
    st.BindInteger(base + 6, row.ownerID1);
    st.BindUtf8(base + 7, row.ownerName2);
    st.BindInteger(base + 8, row.ownerID2);
    st.BindUtf8(base + 9, row.argName1);
    st.BindInteger(base + 10, row.argID1);
    st.BindCurrency(base + 11, row.amount);
    st.BindCurrency(base + 12, row.balance);
    st.BindUtf8(base + 13, row.reason);
    st.BindUtf8(base + 14, m_imported);
    st.BindInteger(base + 15, owner.eveUserID);
    st.BindInteger(base + 16, owner.charOrCorp);
    st.BindInteger(base + 17, owner.characterID);
    st.BindText(base + 18, owner.characterName);
    st.BindInteger(base + 19, owner.walletID);
    st.BindInteger(base + 20, owner.corpID);
    st.BindText(base + 21, owner.corpName);
    st.BindText(base + 22, owner.hexID);
}

void cEVEWalletJournalPage::insert(const std::vector<Row>& rows, std::vector<size_t>& pending,
                                   const JournalOwner& owner, std::vector<std::int32_t>& ids) {
    auto done = [&](std::int64_t id) {
        ids.push_back(static_cast<std::int32_t>(id));
        if (modWallet::TraceOn()) {
            modWallet::WriteLog(cAppLog::DBNewRecord,
                                kIdentity + QStringLiteral(" ID: ") + QString::number(id));
        }
    };
    cDBPrepared* batch = m_statements->batch.get();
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
        for (int slot = 4; batch && slot >= 0; --slot) {
            const size_t n = size_t{2} << slot;
            for (; pending.size() - at >= n; at += n) {
                auto& shorter = m_statements->shorter[slot];
                if (!shorter) {
                    shorter = std::make_unique<cDBPrepared>(*m_db, batchInsert(static_cast<int>(n)),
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
        for (; at < pending.size(); ++at) {
            bind(st, 0, rows[pending[at]], owner);
            if (!st.Execute()) {
                fail();
            }
            done(st.LastInsertId());
        }
    }
    pending.clear();
}

void cEVEWalletJournalPage::fail() {
    // The page goes back whole; the walk reports the failure and fetches the page again.
    cDBConnection& db = *m_db;
    const DBError first =
        db.Errors().isEmpty()
            ? DBError{cDBConnection::kErrStatement, QStringLiteral("Foxfetch"),
                      QStringLiteral("The journal entry could not be stored."), kInsert}
            : db.Errors().first();
    modDBLog::FlushErrors(db, AppLog, QStringLiteral("cEVEWalletJournal:Save->"), false);
    modWallet::PageTransaction::RollbackPage(db);
    throw RunTimeError(first.Number, first.Source, first.Description);
}

void cEVEWalletJournalPage::applyLinks(const std::vector<Link>& links) {
    const QString source = QStringLiteral("cEVEWalletTransaction:SetSalesTax->");
    cDBPrepared& st = m_statements->setTax;
    for (const Link& link : links) {
        modWallet::Trace(source, link.transactionID, link.salesTax);
        st.BindCurrency(0, link.salesTax);
        st.BindDecimal(1, link.transactionID);
        st.BindInteger(2, kSell, DBType::UnsignedTinyInt);
        if (st.Execute() && modWallet::TraceOn()) {
            modWallet::WriteLog(cAppLog::DBUpdateRecord, kSetSalesTax);
        }
        // A link that fails is reported and leaves the sale as it was.
        modDBLog::FlushErrors(*m_db, AppLog, source, false);
    }
}

std::int32_t cEVEWalletJournalPage::Import(const pugi::xml_node& rowset, const JournalOwner& owner,
                                           Money& smallest, bool& whole,
                                           const std::function<void(std::int32_t row)>& onRow,
                                           const std::function<void(std::int32_t id)>& onStored) {
    cDBConnection& db = modDBLog::Connection();
    Statements& st = statements(db);
    modWallet::PageTransaction page(db);
    m_imported = dateText(Now());

    // The page's rows as the document gives them; a row that cannot be read ends the page
    // after the rows before it are stored.
    std::vector<Row> rows;
    std::exception_ptr unreadable;
    for (const pugi::xml_node& node : rowset.children()) {
        try {
            Row r;
            r.amount = readText(attribute(node, "amount"), ReadCurrency);
            r.argID1 = readText(attribute(node, "argID1"), ReadInt32);
            r.argName1 = attribute(node, "argName1");
            r.balance = readText(attribute(node, "balance"), ReadCurrency);
            r.dateStr = attribute(node, "date");
            r.dateTime = readText(r.dateStr, modWallet::APIDateTime);
            r.ownerID1 = readText(attribute(node, "ownerID1"), ReadInt32);
            r.ownerID2 = readText(attribute(node, "ownerID2"), ReadInt32);
            r.ownerName1 = attribute(node, "ownerName1");
            r.ownerName2 = attribute(node, "ownerName2");
            r.reason = attribute(node, "reason");
            r.refID = readText(attribute(node, "refID"), ReadCurrency);
            r.refTypeID = readText(attribute(node, "refTypeID"), ReadInt32);
            r.key = refIDUnique(r.dateTime, r.refID);
            rows.push_back(std::move(r));
        } catch (...) {
            unreadable = std::current_exception();
            break;
        }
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
    std::unordered_map<std::string, Tax> taxes;
    std::vector<std::string> taxKeys;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!stored[i] && rows[i].refTypeID == kMarketTransaction) {
            taxKeys.push_back(refIDUnique(rows[i].dateTime, rows[i].refID + Money::fromWhole(1)));
        }
    }
    for (size_t first = 0; first < taxKeys.size(); first += kKeysPerQuery) {
        const size_t end = std::min(taxKeys.size(), first + kKeysPerQuery);
        for (int i = 0; i < kKeysPerQuery; ++i) {
            st.taxes.BindUtf8(i, view(taxKeys[first + i < end ? first + i : first]));
        }
        if (st.taxes.Execute()) {
            for (; !st.taxes.AtEnd(); st.taxes.MoveNext()) {
                const QByteArrayView key = st.taxes.GetUtf8(0);
                const Tax tax{{st.taxes.GetInt64(2), st.taxes.GetInt64(3), st.taxes.GetInt64(4),
                               st.taxes.GetInt64(5)},
                              !st.taxes.IsNull(1),
                              st.taxes.GetMoney(1)};
                auto [it, added] = taxes.try_emplace(
                    std::string(key.data(), static_cast<size_t>(key.size())), tax);
                if (!added && tax.order < it->second.order) {
                    it->second = tax;
                }
            }
        }
        st.taxes.Reset();
        modWallet::RaiseErrors(db);
    }

    std::unordered_set<std::string> added;
    std::vector<Link> links;
    std::vector<std::int32_t> ids;
    // New entries wait for their insert until a batch is full (PostgreSQL) or at once.
    std::vector<size_t> pending;
    const size_t batch = st.batch ? kBatchRows : 1;
    std::int32_t done = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        if (smallest < Money() || r.refID < smallest) {
            smallest = r.refID;
        }
        // A stored entry is skipped, never updated; a key repeated in the page is stored once.
        if (!stored[i] && added.insert(r.key).second) {
            modWallet::Trace(QStringLiteral("cEVEWalletJournal:Save->"), true);
            pending.push_back(i);
            if (pending.size() == batch) {
                insert(rows, pending, owner, ids);
            }
            const Tax mine{{owner.charOrCorp, owner.walletID, owner.characterID,
                            kInPage + static_cast<std::int64_t>(i)},
                           true,
                           r.amount};
            auto [it, first] = taxes.try_emplace(r.key, mine);
            if (!first && mine.order < it->second.order) {
                it->second = mine;
            }
            if (r.refTypeID == kMarketTransaction) {
                const std::string next = refIDUnique(r.dateTime, r.refID + Money::fromWhole(1));
                modWallet::Trace(QStringLiteral("cEVEWalletJournal:LoadByRefIDUnique->"),
                                 QString::fromStdString(next));
                const auto tax = taxes.find(next);
                try {
                    const Money transactionID = readText(r.argName1, ReadCurrency);
                    if (tax != taxes.end() && tax->second.hasAmount) {
                        const Money amount = tax->second.amount;
                        links.push_back({transactionID, amount < Money() ? -amount : amount});
                    }
                } catch (const std::exception& failure) {
                    // The entry is stored; its sale stays without the tax.
                    modDBLog::WriteFailure(AppLog, QStringLiteral("cEVEWalletJournal:Save->"),
                                           failure);
                    modWallet::WriteLog(cAppLog::ApplicationError, kIdentity);
                    whole = false;
                }
            }
        }
        onRow(++done);
        if (done % 25 == 0) {
            DoEvents();
        }
        if (RunState.stopRequested()) {
            whole = false;
            break;
        }
    }
    insert(rows, pending, owner, ids);
    applyLinks(links);
    for (const std::int32_t id : ids) {
        onStored(id);
    }
    if (unreadable) {
        std::rethrow_exception(unreadable);
    }
    return done;
}
