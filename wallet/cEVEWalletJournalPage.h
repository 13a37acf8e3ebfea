#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "app/Money.h"
#include "wallet/JournalRow.h"

class cDBConnection;
class cDBPrepared;
class cEVEChar;
namespace pugi {
class xml_node;
}

// Who stores the entries of a journal page: the side (1 character, 2 corporation), the owner
// columns and the wallet.
struct JournalOwner {
    // The owner columns of a character's (1) or its corporation's (2) wallet.
    static JournalOwner Of(const cEVEChar& character, std::int32_t charOrCorp, std::int32_t wallet);

    std::int32_t charOrCorp = 1;
    std::int32_t characterID = 0;
    QString characterName;
    std::int32_t corpID = -1;
    QString corpName;
    QString hexID;
    std::int32_t walletID = 1000;
    std::int32_t eveUserID = 0;
};

// Stores the entries of journal pages a page at a time, whichever road brought them: one query
// tells which of the page's entries are stored already (they cost nothing more), the others are
// inserted in page order through statements prepared once per walk, and the tax entries of the
// page's new market transactions are found with one query and written into their sales. Lives
// for one walk.
class cEVEWalletJournalPage {
public:
    cEVEWalletJournalPage();
    ~cEVEWalletJournalPage();
    cEVEWalletJournalPage(const cEVEWalletJournalPage&) = delete;
    cEVEWalletJournalPage& operator=(const cEVEWalletJournalPage&) = delete;

    // The rows of an XML page, in document order, read in one pass; their texts are views into
    // the document. A row that cannot be read ends them: its failure is returned, and nothing
    // of the page is stored.
    static std::exception_ptr ReadRows(const pugi::xml_node& rowset,
                                       std::vector<modWallet::JournalRow>& rows);

    // Stores the rows of one page; runs inside the page's transaction (StorePage). `onRow`
    // hears each row's number after it, `onStored` the ID of each new entry once the page is
    // in. `smallest` takes the smallest refID of the rows done; `whole` turns false after a
    // stop. A row the database refuses raises its failure (the page's transaction rolls it
    // back). Returns the rows done.
    std::int32_t Import(const std::vector<modWallet::JournalRow>& rows, const JournalOwner& owner,
                        Money& smallest, bool& whole,
                        const std::function<void(std::int32_t row)>& onRow,
                        const std::function<void(std::int32_t id)>& onStored);

private:
    struct Row;
    struct Statements;
    struct Link {
        Money transactionID;
        Money salesTax;
    };

    Statements& statements(cDBConnection& db);
    // The keys among `keys` stored for the owner.
    std::vector<char> storedFlags(const std::vector<Row>& rows, const JournalOwner& owner);
    void bind(cDBPrepared& st, int base, const Row& row, const JournalOwner& owner);
    // Inserts the pending rows in their order (one statement for a full batch), adding their
    // IDs to `ids`; an insert the database refuses raises.
    void insert(const std::vector<Row>& rows, std::vector<size_t>& pending,
                const JournalOwner& owner, std::vector<std::int32_t>& ids);
    [[noreturn]] void fail();
    void applyLinks(const std::vector<Link>& links);

    cDBConnection* m_db = nullptr;
    std::unique_ptr<Statements> m_statements;
    QByteArray m_imported;  // DateImported of the page, as stored
    // The owner's texts of the page, UTF-8.
    QByteArray m_characterName;
    QByteArray m_corpName;
    QByteArray m_hexID;
};
