/*
 * Builds the query for one region and a list of types, and fetches the Fuzzwork answer with one
 * GET through modPriceRequest::FetchDocument, which hands back the JSON text unchanged. The base
 * URL comes from the application's setting, cut to 259 characters, and is empty when no
 * application object exists.
 */
#include "prices/cFuzzwork.h"

#include <QStringList>

#include "app/config/cApplication.h"
#include "app/modGlobal.h"
#include "prices/modPriceRequest.h"

cFuzzwork::cFuzzwork(QNetworkAccessManager* manager)
    : m_manager(manager),
      m_baseURL(Application ? modPriceRequest::BaseURLFromSetting(Application->FuzzworkBaseURL())
                            : QString()) {}

// The types keep the list's order and any duplicates; an empty list gives
// "region=10000002&types=".
QString cFuzzwork::Params(std::int32_t regionID, const QList<std::int32_t>& typeIDs) {
    QStringList types;
    types.reserve(typeIDs.size());
    for (const std::int32_t typeID : typeIDs) {
        types << QString::number(typeID);
    }
    return QStringLiteral("region=%1&types=%2").arg(regionID).arg(types.join(u','));
}

// With json set, the body is handed over only when it parses as a JSON object, and no required
// element is checked.
bool cFuzzwork::GetXML(const QString& Path, const QString& Params, QString& XML) {
    // Fuzzwork answers within EVE Central's time-outs: it is asked in EVE Central's place.
    static const modPriceRequest::Service kService{
        modPriceRequest::Method::Get,
        cApplication::TimeoutGroup::EveCentral,
        QStringLiteral("cFuzzwork:GetXML->"),
        QStringLiteral("Fuzzwork API Error: Server returned no market aggregates"),
        QStringLiteral("Fuzzwork API returned no market aggregates."),
        nullptr,
        QString(),
        QString(),
        true};
    return modPriceRequest::FetchDocument(m_manager, kService, Path, Params, XML);
}
