/*
 * Fetches one owner's whole asset list from ESI and hands it to cEVEAssets::Replace as rows of the
 * XML-style tree. Download walks every page through EsiClient, parses each page into an
 * EsiAssetTree, links and flattens the tree, then looks up the top-level locations in the
 * structures' id range. The importer's place callback reads those results. The pages' cache rows
 * are stored inside the import unless a structure lookup was deferred. Each failure before Replace
 * returns through fail() before anything is stored, and notes about values stored differently
 * collect in m_warning.
 */
#include "esifeed/EsiAssetFeed.h"

#include <QHash>

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "app/cAppLog.h"
#include "app/modGlobal.h"
#include "esi/EsiClient.h"
#include "esifeed/EsiAssetTree.h"
#include "market/cEVEAssets.h"

namespace {

// An outer location's solar system and region; both stay kUnknown unless a structure lookup filled
// them.
struct Place {
    std::int32_t solarSystemID = EsiStructures::kUnknown;
    std::int32_t regionID = EsiStructures::kUnknown;
};

}  // namespace

EsiAssetFeed::EsiAssetFeed(EsiFeedContext context, modMarket::CountHandler onCount)
    : m_context(context), m_onCount(std::move(onCount)) {}

// Records the reason for Error() and returns false, so each failing step can end with return
// fail(...).
bool EsiAssetFeed::fail(const QString& error) {
    m_error = error;
    return false;
}

bool EsiAssetFeed::Download() {
    // Both are cleared first, so a feed object that downloads again reports only this run.
    m_error.clear();
    m_warning.clear();
    if (m_onCount) {
        m_onCount(0, 0);
    }
    const cEVEChar& character = m_context.character;
    // Any charOrCorp other than 1 takes the corporation's list.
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

    EsiAssetTree assets;
    for (const EsiAnswer& page : walk.answers) {
        QString error;
        // A page that does not parse ends the download before anything is stored; the tree drops
        // that page's partial items.
        if (!assets.Add(page.body, &error)) {
            return fail(page.cacheRoute + QStringLiteral(": ") + error);
        }
    }
    // Linking waits for every page, since a container and its contents may come on different
    // pages.
    assets.Link();
    if (!assets.UnknownFlags().isEmpty() && AppLog) {
        AppLog->WriteLog(cAppLog::InfoMsg,
                         QStringLiteral("EsiAssetFeed:Download-> flags without a number, stored "
                                        "as 0: %1")
                             .arg(QStringList(assets.UnknownFlags().values()).join(u',')));
    }
    std::vector<AssetRow> rows;
    QString error;
    if (!assets.Rows(&rows, &error)) {
        return fail(route + QStringLiteral(": ") + error);
    }

    // A top-level location beyond the station ids is a structure, or a container missing from
    // the list, or a place ESI names "other" (ids near 9.0e18): only an id in the structures'
    // range is asked about, as any other never answers.
    QHash<std::int64_t, Place> places;
    qsizetype deferred = 0;
    // Each outer location comes once; an id outside the structures' range keeps an unknown place.
    for (const std::int64_t location : assets.OuterLocations()) {
        Place place;
        if (EsiStructures::MayBeStructure(location)) {
            EsiStructures::Structure structure;
            // A failed lookup ends the whole download, so no assets are stored.
            if (!m_context.shared.structures.Find(location, character.EVEcharID(), &structure,
                                                  &error)) {
                return fail(error);
            }
            place.solarSystemID = structure.solarSystemID;
            place.regionID = structure.regionID;
            // Counts the lookups that were put off; any nonzero count changes how the pages' cache
            // rows are handled below.
            deferred += structure.deferred ? 1 : 0;
        }
        places.insert(location, place);
    }

    cEVEAssets importer;
    importer.setALCountHandler(m_onCount);
    importer.setStructurePlace(
        [&places](std::int64_t locationID, std::int32_t* solarSystemID, std::int32_t* regionID) {
            // A location that was never looked up gets a default Place, so its system and region
            // are unknown; the callback never reports failure.
            const Place place = places.value(locationID);
            *solarSystemID = place.solarSystemID;
            *regionID = place.regionID;
            return true;
        });
    cEVEAPIKey key;
    key.setEVEUserID(character.EVEUserID());
    // Handed to Replace: stops at the first cache row that cannot be stored and returns false.
    const auto storePages = [&client, &walk, deferred] {
        if (deferred > 0) {
            // The list is not stored as imported: the next cycle walks it again and asks about
            // the structures left out.
            return true;
        }
        for (const EsiAnswer& page : walk.answers) {
            if (!client.StoreCacheRow(page)) {
                return false;
            }
        }
        return true;
    };
    if (!importer.Replace(rows, m_context.charOrCorp, key, character, storePages)) {
        return fail(QStringLiteral("The assets of %1 could not be stored; see the log.")
                        .arg(character.EVECharName()));
    }
    const std::vector<std::int64_t>& unstorable = importer.UnstorableLocations();
    if (!unstorable.empty()) {
        QStringList ids;
        for (const std::int64_t id : unstorable) {
            ids << QString::number(id);
        }
        m_warning = QStringLiteral(
                        "Assets stored with location -1: the locationID column cannot hold "
                        "location_id %1.")
                        .arg(ids.join(QStringLiteral(", ")));
    }
    if (deferred > 0) {
        // Joined with one space after the unstorable-location note when both apply.
        m_warning += (m_warning.isEmpty() ? QString() : QStringLiteral(" ")) +
                     EsiStructures::DeferredWarning(deferred);
    }
    return true;
}
