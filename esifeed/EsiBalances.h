#pragma once

#include <QString>
#include <optional>

#include "app/Money.h"

struct EsiFeedContext;

// The wallet balance ESI gives a character (its wallet 1000) or its corporation (the sum of the
// seven divisions, as the download shows the EVE API's wallets 1000 to 1006). Nothing else is
// stored from the answer, so its cache row is stored at once: within its Expires the stored
// answer is read again without a request.
class EsiBalances {
public:
    static QString TypeName() { return QStringLiteral("EsiBalances"); }

    // The balance of the context's side; nothing, with the reason in `error`, when ESI could
    // not be asked or its answer is no balance.
    static std::optional<Money> Read(const EsiFeedContext& context, QString* error);
};
