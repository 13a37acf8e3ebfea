#include "esifeed/EsiAssetFeed.h"

#include <QHash>
#include <pugixml.hpp>

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "app/cAppLog.h"
#include "app/modGlobal.h"
#include "esi/EsiClient.h"
#include "esifeed/EsiAssetDocument.h"
#include "esifeed/EsiJson.h"
#include "market/cEVEAssets.h"

namespace {

struct Place {
    std::int32_t solarSystemID = EsiStructures::kUnknown;
    std::int32_t regionID = EsiStructures::kUnknown;
};

}  // namespace

EsiAssetFeed::EsiAssetFeed(EsiFeedContext context, modMarket::CountHandler onCount)
    : m_context(context), m_onCount(std::move(onCount)) {}

bool EsiAssetFeed::fail(const QString& error) {
    m_error = error;
    return false;
}

bool EsiAssetFeed::Download() {
    m_error.clear();
    if (m_onCount) {
        m_onCount(0, 0);
    }
    const cEVEChar& character = m_context.character;
    const bool personal = m_context.charOrCorp == 1;
    const QString route =
        personal ? QStringLiteral("/characters/%1/assets").arg(character.EVEcharID())
                 : QStringLiteral("/corporations/%1/assets").arg(character.EVECorpID());
    // The list is replaced only by a whole walk: every page is held before anything is stored.
    EsiClient& client = m_context.shared.client;
    EsiWalkResult walk;
    if (!client.Walk(EsiRequest(route, character.EVEcharID()), {}, &walk)) {
        return fail(route + QStringLiteral(": ") + walk.error);
    }
    if (!walk.changed) {
        // Every page was imported when it came.
        return true;
    }

    EsiAssetDocument assets;
    for (const EsiAnswer& page : walk.answers) {
        QJsonArray rows;
        QString error;
        if (!EsiJson::ReadArray(page.body, &rows, &error)) {
            return fail(page.cacheRoute + QStringLiteral(": ") + error);
        }
        assets.Add(rows);
    }
    assets.Link();
    if (!assets.UnknownFlags().isEmpty() && AppLog) {
        AppLog->WriteLog(cAppLog::InfoMsg,
                         QStringLiteral("EsiAssetFeed:Download-> flags without a number, stored "
                                        "as 0: %1")
                             .arg(QStringList(assets.UnknownFlags().values()).join(u',')));
    }

    // A top-level location beyond the station ids is a structure, or a container missing from
    // the list (its place unknown).
    QHash<qint64, Place> places;
    for (const qint64 location : assets.OuterLocations()) {
        Place place;
        if (EsiStructures::IsStructure(location)) {
            EsiStructures::Structure structure;
            QString error;
            if (!m_context.shared.structures.Find(location, character.EVEcharID(), &structure,
                                                  &error)) {
                return fail(error);
            }
            place.solarSystemID = structure.solarSystemID;
            place.regionID = structure.regionID;
        }
        places.insert(location, place);
    }

    pugi::xml_document document;
    assets.Build(&document);
    cEVEAssets importer;
    importer.setALCountHandler(m_onCount);
    importer.setStructurePlace(
        [&places](Money locationID, std::int32_t* solarSystemID, std::int32_t* regionID) {
            const Place place = places.value(locationID.toWhole());
            *solarSystemID = place.solarSystemID;
            *regionID = place.regionID;
            return true;
        });
    cEVEAPIKey key;
    key.setEVEUserID(character.EVEUserID());
    const auto storePages = [&client, &walk] {
        for (const EsiAnswer& page : walk.answers) {
            if (!client.StoreCacheRow(page)) {
                return false;
            }
        }
        return true;
    };
    if (!importer.ReplaceFromDocument(document, m_context.charOrCorp, key, character, storePages)) {
        return fail(QStringLiteral("The assets of %1 could not be stored; see the log.")
                        .arg(character.EVECharName()));
    }
    return true;
}
