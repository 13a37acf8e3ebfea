#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "esifeed/EsiFeedContext.h"
#include "esifeed/EsiJournalRows.h"
#include "esifeed/EsiStructures.h"
#include "wallet/JournalRow.h"
#include "wallet/modWallet.h"

class cEVEWalletJournalPage;
struct EsiAnswer;
struct JournalOwner;

// The wallet journal through ESI: a character's wallet (1000) or the seven divisions of its
// corporation (1000 to 1006), newest page first. Each new page becomes the journal's rows, with
// the columns the XML API filled for the same entries, and goes through the journal's own page
// import (existence tests, refIDUnique, the sales-tax link, the progress events), in one
// transaction with the page's cache row, so that its rows cannot be told from those of the XML
// walk. Lives for one download step.
class EsiJournalFeed {
public:
    EsiJournalFeed(EsiFeedContext context, modWallet::CountHandler onCount = {});
    ~EsiJournalFeed();
    EsiJournalFeed(const EsiJournalFeed&) = delete;
    EsiJournalFeed& operator=(const EsiJournalFeed&) = delete;

    // Walks the side's wallets. A stop ends it with true, as the XML walk does; false after a
    // failure (a refused token, a limit, a page the database refused), with the pages imported
    // before it kept.
    bool Download();
    // One line when Download returned false.
    const QString& Error() const { return m_error; }
    // After a download that succeeded: the structures left for a later cycle, or empty.
    QString Warning() const {
        return m_deferred.isEmpty() ? QString() : EsiStructures::DeferredWarning(m_deferred.size());
    }

private:
    // The entries of a page whose ref_type has no number, kept beside them: (refID, ref_type).
    using Unnumbered = std::vector<std::pair<std::int64_t, std::string>>;

    bool walkWallet(const QString& route, std::int32_t wallet, int yields);
    // Imports a fresh page; raises the failure of the page import.
    void importPage(const EsiAnswer& answer, const JournalOwner& owner, bool* whole);
    // Names the parties and the named contexts of the page's rows; false with m_error.
    bool nameRows();
    // The page's rows, newest first; raises for an entry no row can hold (a date that is no
    // time, an id beyond the refID column).
    void buildRows(Unnumbered* unnumbered);
    const QByteArray& nameOf(std::int64_t id);
    void count(std::int32_t eType, std::int32_t lValue) const;

    EsiFeedContext m_context;
    modWallet::CountHandler m_onCount;
    QString m_error;
    // Structures of the rows that the error limit's reserve kept from being asked about.
    QSet<qint64> m_deferred;
    std::unique_ptr<cEVEWalletJournalPage> m_page;
    EsiJournalRows m_rows;
    std::vector<modWallet::JournalRow> m_journal;  // of the page being stored
    std::vector<char> m_idTexts;                   // the ids argName1 holds as text
    // Names as the rowset carries them (UTF-8), by id; structures by their id too.
    QHash<std::int64_t, QByteArray> m_names;
};
