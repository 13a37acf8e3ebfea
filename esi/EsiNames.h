#pragma once

#include <QHash>
#include <QList>
#include <QString>

class EsiClient;

// Names of ids through ESI's POST /universe/names: at most 1000 unique ids a request. ESI
// refuses a whole batch (404) when one id in it is unknown, so such a batch is split in halves
// until every unknown id stands alone; those are reported and the rest of the batch is named.
class EsiNames {
public:
    static constexpr int kBatch = 1000;

    struct Name {
        QString name;
        QString category;  // "character", "corporation", "station", "inventory_type", ...
    };

    // The name columns of the desktop product's tables (ownerName1, ClientName, EVECorpName, ...)
    // hold 255 characters.
    static constexpr qsizetype kNameColumn = 255;

    explicit EsiNames(EsiClient& client) : m_client(client) {}

    // `name` as a column of `width` characters holds it: cut after its `width`-th character
    // (Unicode code point, as both databases count them), never inside one.
    static QString Fit(const QString& name, qsizetype width = kNameColumn);
    // Fit, with one line in the log (from `source`) when the name of `id` had to be cut.
    static QString FitLogged(const QString& name, qint64 id, const QString& source,
                             qsizetype width = kNameColumn);

    // Names `ids` (repeats and ids already named are asked once) into `names`; unknown ids go
    // to `unknown`. False, with the reason, when a request failed for another cause (a limit,
    // the downtime, a stop, a server failure); what was named before stays in `names`.
    bool Resolve(const QList<qint64>& ids, QHash<qint64, Name>* names, QList<qint64>* unknown,
                 QString* error);

private:
    bool resolveBatch(const QList<qint64>& batch, QHash<qint64, Name>* names,
                      QList<qint64>* unknown, QString* error);

    EsiClient& m_client;
};
