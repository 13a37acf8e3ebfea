#pragma once

#include <QHash>
#include <QJsonArray>
#include <QPair>
#include <QString>
#include <cstdint>
#include <memory>

#include "esifeed/EsiFeedContext.h"
#include "wallet/modWallet.h"

class cEVEWalletTransactions;
struct EsiAnswer;
namespace pugi {
class xml_document;
}

// The wallet transactions of a character (wallet 1000) or of its corporation's seven divisions
// (1000 to 1006) from ESI, stored in the same rows as the EVE API's transactions: each answer is
// turned into the rowset the EVE API sent for the same data and imported by the EVE API's page
// import, its cache row stored in the transaction that imports it. A wallet is walked back by
// from_id, newest rows first, until an answer brings no row older than the ones before.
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
    // One line when Download returned false.
    const QString& Error() const { return m_error; }

private:
    bool walk(const QString& route, std::int32_t wallet);
    // Imports the rows of a fresh answer older than `olderThan` (all for 0), with the answer's
    // cache row when the whole page is in.
    bool import(const EsiAnswer& answer, const QJsonArray& rows, qint64 olderThan,
                std::int32_t wallet);
    // The page's rows in the EVE API's form, with the client names and structures they need.
    bool buildRowset(const QJsonArray& rows, qint64 olderThan, pugi::xml_document& document);
    bool fail(const QString& error);
    void count(std::int32_t eType, std::int32_t lValue) const;

    EsiFeedContext m_context;
    modWallet::CountHandler m_onCount;
    std::unique_ptr<cEVEWalletTransactions> m_import;
    // The structures of the page being imported, by transaction id: their solar system and
    // region, which no station table holds.
    QHash<qint64, QPair<std::int32_t, std::int32_t>> m_structureRows;
    QString m_error;
};
