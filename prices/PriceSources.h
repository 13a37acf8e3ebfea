#pragma once

#include <memory>

#include "api/IPriceSource.h"

// The clients of the market services for query types 100 (EVE Central), 101 (EVE Marketdata)
// and 102 (Fuzzwork); nullptr for any other type.
std::unique_ptr<IPriceSource> MakePriceSource(int queryType);

// Hands these clients to the XML cache for every cache object made from now on. The start
// sequence runs it once; the cache itself knows no market service.
void InstallPriceSources();
