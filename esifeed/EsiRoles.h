#pragma once
#include <QString>
#include <optional>
#include "esifeed/EsiFeedContext.h"
class cEVEChar;
class EsiRoles {
public:
    enum class Feed { Wallet, Orders, Assets };
    explicit EsiRoles(EsiFeedShared& shared) : m_shared(shared) {}
    std::optional<bool> Allows(const cEVEChar&, Feed, QString* error) { *error = QStringLiteral("not built"); return std::nullopt; }
    static QString Needed(Feed) { return QStringLiteral("Accountant"); }
private:
    EsiFeedShared& m_shared;
};
