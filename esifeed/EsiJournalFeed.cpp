#include "esifeed/EsiJournalFeed.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>
#include <numeric>

#include "accounts/cEVEChar.h"
#include "accounts/modDBLog.h"
#include "app/RunState.h"
#include "app/RunTimeError.h"
#include "app/UiPump.h"
#include "app/cAppLog.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/db/cDBTransaction.h"
#include "app/modGlobal.h"
#include "esi/EsiClient.h"
#include "esi/EsiTables.h"
#include "esifeed/EsiRefTypes.h"
#include "esifeed/EsiStructures.h"
#include "wallet/cEVEWalletJournalPage.h"

namespace {

const QString kSource = QStringLiteral("EsiJournalFeed:Download->");

// What a context id stands for in the XML columns argName1 / argID1.
enum class ContextKind {
    None,
    IdText,     // argName1 = the id as text, argID1 0 (a market transaction, job or contract)
    Named,      // argName1 = its name from /universe/names, argID1 = the id
    Structure,  // argName1 = the structure's name, argID1 -1 (structure ids fit no int column)
    Unnamed,    // argID1 = the id; /universe/names has no name for it (a planet)
};

ContextKind contextKind(std::string_view type) {
    if (type == "market_transaction_id" || type == "industry_job_id" || type == "contract_id") {
        return ContextKind::IdText;
    }
    if (type == "system_id" || type == "eve_system" || type == "station_id" ||
        type == "character_id" || type == "corporation_id" || type == "alliance_id" ||
        type == "type_id") {
        return ContextKind::Named;
    }
    if (type == "structure_id") {
        return ContextKind::Structure;
    }
    if (type == "planet_id") {
        return ContextKind::Unnamed;
    }
    return ContextKind::None;
}

// An id the desktop's int columns can hold; 0 for one they cannot.
std::int32_t intColumn(std::int64_t id) {
    return id > std::numeric_limits<std::int32_t>::max() ||
                   id < std::numeric_limits<std::int32_t>::min()
               ? 0
               : static_cast<std::int32_t>(id);
}

// "2026-11-02T09:30:00Z" (a fraction of the second is cut) as its time; any other text is no
// time of an entry: "Type mismatch", as the XML API's reader raises.
std::int64_t esiTime(std::string_view iso) {
    std::int64_t time = 0;
    if (iso.size() < 20 || iso.back() != 'Z' ||
        !modWallet::ReadJournalTime(iso.substr(0, 19), 'T', &time)) {
        throw RunTimeError(RunTimeError::kTypeMismatch, QStringLiteral("Foxfetch"),
                           QStringLiteral("Type mismatch"));
    }
    return time;
}

std::string_view view(const QByteArray& text) {
    return std::string_view(text.constData(), static_cast<size_t>(text.size()));
}

// Keeps the ref_type of the page's entries that have no number, beside them, once each.
void keepUnnumbered(cDBConnection& db,
                    const std::vector<std::pair<std::int64_t, std::string>>& unnumbered) {
    const QString table = EsiTables::kJournalRefTypes;
    for (const auto& [refID, refType] : unnumbered) {
        cDBCommand known(&db, QStringLiteral("SELECT COUNT(*) AS N FROM ") + table +
                                  QStringLiteral(" WHERE refID = ?;"));
        known.AddDecimal(QStringLiteral("refID"), Money::fromWhole(refID));
        cDBRecordset rs = known.Open();
        const bool stored = !rs.AtEnd() && rs.GetInt64(QStringLiteral("N"), 0) > 0;
        rs.Close();
        RaiseFirstError(db);
        if (stored) {
            continue;
        }
        cDBCommand insert(&db, QStringLiteral("INSERT INTO ") + table +
                                   QStringLiteral(" (refID, RefType) VALUES (?, ?);"));
        insert.AddDecimal(QStringLiteral("refID"), Money::fromWhole(refID));
        insert.AddText(QStringLiteral("RefType"), QString::fromUtf8(refType));
        if (!insert.Execute()) {
            modWallet::FailPage(db, QStringLiteral("ref_type of a journal entry"),
                                insert.CommandText(), kSource);
        }
    }
}

}  // namespace

EsiJournalFeed::EsiJournalFeed(EsiFeedContext context, modWallet::CountHandler onCount)
    : m_context(context), m_onCount(std::move(onCount)) {}

EsiJournalFeed::~EsiJournalFeed() = default;

void EsiJournalFeed::count(std::int32_t eType, std::int32_t lValue) const {
    if (m_onCount) {
        m_onCount(eType, lValue);
    }
}

