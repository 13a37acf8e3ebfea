/*
 * Finds which corporation an account's corporation key pair belongs to, and remembers the answer
 * per pair. Of fetches the key's characters document through the cache, and Read takes the single
 * corporation that every row names. The answer is stored under the pair (key id, verification
 * code) until Clear, and Serves compares it with a character's corporation. Failed fetches are
 * stored too, with their error, except those cut short by a stop.
 */
#include "accounts/CorporationKeys.h"

#include <exception>

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "api/EveApiRequest.h"
#include "api/cXMLCacheFile.h"
#include "api/modXMLUtil.h"
#include "app/NumberReader.h"
#include "app/config/cApplication.h"
#include "app/modGlobal.h"

namespace {

// The cache's query type of the characters document of a key.
constexpr std::int32_t kCharactersQueryType = 0;

}  // namespace

CorporationKeys::Owner CorporationKeys::Read(const QByteArray& xml) {
    Owner owner;
    pugi::xml_document document;
    if (!LoadXMLText(document, xml)) {
        owner.error = QStringLiteral("the characters document is not XML");
        return owner;
    }
    try {
        for (const pugi::xpath_node& row : document.select_nodes("//result/rowset/row")) {
            const std::int32_t id =
                ReadInt32(QString::fromUtf8(row.node().attribute("corporationID").value()));
            // A row with a missing or non-positive id, or one that differs from an earlier row,
            // drops everything read so far. Rows of 100 and 200 give corporation 0 and the error
            // below. The name kept is the last row's.
            if (id <= 0 || (owner.corporationID != 0 && id != owner.corporationID)) {
                owner = Owner{};
                break;
            }
            owner.corporationID = id;
            owner.corporationName =
                QString::fromUtf8(row.node().attribute("corporationName").value());
        }
    } catch (const std::exception&) {
        owner = Owner{};  // an id out of range names no corporation
    }
    // Also reached when the document has no rows at all, which leaves the id at 0.
    if (owner.corporationID == 0) {
        owner.error = QStringLiteral("the characters document names no single corporation");
    }
    return owner;
}

const CorporationKeys::Owner& CorporationKeys::Of(const cEVEAPIKey& key) {
    const auto pair = std::make_pair(key.KeyIDCorp(), key.VCodeCorp());
    const auto known = m_owners.find(pair);
    if (known != m_owners.end()) {
        return known->second;
    }
    Owner owner;
    // A key without a corporation pair skips the request, and the default Owner is stored, so
    // later calls ask nothing.
    if (key.KeyIDCorp() >= 0) {
        QString failure;
        cXMLCacheFile cache(m_manager);
        // Captures the error text the API returns; it is used as the error in place of the generic
        // one.
        cache.setAPIErrorHandler([&failure](std::int32_t, const QString& text) { failure = text; });
        const QString baseURL = EveApiBaseURL();
        if (cache.GetXML(baseURL + QStringLiteral("/account/Characters.xml.aspx"),
                         key.CorpRequestBody(), kCharactersQueryType)) {
            owner = Read(cache.XMLBytes());
        } else {
            owner.error = failure.isEmpty()
                              ? QStringLiteral("the characters document did not arrive")
                              : failure;
            // Kept out of the map in m_asking, which the next stopped request overwrites, so the
            // returned reference then reads the newer answer.
            if (RunState.stopRequested()) {
                m_asking = owner;
                return m_asking;
            }
        }
    }
    return m_owners.emplace(pair, owner).first->second;
}

bool CorporationKeys::Serves(const cEVEAPIKey& key, const cEVEChar& character) {
    const Owner& owner = Of(key);
    return owner.error.isEmpty() && owner.corporationID != 0 &&
           owner.corporationID == character.EVECorpID();
}
