#include "esifeed/EsiTransactionFeed.h"

#include <QJsonObject>
#include <exception>
#include <pugixml.hpp>

#include "accounts/cEVEChar.h"
#include "accounts/modDBLog.h"
#include "app/RunState.h"
#include "app/RunTimeError.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBTransaction.h"
#include "app/modApp.h"
#include "esi/EsiClient.h"
#include "esifeed/EsiJson.h"
#include "wallet/cEVEWalletTransaction.h"
#include "wallet/cEVEWalletTransactions.h"

namespace {

const QString kSource = QStringLiteral("EsiTransactionFeed:Download->");

qint64 transactionIdOf(const QJsonValue& row) {
    return row.toObject().value(QLatin1String("transaction_id")).toInteger();
}

// Whether a row of an answer to from_id `olderThan` is new to the walk: with from_id, ESI may
// send that transaction itself again.
bool isOlder(qint64 id, qint64 olderThan) {
    return id > 0 && (olderThan == 0 || id < olderThan);
}

void setText(pugi::xml_node& row, const char* name, const QString& value) {
    row.append_attribute(name).set_value(value.toUtf8().constData());
}

void setNumber(pugi::xml_node& row, const char* name, const QJsonValue& value) {
    row.append_attribute(name).set_value(static_cast<long long>(value.toInteger()));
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

bool EsiTransactionFeed::walk(const QString& route, std::int32_t wallet) {
    count(0, 0);
    count(3, wallet);
    EsiClient& client = m_context.shared.client;
    qint64 fromID = 0;
    std::int32_t pages = 0;
    for (;;) {
        const QString asked =
            fromID > 0 ? route + QStringLiteral("?from_id=") + QString::number(fromID) : route;
        const EsiAnswer answer = client.Get(EsiRequest(asked, m_context.character.EVEcharID()));
        if (answer.outcome == EsiAnswer::Outcome::Stopped) {
            return true;
        }
        if (!answer.ok()) {
            return fail(answer.error);
        }
        QJsonArray rows;
        QString error;
        if (!EsiJson::ReadArray(answer.body, &rows, &error)) {
            return fail(asked + QStringLiteral(": ") + error);
        }
        qint64 smallest = 0;
        for (const QJsonValue& row : rows) {
            const qint64 id = transactionIdOf(row);
            if (isOlder(id, fromID) && (smallest == 0 || id < smallest)) {
                smallest = id;
            }
        }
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
            if (!import(answer, rows, fromID, wallet)) {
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

bool EsiTransactionFeed::buildRowset(const QJsonArray& rows, qint64 olderThan,
                                     pugi::xml_document& document) {
    const qint64 characterID = m_context.character.EVEcharID();
    EsiFeedShared& shared = m_context.shared;
    QList<qint64> clients;
    for (const QJsonValue& row : rows) {
        if (isOlder(transactionIdOf(row), olderThan)) {
            clients.append(row.toObject().value(QLatin1String("client_id")).toInteger());
        }
    }
    QString error;
    if (!shared.Name(clients, &error)) {
        return fail(error);
    }

    const bool corporation = m_context.charOrCorp != 1;
    m_structureRows.clear();
    pugi::xml_node rowset = document.append_child("rowset");
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        const qint64 transactionID = transactionIdOf(row);
        if (!isOlder(transactionID, olderThan)) {
            continue;
        }
        pugi::xml_node out = rowset.append_child("row");
        setText(out, "transactionDateTime",
                EsiJson::ApiDateTime(row.value(QLatin1String("date")).toString()));
        out.append_attribute("transactionID").set_value(static_cast<long long>(transactionID));
        setNumber(out, "quantity", row.value(QLatin1String("quantity")));
        setNumber(out, "typeID", row.value(QLatin1String("type_id")));
        setText(out, "price", EsiJson::Isk(row.value(QLatin1String("unit_price")).toDouble()));
        const QJsonValue client = row.value(QLatin1String("client_id"));
        setNumber(out, "clientID", client);
        const EsiNames::Name* name = shared.NameOf(client.toInteger());
        setText(out, "clientName", name ? name->name : QString());
        if (corporation) {
            // ESI does not say which member traded.
            out.append_attribute("characterID").set_value(-1);
            out.append_attribute("characterName").set_value("");
        }
        const QJsonValue location = row.value(QLatin1String("location_id"));
        if (EsiStructures::IsStructure(location.toInteger())) {
            EsiStructures::Structure structure;
            if (!shared.structures.Find(location.toInteger(), characterID, &structure, &error)) {
                return fail(error);
            }
            m_structureRows.insert(transactionID, {structure.solarSystemID, structure.regionID});
            out.append_attribute("stationID").set_value(-1);
        } else {
            setNumber(out, "stationID", location);
        }
        out.append_attribute("transactionType")
            .set_value(row.value(QLatin1String("is_buy")).toBool() ? "buy" : "sell");
        const bool personal = !corporation && row.value(QLatin1String("is_personal")).toBool(true);
        out.append_attribute("transactionFor").set_value(personal ? "personal" : "corporation");
    }
    return true;
}

bool EsiTransactionFeed::import(const EsiAnswer& answer, const QJsonArray& rows, qint64 olderThan,
                                std::int32_t wallet) {
    pugi::xml_document document;
    if (!buildRowset(rows, olderThan, document)) {
        return false;
    }
    try {
        cDBConnection& db = modDBLog::Connection();
        cDBTransaction transaction(db);
        bool whole = true;
        std::int32_t rowCount = 0;
        m_import->ImportRowset(
            m_context.character, document.child("rowset"), m_context.charOrCorp == 1 ? 1 : 2,
            wallet, rowCount, whole, [this](cEVEWalletTransaction& wt) {
                const auto structure = m_structureRows.constFind(wt.TransactionID().toWhole());
                if (structure != m_structureRows.constEnd()) {
                    wt.setsolarSystemID(structure->first);
                    wt.setregionID(structure->second);
                }
            });
        // After a stop or a row that could not be completed the answer stays unstored, so the
        // next cycle asks for it again and the existence tests store the rest.
        if (whole && !RunState.stopRequested() && !m_context.shared.client.StoreCacheRow(answer)) {
            throw RunTimeError(cDBConnection::kErrTransaction, QStringLiteral("Foxfetch"),
                               QStringLiteral("The answer's cache row could not be stored."));
        }
        if (!transaction.Commit()) {
            modWallet::RaiseErrors(db);
            throw RunTimeError(cDBConnection::kErrTransaction, QStringLiteral("Foxfetch"),
                               QStringLiteral("The page could not be committed."));
        }
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, kSource, failure);
        return fail(answer.cacheRoute + QStringLiteral(": ") + QString::fromUtf8(failure.what()));
    }
    return true;
}
