#pragma once

#include <QByteArray>
#include <QDateTime>

#include "World.h"

namespace eveapisim {

// The real service's page sizes: 1000 rows unless asked otherwise, never more than 2560.
constexpr int kDefaultRowCount = 1000;
constexpr int kMaxRowCount = 2560;

// /char/WalletJournal.xml.aspx and /corp/WalletJournal.xml.aspx: rowset "entries".
QByteArray JournalDocument(const World& world, const WalletRef& wallet, qint64 fromID, int rowCount,
                           const QDateTime& now);
// /char/WalletTransactions.xml.aspx and /corp/WalletTransactions.xml.aspx: "transactions".
QByteArray TransactionsDocument(const World& world, const WalletRef& wallet, qint64 fromID,
                                int rowCount, const QDateTime& now);

}  // namespace eveapisim
