#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <cstdint>

#include "esi/EsiNames.h"
#include "esifeed/EsiStructures.h"

class EsiClient;
class cEVEChar;

// What the ESI feeds of one cycle share: the client (its cache, limits and tokens), the
// structures and the names ESI gave for ids, asked once a cycle whichever feed meets an id
// first. Names and structures are also kept in tables of ours across cycles and runs.
struct EsiFeedShared {
    explicit EsiFeedShared(EsiClient& client_);

    // Names every id of `ids` not named yet this cycle (0 and negative ids are no parties and
    // are skipped): from foxfetch_tEsiName while its row is kept, else from ESI, whose answer
    // goes to that table. Ids ESI refuses are remembered and logged once. False, with the
    // reason, when the names could not be asked; those named before stay.
    bool Name(const QList<qint64>& ids, QString* error);
    // The name ESI gave `id`; nullptr when it gave none.
    const EsiNames::Name* NameOf(qint64 id) const;

    EsiClient& client;
    EsiStructures structures;
    QHash<qint64, EsiNames::Name> names;
    // Ids /universe/names refused: not asked again this cycle (nor for a day, by the table).
    QSet<qint64> unknownNames;
};

// One feed of one character: whose token asks, and for which side (1 personal,
// 2 corporation). The character's desktop row gives the owner columns, exactly as for an XML
// download.
struct EsiFeedContext {
    EsiFeedShared& shared;
    const cEVEChar& character;
    std::int32_t charOrCorp = 1;
};
