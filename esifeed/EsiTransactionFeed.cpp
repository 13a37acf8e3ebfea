#include "esifeed/EsiTransactionFeed.h"

#include <algorithm>
#include <exception>

#include "accounts/cEVEChar.h"
#include "accounts/modDBLog.h"
#include "app/RunState.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBTransaction.h"
#include "app/modApp.h"
#include "esi/EsiClient.h"
#include "wallet/cEVEWalletTransactions.h"

namespace {

const QString kSource = QStringLiteral("EsiTransactionFeed:Download->");

// Whether a row of an answer to from_id `olderThan` is new to the walk: with from_id, ESI may
// send that transaction itself again.
bool isOlder(std::int64_t id, std::int64_t olderThan) {
    return id > 0 && (olderThan == 0 || id < olderThan);
}

}  // namespace

EsiTransactionFeed::EsiTransactionFeed(EsiFeedContext context, modWallet::CountHandler onCount)
    : m_context(context),
      m_onCount(std::move(onCount)),
      m_import(std::make_unique<cEVEWalletTransactions>()) {
    m_import->setWTCountHandler(m_onCount);
}

EsiTransactionFeed::~EsiTransactionFeed() = default;

void EsiTransactionFeed::count(std::int32_t eType, std::int32_t lValue) const {
    if (m_onCount) {
        m_onCount(eType, lValue);
    }
}

bool EsiTransactionFeed::fail(const QString& error) {
    m_error = error;
    return false;
}

bool EsiTransactionFeed::Download() {
    modWallet::Trace(kSource, m_context.character.EVEcharID(), m_context.charOrCorp);
    m_error.clear();
    m_deferred.clear();
    if (m_context.charOrCorp == 1) {
        const QString route = QStringLiteral("/characters/%1/wallet/transactions")
                                  .arg(m_context.character.EVEcharID());
        modApp::StatusMsg(QStringLiteral("Attempting to download ESI ") + route +
                          QStringLiteral(" ..."));
        return walk(route, modWallet::kFirstWallet);
    }
    for (std::int32_t wallet = modWallet::kFirstWallet; wallet <= modWallet::kLastCorpWallet;
         ++wallet) {
        // ESI numbers the divisions from 1; the desktop keeps the account keys 1000 to 1006.
        const QString route = QStringLiteral("/corporations/%1/wallets/%2/transactions")
                                  .arg(m_context.character.EVECorpID())
                                  .arg(wallet - modWallet::kFirstWallet + 1);
        modApp::StatusMsg(QStringLiteral("Attempting to download ESI ") + route +
                          QStringLiteral(" for wallet #") + QString::number(wallet) +
                          QStringLiteral(" ..."));
        if (!walk(route, wallet)) {
            return false;
        }
        if (RunState.stopRequested()) {
            break;
        }
    }
    return true;
}

namespace {

const QString kFromID = QStringLiteral("?from_id=");

QString callOf(const QString& route, std::int64_t fromID) {
    return fromID > 0 ? route + kFromID + QString::number(fromID) : route;
}

// The smallest id of `rows` older than `fromID`; 0 when none is.
std::int64_t smallestOlder(const std::vector<TransactionRow>& rows, std::int64_t fromID) {
    std::int64_t smallest = 0;
    for (const TransactionRow& row : rows) {
        const std::int64_t id = row.transactionID.toWhole();
        if (isOlder(id, fromID) && (smallest == 0 || id < smallest)) {
            smallest = id;
        }
    }
    return smallest;
}

}  // namespace

std::optional<EsiRequest> EsiTransactionFeed::NextCall(const EsiRequest& request,
                                                       const QByteArray& body) {
    const QString route = request.route.section(kFromID, 0, 0);
    const std::int64_t fromID = request.route.section(kFromID, 1).toLongLong();
    EsiTransactionRows rows;
    QString error;
    if (!rows.Read(body, route.startsWith(QStringLiteral("/corporations/")), &error)) {
        return std::nullopt;
    }
    const std::int64_t smallest = smallestOlder(rows.Rows(), fromID);
    if (smallest == 0) {
        return std::nullopt;
    }
    return EsiRequest(callOf(route, smallest), request.characterID);
}

