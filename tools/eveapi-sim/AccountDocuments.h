#pragma once

#include <QByteArray>
#include <QDateTime>

#include "World.h"

namespace eveapisim {

// /account/Characters.xml.aspx: the characters a key gives access to.
QByteArray CharactersDocument(const World& world, const SimKey& key, const QDateTime& now);
// /account/AccountStatus.xml.aspx
QByteArray AccountStatusDocument(const World& world, const SimKey& key, const QDateTime& now);
// /char/AccountBalance.xml.aspx (one row, 1000) and /corp/AccountBalance.xml.aspx (1000-1006).
QByteArray BalanceDocument(const World& world, int ownerID, bool corporation, const QDateTime& now);

}  // namespace eveapisim