bool EsiJournalFeed::Download() {
    m_error.clear();
    m_deferred.clear();
    const cEVEChar& character = m_context.character;
    modWallet::Trace(kSource, m_context.charOrCorp, character.EVEcharID());
    if (m_context.charOrCorp == 1) {
        count(0, 0);
        count(3, modWallet::kFirstWallet);
        return walkWallet(
            QStringLiteral("/characters/%1/wallet/journal").arg(character.EVEcharID()),
            modWallet::kFirstWallet, 1);
    }
    for (std::int32_t wallet = modWallet::kFirstWallet; wallet <= modWallet::kLastCorpWallet;
         ++wallet) {
        count(0, 0);
        count(3, wallet);
        const int division = wallet - modWallet::kFirstWallet + 1;
        if (!walkWallet(QStringLiteral("/corporations/%1/wallets/%2/journal")
                            .arg(character.EVECorpID())
                            .arg(division),
                        wallet, 2)) {
            return false;
        }
        DoEvents();
        if (RunState.stopRequested()) {
            break;
        }
    }
    return true;
}

bool EsiJournalFeed::walkWallet(const QString& route, std::int32_t wallet, int yields) {
    const JournalOwner journalOwner =
        JournalOwner::Of(m_context.character, m_context.charOrCorp, wallet);
    EsiClient& client = m_context.shared.client;
    std::int32_t imported = 0;
    bool stopped = false;
    QString failure;
    EsiWalkResult result;
    const bool completed = client.Walk(
        EsiRequest(route, m_context.character.EVEcharID(), 1),
        [&](int, const EsiAnswer& answer) {
            // A page not modified was imported with its cache row before.
            if (answer.outcome != EsiAnswer::Outcome::Fresh) {
                return true;
            }
            count(1, ++imported);
            bool whole = true;
            try {
                importPage(answer, journalOwner, &whole);
            } catch (const std::exception& error) {
                modDBLog::WriteFailure(AppLog, kSource, error);
                failure = QString::fromUtf8(error.what());
                return false;
            }
            if (!m_error.isEmpty()) {
                return false;
            }
            if (RunState.stopRequested()) {
                stopped = true;
                return false;
            }
            for (int i = 0; i < yields; ++i) {
                DoEvents();
            }
            return true;
        },
        &result);
    // A stop request ends the walk as the XML walk ends (the page it cut short is asked again
    // next time); a page that could not be imported fails the step.
    const bool stopRequested =
        stopped || (result.outcome == EsiAnswer::Outcome::Stopped && RunState.stopRequested());
    if (completed || stopRequested) {
        return true;
    }
    const QString reason =
        !m_error.isEmpty() ? m_error : (!failure.isEmpty() ? failure : result.error);
    m_error = QStringLiteral("The journal of wallet %1 could not be downloaded: %2")
                  .arg(wallet)
                  .arg(reason.isEmpty() ? QStringLiteral("ESI gave no answer.") : reason);
    return false;
}

void EsiJournalFeed::importPage(const EsiAnswer& answer, const JournalOwner& journalOwner,
                                bool* whole) {
    QString error;
    if (!m_rows.Read(answer.body, &error)) {
        throw RunTimeError(cDBConnection::kErrStatement, QStringLiteral("Foxfetch"), error);
    }
    if (!nameRows()) {
        return;
    }
    Unnumbered unnumbered;
    buildRows(&unnumbered);

    cDBConnection& db = modDBLog::Connection();
    if (!m_page) {
        m_page = std::make_unique<cEVEWalletJournalPage>();
    }
    // A page whose rows are all in is cached with them; a stop rolls it back and leaves its
    // cache row unwritten, so the next walk asks for it again. A page is never read again once
    // it is in, so its row keeps no body.
    const bool stored = StorePage(
        db,
        [&] {
            Money smallest = Money::fromWhole(-1);
            m_page->Import(
                m_journal, journalOwner, smallest, *whole,
                [this](std::int32_t row) { count(2, row); }, [](std::int32_t) {});
            keepUnnumbered(db, unnumbered);
            return *whole;
        },
        [&] { return m_context.shared.client.StoreCacheRow(answer, false); });
    if (!stored) {
        *whole = false;
    }
}

