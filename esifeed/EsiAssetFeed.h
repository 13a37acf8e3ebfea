#pragma once
#include <QString>
#include "market/modMarket.h"
#include "esifeed/EsiFeedContext.h"
class EsiAssetFeed {
public:
    EsiAssetFeed(EsiFeedContext context, modMarket::CountHandler onCount = {}) : m_context(context), m_onCount(std::move(onCount)) {}
    bool Download() { m_error = QStringLiteral("not built"); return false; }
    const QString& Error() const { return m_error; }
private:
    EsiFeedContext m_context;
    modMarket::CountHandler m_onCount;
    QString m_error;
};
