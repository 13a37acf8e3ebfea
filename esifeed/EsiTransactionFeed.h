#pragma once
#include <QString>
#include "wallet/modWallet.h"
#include "esifeed/EsiFeedContext.h"
class EsiTransactionFeed {
public:
    EsiTransactionFeed(EsiFeedContext context, modWallet::CountHandler onCount = {}) : m_context(context), m_onCount(std::move(onCount)) {}
    bool Download() { m_error = QStringLiteral("not built"); return false; }
    const QString& Error() const { return m_error; }
private:
    EsiFeedContext m_context;
    modWallet::CountHandler m_onCount;
    QString m_error;
};
