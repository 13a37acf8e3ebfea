#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/Money.h"

class cDBConnection;
class cDBPrepared;
class cEVEWalletTransaction;
namespace pugi {
class xml_node;
}

// Stores the transactions of wallet pages a page at a time: one query tells which of the page's
// transactions are stored already (they cost nothing more), the taxes of its new sales are read
// from the stored journal with two queries, and the new rows are inserted in page order through
// a statement prepared once per walk. Lives for one walk.
class cEVEWalletTransactionPage {
public:
    // Reads one row of the document (raises when a value cannot be read).
    using ReadRow = std::function<cEVEWalletTransaction(const pugi::xml_node& row)>;
    // Whether a new transaction is let in.
    using Admit = std::function<bool(const cEVEWalletTransaction& transaction)>;

    cEVEWalletTransactionPage();
    ~cEVEWalletTransactionPage();
    cEVEWalletTransactionPage(const cEVEWalletTransactionPage&) = delete;
    cEVEWalletTransactionPage& operator=(const cEVEWalletTransactionPage&) = delete;

    // Imports the rows of one page of side `charOrCorp` in one transaction (joining a running
    // one); `onRow` hears each row's number after it. `smallest` takes the smallest
    // transactionID of the rows done; `whole` turns false after a stop or a row that could not
    // be completed. A row that cannot be read raises its failure after the rows before it are
    // stored; an insert the database refuses rolls the page back and raises the failure.
    // Returns the rows done.
    std::int32_t Import(const pugi::xml_node& rowset, std::int32_t charOrCorp, const ReadRow& read,
                        const Admit& admit, Money& smallest, bool& whole,
                        const std::function<void(std::int32_t row)>& onRow);

private:
    struct Statements;

    Statements& statements(cDBConnection& db);
    // Of each transaction, whether it is stored with its side and type.
    std::vector<char> storedFlags(const std::vector<cEVEWalletTransaction>& rows,
                                  std::int32_t charOrCorp);
    // The taxes the stored journal holds for these sales, by transactionID.
    std::vector<std::pair<std::int64_t, Money>> storedTaxes(const std::vector<std::int64_t>& sales);
    void bind(cDBPrepared& st, int base, const cEVEWalletTransaction& row);
    // Inserts the pending rows (by index into `rows`) and empties the list: a whole batch by one
    // statement on PostgreSQL, else one by one. A refused insert rolls the page back and raises.
    void insert(std::vector<cEVEWalletTransaction>& rows, std::vector<size_t>& pending);
    [[noreturn]] void fail();

    cDBConnection* m_db = nullptr;
    std::unique_ptr<Statements> m_statements;
    QByteArray m_imported;  // DateImported of the page, as stored
};
