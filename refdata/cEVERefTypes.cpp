/*
 * Downloads the journal reference types and stores each one. GetRefTypesXML fetches the document
 * through the XML cache and passes its text to ParseXML, which saves every rowset row as a
 * cEVERefType.
 */
#include "refdata/cEVERefTypes.h"

#include "accounts/modDBLog.h"
#include "api/EveApiRequest.h"
#include "api/cXMLCacheFile.h"
#include "api/modXMLUtil.h"
#include "app/NumberReader.h"
#include "app/UiPump.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/modApp.h"
#include "app/modGlobal.h"
#include "refdata/cEVERefType.h"

std::int32_t cEVERefTypes::GetRefTypesXML() {
    if (AppLog) {
        AppLog->WriteTrace(QStringLiteral("cEVERefTypes:GetRefTypesXML->"));
    }
    const QString baseURL = EveApiBaseURL();
    cXMLCacheFile cache;
    // When GetXML returns false nothing is parsed, and 0 is returned either way.
    if (cache.GetXML(baseURL + QStringLiteral("/eve/RefTypes.xml.aspx"), QString(), 7)) {
        ParseXML(cache.XMLFile());
    }
    return 0;
}

std::int32_t cEVERefTypes::ParseXML(const QString& XML) {
    const QString source = QStringLiteral("cEVERefTypes:ParseXML->");
    if (AppLog) {
        AppLog->WriteTrace(source, XML);
    }
    // Declared outside the try so the id of the last row handled survives an exception. For
    // example, rows with ids 9, 2 and 4 processed in that order give 4, the document's last id,
    // not the largest.
    std::int32_t last = 0;
    try {
        pugi::xml_document document;
        if (!LoadXMLDocument(document, XML)) {
            return 0;
        }
        const pugi::xml_node rowset = document.select_node("//eveapi/result/rowset").node();
        if (!rowset || !rowset.first_child()) {
            return 0;
        }
        std::int32_t counter = 0;
        for (const pugi::xml_node& row : rowset.children()) {
            cEVERefType type;
            type.setrefTypeID(ReadInt32(GetNodeAttribute(row, "refTypeID", QString())));
            type.setrefTypeName(GetNodeAttribute(row, "refTypeName", QString()));
            // Save's result is ignored, so last and the counter move on even when a row was not
            // stored.
            type.Save();
            last = type.refTypeID();
            ++counter;
            modApp::StatusMsg(QStringLiteral("Processed ref type #") +
                              modApp::FormatCount(counter));
            // Events are pumped every 25 rows. A stop request is honoured only after the current
            // row has been saved.
            if (counter % 25 == 0) {
                DoEvents();
            }
            if (RunState.stopRequested()) {
                break;
            }
        }
    } catch (const std::exception& failure) {
        modDBLog::WriteFailure(AppLog, source, failure);
    }
    return last;
}
