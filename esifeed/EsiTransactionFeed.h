#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "esi/EsiAnswer.h"
#include "esifeed/EsiFeedContext.h"
#include "esifeed/EsiStructures.h"
#include "esifeed/EsiTransactionRows.h"
#include "wallet/modWallet.h"

class cEVEWalletTransactions;

// The wallet transactions of a character (wallet 1000) or of its corporation's seven divisions
// (1000 to 1006) from ESI, stored in the same rows as the EVE API's transactions: each answer is
// read straight into the rows the transaction import stores and imported as a page of the EVE
// API's walk, in one transaction with its cache row. A wallet is walked back by from_id, newest
// rows first, until an answer brings no row older than the ones before.
class EsiTransactionFeed {
public:
    explicit EsiTransactionFeed(EsiFeedContext context, modWallet::CountHandler onCount = {});
    ~EsiTransactionFeed();
    EsiTransactionFeed(const EsiTransactionFeed&) = delete;
    EsiTransactionFeed& operator=(const EsiTransactionFeed&) = delete;

    static QString TypeName() { return QStringLiteral("EsiTransactionFeed"); }

    // Downloads every wallet of the context's side. True when every wallet was walked (or a stop
    // ended the walk); false after a failure, with Error() saying why. Pages stored before a
    // failure stay.
    bool Download();
    // The call a wallet's walk makes after `request` once it has read `body`: the same route
    // from the smallest id older than the call's own from_id; none when the answer holds no
    // such row (the walk ends there) or cannot be read (the walk fails on it).
    static std::optional<EsiRequest> NextCall(const EsiRequest& request, const QByteArray& body);
    // One line when Download returned false.
    const QString& Error() const { return m_error; }
    // After a download that succeeded: the structures left for a later cycle, or empty.
    QString Warning() const {
        return m_deferred.isEmpty() ? QString() : EsiStructures::DeferredWarning(m_deferred.size());
    }

private:
    bool walk(const QString& route, std::int32_t wallet);
    // Imports the rows read from a fresh answer, with the answer's cache row when the whole page
    // is in; a stop leaves the page unstored.
    bool import(const EsiAnswer& answer, std::int32_t wallet);
    // Names the clients of the page's rows and places the structures they traded at; false
    // with m_error.
    bool completeRows();
    const QByteArray& nameOf(std::int64_t id);
    bool fail(const QString& error);
    void count(std::int32_t eType, std::int32_t lValue) const;

    EsiFeedContext m_context;
    modWallet::CountHandler m_onCount;
    std::unique_ptr<cEVEWalletTransactions> m_import;
    EsiTransactionRows m_rows;
    // Names as the rows carry them (UTF-8), by id.
    std::unordered_map<std::int64_t, QByteArray> m_names;
    QString m_error;
    // Structures of the rows that the error limit's reserve kept from being asked about.
    QSet<qint64> m_deferred;
};
