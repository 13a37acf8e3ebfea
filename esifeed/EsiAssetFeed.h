#pragma once

#include <QString>

#include "esifeed/EsiFeedContext.h"
#include "market/modMarket.h"

// The assets of one owner (the character's own, or its corporation's) from ESI: every page of
// the flat list, linked into the rows of the XML API's asset tree and stored by the XML
// download's own replacement (the owner's assets in one transaction with every page's cache row,
// placeholder item values for new types, `ALCount` events). Items in player-owned structures get
// the structure's solar system and region and stationID -1. Lives for one download.
class EsiAssetFeed {
public:
    EsiAssetFeed(EsiFeedContext context, modMarket::CountHandler onCount = {});

    static QString TypeName() { return QStringLiteral("EsiAssetFeed"); }

    // True when the assets are current: imported, or unchanged since they were. False, with
    // Error(), when a page or the import failed; the owner then keeps the assets it had.
    bool Download();
    const QString& Error() const { return m_error; }
    // After a success, what the step stored otherwise than sent (one line; empty for nothing):
    // locations the locationID column cannot hold.
    const QString& Warning() const { return m_warning; }

private:
    bool fail(const QString& error);

    EsiFeedContext m_context;
    modMarket::CountHandler m_onCount;
    QString m_error;
    QString m_warning;
};