bool EsiJournalFeed::nameRows() {
    QList<qint64> ids;
    EsiFeedShared& shared = m_context.shared;
    const auto wanted = [&](std::int64_t id) {
        if (id > 0 && !m_names.contains(id)) {
            ids.append(id);
        }
    };
    for (const EsiJournalRow& row : m_rows.Rows()) {
        wanted(row.firstPartyID);
        wanted(row.secondPartyID);
        if (row.contextID > 0 && contextKind(row.contextType) == ContextKind::Named) {
            wanted(row.contextID);
        }
    }
    if (!ids.isEmpty()) {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        QString error;
        if (!shared.Name(ids, &error)) {
            m_error = error;
            return false;
        }
    }
    for (const EsiJournalRow& row : m_rows.Rows()) {
        if (row.contextID > 0 && contextKind(row.contextType) == ContextKind::Structure &&
            !m_names.contains(row.contextID)) {
            EsiStructures::Structure structure;
            QString error;
            if (!shared.structures.Find(row.contextID, m_context.character.EVEcharID(), &structure,
                                        &error)) {
                m_error = error;
                return false;
            }
            m_names.insert(row.contextID, structure.name.toUtf8());
            if (structure.deferred) {
                m_deferred.insert(row.contextID);
            }
        }
    }
    return true;
}

const QByteArray& EsiJournalFeed::nameOf(std::int64_t id) {
    auto found = m_names.find(id);
    if (found == m_names.end()) {
        const EsiNames::Name* name = m_context.shared.NameOf(id);
        found = m_names.insert(id, name ? name->name.toUtf8() : QByteArray());
    }
    return *found;
}

void EsiJournalFeed::buildRows(Unnumbered* unnumbered) {
    const std::vector<EsiJournalRow>& rows = m_rows.Rows();
    // Newest first, as the XML pages came: a sale's tax entry (one refID later) goes in before
    // the sale, which then finds it. ESI's pages are in that order already.
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), size_t{0});
    const bool newestFirst =
        std::is_sorted(rows.begin(), rows.end(),
                       [](const EsiJournalRow& a, const EsiJournalRow& b) { return a.id > b.id; });
    if (!newestFirst) {
        std::stable_sort(order.begin(), order.end(),
                         [&rows](size_t a, size_t b) { return rows[a].id > rows[b].id; });
    }
    // The ids an argName1 gives as text, one slot a row.
    constexpr size_t kIdText = 24;
    m_idTexts.resize(rows.size() * kIdText);
    m_journal.clear();
    m_journal.reserve(rows.size());
    for (const size_t i : order) {
        const EsiJournalRow& r = rows[i];
        modWallet::JournalRow& row = m_journal.emplace_back();
        row.time = esiTime(r.date);
        // A refID the desktop's currency column cannot hold raises "Overflow": the page fails.
        row.refID = Money::fromWhole(r.id);
        bool listed = false;
        row.refTypeID = EsiRefTypes::RefTypeID(r.refType, &listed);
        if (row.refTypeID == EsiRefTypes::kNoNumber) {
            unnumbered->emplace_back(r.id, std::string(r.refType));
            if (!listed && EsiRefTypes::FirstMeeting(r.refType) && AppLog) {
                AppLog->WriteLog(
                    cAppLog::InfoMsg,
                    QStringLiteral("EsiJournalFeed:Download-> ESI's journal ref_type \"%1\" has "
                                   "no refTypeID; its entries are stored with %2 and the "
                                   "ref_type in %3.")
                        .arg(QString::fromUtf8(r.refType.data(),
                                               static_cast<qsizetype>(r.refType.size())))
                        .arg(EsiRefTypes::kNoNumber)
                        .arg(EsiTables::kJournalRefTypes));
            }
        }
        if (r.firstPartyID > 0) {
            row.ownerName1 = view(nameOf(r.firstPartyID));
        }
        row.ownerID1 = intColumn(r.firstPartyID);
        if (r.secondPartyID > 0) {
            row.ownerName2 = view(nameOf(r.secondPartyID));
        }
        row.ownerID2 = intColumn(r.secondPartyID);
        if (r.contextID != 0) {
            switch (contextKind(r.contextType)) {
                case ContextKind::IdText: {
                    char* text = m_idTexts.data() + i * kIdText;
                    const auto end = std::to_chars(text, text + kIdText, r.contextID).ptr;
                    row.argName1 = std::string_view(text, static_cast<size_t>(end - text));
                    break;
                }
                case ContextKind::Named:
                    row.argName1 = view(nameOf(r.contextID));
                    row.argID1 = intColumn(r.contextID);
                    break;
                case ContextKind::Structure:
                    row.argName1 = view(nameOf(r.contextID));
                    row.argID1 = EsiStructures::kUnknown;
                    break;
                case ContextKind::Unnamed:
                    row.argID1 = intColumn(r.contextID);
                    break;
                case ContextKind::None:
                    break;
            }
        }
        row.amount = r.amount;
        row.balance = r.balance;
        row.reason = r.reason;
    }
}
