#pragma once

#include <QStringView>
#include <optional>

// The inventory flag numbers (the static data's flag table, which the XML API wrote) of the
// location_flag names ESI sends.
namespace EsiAssetFlags {

// The number of a flag name; nothing for a name the table does not know.
std::optional<int> Number(QStringView name);

}  // namespace EsiAssetFlags
