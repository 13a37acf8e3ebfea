#pragma once
#include <QString>
#include <optional>
#include "app/Money.h"
#include "esifeed/EsiFeedContext.h"
namespace EsiBalances {
inline std::optional<Money> Read(const EsiFeedContext&, QString* error) { *error = QStringLiteral("not built"); return std::nullopt; }
}
