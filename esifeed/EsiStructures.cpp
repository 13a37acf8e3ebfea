/*
 * Resolves structure ids to names and places as one character sees them, through three layers: an
 * in-memory map for this object's life, stored table rows until they expire, and an ESI request.
 * Find picks the layer, and defers instead of asking when the error limit's remainder is at its
 * reserve. ask sends the request, turns a 403 or 404 into a refusal kept for a day, and stores
 * what it learned.
 */
#include "esifeed/EsiStructures.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "app/Clock.h"
#include "esi/EsiClient.h"
#include "esi/EsiNames.h"
#include "esifeed/EsiStructuresTable.h"
#include "refdata/cEVESolarSystem.h"

QString EsiStructures::PlaceholderName(qint64 structureID) {
    return QStringLiteral("Structure %1 (no docking access)").arg(structureID);
}

QString EsiStructures::DeferredWarning(qsizetype count) {
    return QStringLiteral(
               "%1 structure(s) were not asked about, to keep ESI's error limit above its "
               "reserve; they are asked in a later cycle.")
        .arg(count);
}

bool EsiStructures::Find(qint64 structureID, qint64 characterID, Structure* structure,
                         QString* error) {
    const QPair<qint64, qint64> key(characterID, structureID);
    const auto known = m_known.constFind(key);
    if (known != m_known.constEnd()) {
        *structure = *known;
        return true;
    }
    Structure found;
    found.name = PlaceholderName(structureID);
    const qint64 now = Clock::current().secsSinceEpoch();
    cDBConnection* db = m_client.Database();
    std::optional<EsiStructuresTable::Row> row;
    // The table is read only for ids in the structure range, and only when the client has a
    // database.
    if (MayBeStructure(structureID) && db) {
        row = EsiStructuresTable(*db).Load(characterID, structureID);
    }
    if (!MayBeStructure(structureID)) {
        // Such an id never answers: the placeholder, without a request.
    } else if (row && now < row->expires) {
        found.docking = !row->refused;
        if (found.docking) {
            found.name = row->name;
            found.solarSystemID = row->solarSystemID;
            found.regionID = row->regionID;
        }
    } else if (const int remain = m_client.Limits().ErrorRemain(now);
               remain >= 0 && remain <= kErrorReserve) {
        found.deferred = true;
    } else if (!ask(structureID, characterID, now, &found, error)) {
        return false;
    }
    // Every outcome is remembered, deferred ones included, so the same character and structure are
    // looked up at most once in this object's life.
    m_known.insert(key, found);
    *structure = found;
    return true;
}

bool EsiStructures::ask(qint64 structureID, qint64 characterID, qint64 now, Structure* found,
                        QString* error) {
    EsiRequest request(QStringLiteral("/universe/structures/%1").arg(structureID), characterID);
    // The cache keeps the answer's ETag: after its Expires the structure is asked with it.
    request.storeAtOnce = true;
    const EsiAnswer answer = m_client.Get(request);
    EsiStructuresTable::Row row;
    // Only 403 and 404 count as a refusal; any other failure makes Find fail.
    if (answer.outcome == EsiAnswer::Outcome::Failed &&
        (answer.httpStatus == 403 || answer.httpStatus == 404)) {
        // No docking access (or the structure is gone): the placeholder, asked again in a day.
        row.refused = true;
        row.expires = now + kKeepRefusalSeconds;
    } else if (!answer.ok()) {
        *error = answer.error;
        return false;
    } else {
        const QJsonObject object = QJsonDocument::fromJson(answer.body).object();
        found->docking = true;
        found->name = EsiNames::FitLogged(object.value(QStringLiteral("name")).toString(),
                                          structureID, QStringLiteral("EsiStructures:Find"));
        found->solarSystemID =
            object.value(QStringLiteral("solar_system_id")).toInt(static_cast<int>(kUnknown));
        // A structure without a solar system keeps region -1, and so does a system the reference
        // data cannot load.
        if (found->solarSystemID != kUnknown) {
            cEVESolarSystem system;
            found->regionID =
                system.Load(found->solarSystemID) ? system.regionID() : static_cast<int>(kUnknown);
        }
        row.name = found->name;
        row.solarSystemID = found->solarSystemID;
        row.regionID = found->regionID;
        // A docking answer is kept until ESI's Expires, a refusal for one day from now.
        row.expires = answer.expires;
    }
    if (cDBConnection* db = m_client.Database()) {
        EsiStructuresTable(*db).Store(characterID, structureID, row, now);
    }
    return true;
}
