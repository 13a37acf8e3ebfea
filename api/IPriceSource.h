#pragma once

#include <QString>
#include <functional>
#include <memory>

// A market-data service the XML cache fetches from (EVE Central, EVE Marketdata, Fuzzwork). The
// client reports its own failures; the cache only learns whether a document came back.
class IPriceSource {
public:
    virtual ~IPriceSource() = default;
    // Fetches `URL` with `Params`; true with the document in `XML`.
    virtual bool GetXML(const QString& URL, const QString& Params, QString& XML) = 0;
};

// Makes the client for a query type of 100 or more (100 EVE Central, 101 EVE Marketdata, 102
// Fuzzwork);
// nullptr for a type without one.
using PriceSourceFactory = std::function<std::unique_ptr<IPriceSource>(int queryType)>;
