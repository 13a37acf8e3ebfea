#include "wallet/cEVEWalletTransactionPage.h"

#include <QByteArrayView>
#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "accounts/modDBLog.h"
#include "app/Clock.h"
#include "app/RunState.h"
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
constexpr int kInsertColumns = 25;

QByteArrayView view(const std::string& text) {
    return QByteArrayView(text.data(), static_cast<qsizetype>(text.size()));
}

// "yyyymmddhhnnss" of a stored date-time column's text; the zero date-time for none.
std::string compactStored(QByteArrayView text) {
    std::string digits;
    if (text.size() >= 19) {
        for (qsizetype i = 0; i < 19; ++i) {
            if (text[i] >= '0' && text[i] <= '9') {
                digits += text[i];
            }
        }
        if (digits.size() == 14) {
            return digits;
        }
    }
    if (text.isEmpty()) {
        return "18991230000000";
    }
    const QDateTime when = QDateTime::fromString(QString::fromUtf8(text), Qt::ISODate);
    return when.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString();
}

}  // namespace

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
        size_t slot = 0;
        while ((size_t{2} << slot) < rows) {
            ++slot;
        }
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
    Pair station(std::int32_t stationID) {
        const auto known = stations.find(stationID);
        if (known != stations.end()) {
            return known->second;
        }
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
    cDBConnection& m_db;
};

cEVEWalletTransactionPage::cEVEWalletTransactionPage() = default;
cEVEWalletTransactionPage::~cEVEWalletTransactionPage() = default;

cEVEWalletTransactionPage::Statements& cEVEWalletTransactionPage::statements(cDBConnection& db) {
    return modWallet::PreparedFor(db, m_statements, m_db,
                                  QStringLiteral("transactions' statements"));
}

std::vector<char> cEVEWalletTransactionPage::storedFlags(
    const std::vector<cEVEWalletTransaction>& rows, std::int32_t charOrCorp) {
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
            const size_t at = first + i < end ? first + i : first;
            exists.BindDecimal(1 + i, rows[at].TransactionID());
        }
        if (exists.Execute()) {
            for (; !exists.AtEnd(); exists.MoveNext()) {
                found.emplace(exists.GetInt64(0), exists.GetInt64(1));
            }
        }
        exists.Reset();
        // A test that cannot answer must not be read as "not stored".
        modWallet::RaiseErrors(*m_db);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        stored[i] = found.contains({rows[i].TransactionID().toWhole(), rows[i].TransactionType()});
    }
    return stored;
}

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
                const std::int64_t sale = market.GetText(0).toLongLong();
                const Money next = market.GetMoney(1) + Money::fromWhole(1);
                entries[sale].emplace_back(market.GetInt64(3), compactStored(market.GetUtf8(2)) +
                                                                   std::to_string(next.toWhole()));
            }
        }
        market.Reset();
        modWallet::RaiseErrors(db);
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
        modWallet::RaiseErrors(db);
    }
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

void cEVEWalletTransactionPage::bind(cDBPrepared& st, int base, const cEVEWalletTransaction& row) {
    const Money price = row.Price() < Money() ? -row.Price() : row.Price();
    st.BindText(base + 0, row.TransactionDateTimeStr());
    st.BindDate(base + 1, row.TransactionDateTime());
    st.BindDecimal(base + 2, row.TransactionID());
    st.BindInteger(base + 3, row.Quantity());
    st.BindInteger(base + 4, row.TypeID());
    st.BindInteger(base + 5, row.groupID());
    st.BindInteger(base + 6, row.marketGroupID());
    st.BindCurrency(base + 7, price);
    st.BindInteger(base + 8, row.ClientID());
    st.BindText(base + 9, row.ClientName());
    st.BindInteger(base + 10, row.CharacterID());
    st.BindText(base + 11, row.CharacterName());
    st.BindInteger(base + 12, row.StationID());
    st.BindInteger(base + 13, row.solarSystemID());
    st.BindInteger(base + 14, row.regionID());
    st.BindInteger(base + 15, row.TransactionType(), DBType::UnsignedTinyInt);
    st.BindInteger(base + 16, row.TransactionFor(), DBType::UnsignedTinyInt);
    st.BindUtf8(base + 17, m_imported);
    st.BindInteger(base + 18, row.EVEUserID());
    st.BindInteger(base + 19, row.WalletID());
    st.BindInteger(base + 20, row.CharOrCorp());
    st.BindInteger(base + 21, row.corpID());
    st.BindText(base + 22, row.corpName());
    st.BindText(base + 23, row.HexID());
    st.BindCurrency(base + 24, row.SalesTax());
}

