#include "esifeed/EsiStructures.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "esi/EsiClient.h"
#include "esi/EsiNames.h"
#include "refdata/cEVESolarSystem.h"

QString EsiStructures::PlaceholderName(qint64 structureID) {
    return QStringLiteral("Structure %1 (no docking access)").arg(structureID);
}

bool EsiStructures::Find(qint64 structureID, qint64 characterID, Structure* structure,
                         QString* error) {
    const QPair<qint64, qint64> key(characterID, structureID);
    const auto known = m_known.constFind(key);
    if (known != m_known.constEnd()) {
        *structure = *known;
        return true;
    }
    EsiRequest request(QStringLiteral("/universe/structures/%1").arg(structureID), characterID);
    request.storeAtOnce = true;  // no import stores it: it is the structure's name, not a row
    const EsiAnswer answer = m_client.Get(request);
    Structure found;
    if (answer.outcome == EsiAnswer::Outcome::Failed &&
        (answer.httpStatus == 403 || answer.httpStatus == 404)) {
        // No docking access (or the structure is gone): the placeholder, and no second request.
        found.name = PlaceholderName(structureID);
    } else if (!answer.ok()) {
        *error = answer.error;
        return false;
    } else {
        const QJsonObject object = QJsonDocument::fromJson(answer.body).object();
        found.docking = true;
        found.name = EsiNames::FitLogged(object.value(QStringLiteral("name")).toString(),
                                         structureID, QStringLiteral("EsiStructures:Find"));
        found.solarSystemID =
            object.value(QStringLiteral("solar_system_id")).toInt(static_cast<int>(kUnknown));
        if (found.solarSystemID != kUnknown) {
            cEVESolarSystem system;
            found.regionID =
                system.Load(found.solarSystemID) ? system.regionID() : static_cast<int>(kUnknown);
        }
    }
    m_known.insert(key, found);
    *structure = found;
    return true;
}
