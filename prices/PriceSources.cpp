/*
 * Turns a query type into a new client of a market service, or nullptr when no client matches, and
 * registers that choice as the XML cache's default factory.
 */
#include "prices/PriceSources.h"

#include "api/cXMLCacheFile.h"
#include "prices/cEVECentral.h"
#include "prices/cEVEMetrics.h"
#include "prices/cFuzzwork.h"

std::unique_ptr<IPriceSource> MakePriceSource(int queryType) {
    if (queryType == 100) {
        return std::make_unique<cEVECentral>();
    }
    if (queryType == 101) {
        return std::make_unique<cEVEMetrics>();
    }
    if (queryType == cFuzzwork::kQueryType) {
        return std::make_unique<cFuzzwork>();
    }
    return nullptr;
}

void InstallPriceSources() {
    cXMLCacheFile::setDefaultPriceSourceFactory(&MakePriceSource);
}
