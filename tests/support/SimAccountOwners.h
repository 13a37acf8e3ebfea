#pragma once

#include <memory>
#include <vector>

#include "World.h"
#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"

// The key and the characters of the simulated world's first account, as the desktop rows would
// hold them, with the EVEUserID each fixture gives its rows.
void FirstSimAccount(const World& world, int keyUserID, int characterUserID, cEVEAPIKey* key,
                     std::vector<std::unique_ptr<cEVEChar>>* characters);
