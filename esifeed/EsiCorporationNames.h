#pragma once

#include <QString>
#include <cstdint>

class cEVEChars;
struct EsiFeedShared;

// A login whose corporation ESI could not name then stores it without its name. The cycle names
// such a corporation before the steps of its characters, so that the rows they store carry the
// name as the desktop product does.
namespace EsiCorporationNames {

// Names `corporationID` through the cycle's names and gives the name to every character row of
// the database, and every character of `characters`, that holds the id without a name. False
// with the reason when ESI gave no name or the rows refused it; the characters then go on
// without one and a later cycle tries again.
bool Complete(EsiFeedShared& shared, cEVEChars& characters, std::int32_t corporationID,
              QString* error);

}  // namespace EsiCorporationNames
