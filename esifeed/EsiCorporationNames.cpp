/*
 * Fills in a corporation's name from ESI. The shared lookup is asked for the id, the name is
 * written to the character rows in the database, and only then is it given to the in-memory
 * characters that hold the id with an empty name. Any failure returns before the in-memory
 * characters change.
 */
#include "esifeed/EsiCorporationNames.h"

#include "accounts/cEVEChar.h"
#include "accounts/cEVEChars.h"
#include "accounts/modDBLog.h"
#include "esi/EsiCharacterRows.h"
#include "esifeed/EsiFeedContext.h"

namespace EsiCorporationNames {

bool Complete(EsiFeedShared& shared, cEVEChars& characters, std::int32_t corporationID,
              QString* error) {
    if (!shared.Name({corporationID}, error)) {
        return false;
    }
    const EsiNames::Name* name = shared.NameOf(corporationID);
    if (!name || name->name.isEmpty()) {
        *error = QStringLiteral("ESI knows no name for corporation %1").arg(corporationID);
        return false;
    }
    if (!EsiCharacterRows::NameCorporation(modDBLog::Connection(), corporationID, name->name,
                                           error)) {
        return false;
    }
    for (const std::unique_ptr<cEVEChar>& character : characters.Items()) {
        // Characters that already carry a name keep it.
        if (character->EVECorpID() == corporationID && character->EVECorpName().isEmpty()) {
            character->setEVECorpName(name->name);
        }
    }
    return true;
}

}  // namespace EsiCorporationNames
