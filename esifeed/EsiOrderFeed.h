#pragma once

#include <QList>
#include <QString>

#include "esi/EsiAnswer.h"
#include "esifeed/EsiFeedContext.h"
#include "market/modMarket.h"

// The market orders of one owner (the character's own, or its corporation's) from ESI: the open
// orders and the history of the last 90 days, read into the rows of the order list the XML API
// sent for the same orders and stored by the XML download's own replacement (the owner's orders in
// one transaction with every answer's cache row, the 90-day rule, the active-only setting, the
// alert for an order without volume left, `MOCount` events). Lives for one download.
class EsiOrderFeed {
public:
    EsiOrderFeed(EsiFeedContext context, modMarket::CountHandler onCount = {});

    static QString TypeName() { return QStringLiteral("EsiOrderFeed"); }

    // True when the orders are current: imported, or unchanged since they were. False, with
    // Error(), when a request or the import failed; the owner then keeps the orders it had.
    bool Download();
    const QString& Error() const { return m_error; }
    // After a download that succeeded: what the user should know (structures left for a later
    // cycle); empty otherwise.
    const QString& Warning() const { return m_warning; }

private:
    // The answers of one route: its one answer, or every page. False, with m_error, when ESI
    // could not be asked.
    bool fetch(const QString& route, bool paged, QList<EsiAnswer>* answers);
    bool fail(const QString& error);

    EsiFeedContext m_context;
    modMarket::CountHandler m_onCount;
    QString m_error;
    QString m_warning;
};
