#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/Money.h"
#include "wallet/TransactionRow.h"

class cDBConnection;
class cDBPrepared;
class cEVEChar;
namespace pugi {
class xml_node;
}

// Who stores the transactions of a page: the side (1 character, 2 corporation), the owner
// columns and the wallet.
struct TransactionOwner {
    // The owner columns of a character's (1) or its corporation's (2) wallet.
    static TransactionOwner Of(const cEVEChar& character, std::int32_t charOrCorp,
                               std::int32_t wallet);

    std::int32_t charOrCorp = 1;
    // A character's rows are its own; a corporation's name the member on each row.
    std::int32_t characterID = 0;
    QByteArray characterName;
    std::int32_t corpID = -1;
    QByteArray corpName;
    QByteArray hexID;
    std::int32_t walletID = 1000;
    std::int32_t eveUserID = 0;
};

// Stores the transactions of wallet pages a page at a time: one query tells which of the page's
// transactions are stored already (they cost nothing more), the taxes of its new sales are read
// from the stored journal with two queries, and the new rows are inserted in page order through
// a statement prepared once per walk. Lives for one walk.
class cEVEWalletTransactionPage {
public:
    // Whether a new transaction is let in.
    using Admit = std::function<bool(const TransactionRow& row)>;

    cEVEWalletTransactionPage();
    ~cEVEWalletTransactionPage();
    cEVEWalletTransactionPage(const cEVEWalletTransactionPage&) = delete;
    cEVEWalletTransactionPage& operator=(const cEVEWalletTransactionPage&) = delete;

    // The rows of an XML page in one pass over the document, which they refer to. The member
    // columns are read on a corporation's page only. A value that cannot be read raises its
    // failure, and the page is not stored.
    static void ReadRows(const pugi::xml_node& rowset, bool corporation,
                         std::vector<TransactionRow>& rows);

    // Imports the rows of one page in one transaction (joining a running one, whose owner then
    // decides); `onRow` hears each row's number after it. `smallest` takes the smallest
    // transactionID of the rows done; `whole` turns false after a stop. A row that cannot be
    // stored (a value its column cannot hold, an insert the database refuses, reference data
    // that cannot be read) raises its failure and leaves none of the page stored. Returns the
    // rows done.
    std::int32_t Import(const std::vector<TransactionRow>& rows, const TransactionOwner& owner,
                        const Admit& admit, Money& smallest, bool& whole,
                        const std::function<void(std::int32_t row)>& onRow);

private:
    struct Statements;
    struct NewRow;

    Statements& statements(cDBConnection& db);
    // Of each transaction, whether it is stored with its side and type.
    std::vector<char> storedFlags(const std::vector<TransactionRow>& rows, std::int32_t charOrCorp);
    // The taxes the stored journal holds for these sales, by transactionID.
    std::vector<std::pair<std::int64_t, Money>> storedTaxes(const std::vector<std::int64_t>& sales);
    void bind(cDBPrepared& st, int base, const NewRow& row, const TransactionOwner& owner);
    // Inserts the pending rows and empties the list: a whole batch by one statement on
    // PostgreSQL, else one by one. A refused insert raises.
    void insert(std::vector<NewRow>& pending, const TransactionOwner& owner);
    [[noreturn]] void fail();

    cDBConnection* m_db = nullptr;
    std::unique_ptr<Statements> m_statements;
    QByteArray m_imported;  // DateImported of the page, as stored
};