void cEVEWalletTransactionPage::insert(std::vector<cEVEWalletTransaction>& rows,
                                       std::vector<size_t>& pending) {
    // Emptied first: rows of a failed insert are not tried again.
    std::vector<size_t> now;
    now.swap(pending);
    auto done = [&](cEVEWalletTransaction& row, std::int64_t id) {
        row.setID(static_cast<std::int32_t>(id));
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
            bind(st, 0, rows[now[at]]);
            if (!st.Execute()) {
                fail();
            }
            done(rows[now[at]], st.LastInsertId());
            ++at;
            continue;
        }
        cDBPrepared& st = m_statements->batch(rowsNow);
        for (size_t k = 0; k < rowsNow; ++k) {
            bind(st, static_cast<int>(k) * kInsertColumns, rows[now[at + k]]);
        }
        if (!st.Execute()) {
            fail();
        }
        // The identities come back in the order of the rows of the statement.
        for (size_t k = 0; !st.AtEnd() && k < rowsNow; st.MoveNext(), ++k) {
            done(rows[now[at + k]], st.GetInt64(0));
        }
        st.Reset();
        at += rowsNow;
    }
}

void cEVEWalletTransactionPage::fail() {
    modWallet::FailPage(*m_db, QStringLiteral("transaction"),
                        cEVEWalletTransaction::InsertStatement(),
                        QStringLiteral("cEVEWalletTransaction:Save->"));
}

std::int32_t cEVEWalletTransactionPage::Import(const pugi::xml_node& rowset,
                                               std::int32_t charOrCorp, const ReadRow& read,
                                               const Admit& admit, Money& smallest, bool& whole,
                                               const std::function<void(std::int32_t row)>& onRow) {
    cDBConnection& db = modDBLog::Connection();
    statements(db);
    cDBTransaction page(db);
    const QDateTime imported = Now();
    {
        const QDate d = imported.date();
        const QTime t = imported.time();
        char buffer[32];
        const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d",
                                    d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
        m_imported = QByteArray(buffer, n);
    }

    // The page's rows as the document gives them; a row that cannot be read ends the page
    // after the rows before it are stored.
    std::vector<cEVEWalletTransaction> rows;
    std::exception_ptr unreadable;
    for (const pugi::xml_node& node : rowset.children()) {
        try {
            rows.push_back(read(node));
        } catch (...) {
            unreadable = std::current_exception();
            break;
        }
    }
    const std::vector<char> stored = storedFlags(rows, charOrCorp);

    // A sale stored after its journal entries takes its tax from them.
    std::vector<std::int64_t> sales;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!stored[i] && rows[i].TransactionType() == cEVEWalletTransaction::Sell) {
            sales.push_back(rows[i].TransactionID().toWhole());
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
    // New transactions wait for their insert until a batch is full (PostgreSQL) or go at once.
    std::vector<size_t> pending;
    const size_t batch = m_statements->batched ? kBatchRows : 1;
    std::int32_t done = 0;
    // Whatever raises in the loop, the new rows before it are stored for the page's commit to
    // keep (an insert that fails there has rolled the page back itself).
    struct Flush {
        cEVEWalletTransactionPage& page;
        std::vector<cEVEWalletTransaction>& rows;
        std::vector<size_t>& pending;
        ~Flush() {
            if (!pending.empty() && std::uncaught_exceptions() > 0) {
                try {
                    page.insert(rows, pending);
                } catch (...) {
                }
            }
        }
    } flush{*this, rows, pending};
    for (size_t i = 0; i < rows.size(); ++i) {
        cEVEWalletTransaction& wt = rows[i];
        if (smallest < Money() || wt.TransactionID() < smallest) {
            smallest = wt.TransactionID();
        }
        // A stored transaction is skipped, never updated; one the page repeats is stored once.
        if (!stored[i] && admit(wt) &&
            added.emplace(wt.TransactionID().toWhole(), wt.TransactionType()).second) {
            modWallet::Trace(source, true);
            bool completed = true;
            try {
                // A row that comes with its solar system (a structure's, which no station table
                // holds) keeps it.
                if (wt.solarSystemID() == 0) {
                    const auto [solarSystem, region] = m_statements->station(wt.StationID());
                    wt.setsolarSystemID(solarSystem);
                    wt.setregionID(region);
                }
                const auto [group, marketGroup] = m_statements->type(wt.TypeID());
                wt.setgroupID(group);
                wt.setmarketGroupID(marketGroup);
            } catch (const std::exception& failure) {
                // The row stays unstored; the page is fetched again.
                modDBLog::WriteFailure(AppLog, source, failure);
                modWallet::WriteLog(cAppLog::ApplicationError, QString());
                completed = false;
                whole = false;
            }
            if (completed) {
                const auto tax = taxes.find(wt.TransactionID().toWhole());
                if (wt.TransactionType() == cEVEWalletTransaction::Sell && tax != taxes.end()) {
                    wt.setSalesTax(tax->second);
                }
                wt.setDateImported(imported);
                pending.push_back(i);
                if (pending.size() == batch) {
                    insert(rows, pending);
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
    insert(rows, pending);
    page.Commit();
    if (unreadable) {
        std::rethrow_exception(unreadable);
    }
    return done;
}
