#pragma once

#include <QByteArray>
#include <QDateTime>

#include "World.h"

namespace eveapisim {

// /char/AssetList.xml.aspx and /corp/AssetList.xml.aspx: rowset "assets"; an item holding
// others carries a nested rowset "contents" whose rows have no locationID.
QByteArray AssetsDocument(const World& world, int ownerID, bool corporation, const QDateTime& now);

}  // namespace eveapisim