bool EsiTransactionFeed::walk(const QString& route, std::int32_t wallet) {
    count(0, 0);
    count(3, wallet);
    EsiClient& client = m_context.shared.client;
    std::int64_t fromID = 0;
    std::int32_t pages = 0;
    for (;;) {
        const QString asked = callOf(route, fromID);
        const EsiAnswer answer = client.Get(EsiRequest(asked, m_context.character.EVEcharID()));
        if (answer.outcome == EsiAnswer::Outcome::Stopped) {
            return true;
        }
        if (!answer.ok()) {
            return fail(answer.error);
        }
        QString error;
        if (!m_rows.Read(answer.body, m_context.charOrCorp != 1, &error)) {
            return fail(asked + QStringLiteral(": ") + error);
        }
        std::vector<TransactionRow>& rows = m_rows.Rows();
        const std::int64_t smallest = smallestOlder(rows, fromID);
        // An answer without an older row ends the walk; its size says nothing, as ESI states no
        // page size. It brings nothing to store but its cache row, which spares asking it again
        // until Expires (a row that could not be stored costs no more than that request).
        if (smallest == 0) {
            client.StoreCacheRow(answer);
            return true;
        }
        // An answer that is not fresh was imported with its cache row; the walk goes on past it,
        // so an older answer a stop or a failure left unstored is asked for again.
        if (answer.outcome == EsiAnswer::Outcome::Fresh) {
            count(1, ++pages);
            rows.erase(std::remove_if(rows.begin(), rows.end(),
                                      [fromID](const TransactionRow& row) {
                                          return !isOlder(row.transactionID.toWhole(), fromID);
                                      }),
                       rows.end());
            if (!import(answer, wallet)) {
                // A stop that ended the names' or a structure's request is no failure: the
                // answer stays unstored and is asked again next time, as after any stop.
                if (RunState.stopRequested()) {
                    m_error.clear();
                    return true;
                }
                return false;
            }
            if (RunState.stopRequested()) {
                return true;
            }
        }
        fromID = smallest;
    }
}

bool EsiTransactionFeed::completeRows() {
    EsiFeedShared& shared = m_context.shared;
    QList<qint64> clients;
    for (const TransactionRow& row : m_rows.Rows()) {
        clients.append(row.clientID);
    }
    QString error;
    if (!shared.Name(clients, &error)) {
        return fail(error);
    }
    for (TransactionRow& row : m_rows.Rows()) {
        const QByteArray& name = nameOf(row.clientID);
        row.clientName = std::string_view(name.constData(), static_cast<size_t>(name.size()));
        if (EsiStructures::IsStructure(row.stationID)) {
            // The station columns cannot hold a structure: its system and region come with it.
            EsiStructures::Structure structure;
            if (!shared.structures.Find(row.stationID, m_context.character.EVEcharID(), &structure,
                                        &error)) {
                return fail(error);
            }
            if (structure.deferred) {
                m_deferred.insert(row.stationID);
            }
            row.stationID = EsiStructures::kUnknown;
            row.solarSystemID = structure.solarSystemID;
            row.regionID = structure.regionID;
        }
    }
    return true;
}

const QByteArray& EsiTransactionFeed::nameOf(std::int64_t id) {
    auto found = m_names.find(id);
    if (found == m_names.end()) {
        const EsiNames::Name* name = m_context.shared.NameOf(id);
        found = m_names.emplace(id, name ? name->name.toUtf8() : QByteArray()).first;
    }
    return found->second;
}

bool EsiTransactionFeed::import(const EsiAnswer& answer, std::int32_t wallet) {
    if (!completeRows()) {
        return false;
    }
    try {
        std::int32_t rowCount = 0;
        // A page whose rows are all in is stored with its cache row; after a stop neither is,
        // so the next cycle asks for the answer again.
        StorePage(
            modDBLog::Connection(),
            [&] {
                bool whole = true;
                m_import->ImportRows(m_context.character, m_rows.Rows(), m_context.charOrCorp,
                                     wallet, rowCount, whole);
                return whole;
            },
            [&] { return m_context.shared.client.StoreCacheRow(answer); });
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, kSource, failure);
        return fail(answer.cacheRoute + QStringLiteral(": ") + QString::fromUtf8(failure.what()));
    }
    return true;
}
