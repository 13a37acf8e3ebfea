#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>

#include "esi/EsiNames.h"

class EsiClient;
class cEVEChar;

// What the ESI feeds of one cycle share: the client (its cache, limits and tokens) and the
// names ESI gave for ids, asked once a cycle whichever feed meets an id first.
struct EsiFeedShared {
    explicit EsiFeedShared(EsiClient& client_) : client(client_) {}

    EsiClient& client;
    QHash<qint64, EsiNames::Name> names;
    // Ids /universe/names refused: not asked again this cycle.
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
