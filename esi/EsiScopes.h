#pragma once

#include <QString>
#include <QStringList>

// The EVE SSO scopes a login asks for: what the wallet, asset, order, division and structure
// feeds read for a character and its corporation, and the character's own roles (which tell
// whether the corporation's feeds can be read at all).
namespace EsiScopes {

inline QStringList All() {
    return {
        QStringLiteral("esi-wallet.read_character_wallet.v1"),
        QStringLiteral("esi-assets.read_assets.v1"),
        QStringLiteral("esi-markets.read_character_orders.v1"),
        QStringLiteral("esi-wallet.read_corporation_wallets.v1"),
        QStringLiteral("esi-assets.read_corporation_assets.v1"),
        QStringLiteral("esi-markets.read_corporation_orders.v1"),
        QStringLiteral("esi-corporations.read_divisions.v1"),
        QStringLiteral("esi-characters.read_corporation_roles.v1"),
        QStringLiteral("esi-universe.read_structures.v1"),
        QStringLiteral("esi-markets.structure_markets.v1"),
    };
}

}  // namespace EsiScopes
