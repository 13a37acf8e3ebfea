/*
 * Downloads the conquerable station list and writes each station into the station table.
 * GetOutpostsXML fetches the document through the XML cache and hands its text to ParseXML.
 * ParseXML turns each rowset row into a cEVEOutpost and saves it, keeping the interface responsive
 * while it walks.
 */
#include "refdata/cEVEOutposts.h"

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
#include "refdata/cEVEOutpost.h"

std::int32_t cEVEOutposts::GetOutpostsXML() {
    if (AppLog) {
        AppLog->WriteTrace(QStringLiteral("cEVEOutposts:GetOutpostsXML->"));
    }
    const QString baseURL = EveApiBaseURL();
    cXMLCacheFile cache;
    // When GetXML returns false nothing is parsed. The 0 is returned either way, so the row count
    // cannot be learned from this call.
    if (cache.GetXML(baseURL + QStringLiteral("/eve/ConquerableStationList.xml.aspx"), QString(),
                     11)) {
        ParseXML(cache.XMLFile());
    }
    return 0;
}

std::int32_t cEVEOutposts::ParseXML(const QString& XML) {
    const QString source = QStringLiteral("cEVEOutposts:ParseXML->");
    if (AppLog) {
        AppLog->WriteTrace(source, XML);
    }
    std::int32_t counter = 0;
    try {
        pugi::xml_document document;
        if (!LoadXMLDocument(document, XML)) {
            return 0;
        }
        const pugi::xml_node rowset = document.select_node("//eveapi/result/rowset").node();
        if (!rowset || !rowset.first_child()) {
            return 0;
        }
        // Each row is saved whether or not Save succeeds, so the counter counts rows visited, not
        // rows stored.
        for (const pugi::xml_node& row : rowset.children()) {
            cEVEOutpost outpost;
            outpost.setcorporationID(ReadInt32(GetNodeAttribute(row, "corporationID", QString())));
            outpost.setcorporationName(GetNodeAttribute(row, "corporationName", QString()));
            outpost.setsolarSystemID(ReadInt32(GetNodeAttribute(row, "solarSystemID", QString())));
            outpost.setstationID(ReadInt32(GetNodeAttribute(row, "stationID", QString())));
            outpost.setstationName(GetNodeAttribute(row, "stationName", QString()));
            outpost.setstationTypeID(ReadInt32(GetNodeAttribute(row, "stationTypeID", QString())));
            outpost.Save();
            ++counter;
            modApp::StatusMsg(QStringLiteral("Processed outpost #") + modApp::FormatCount(counter));
            // Yields to the event loop every 25 rows, e.g. after rows 25, 50 and 75, rather than
            // on each row.
            if (counter % 25 == 0) {
                DoEvents();
            }
            // Checked after Save, so the row in hand is always stored before the walk stops.
            if (RunState.stopRequested()) {
                break;
            }
        }
    } catch (const std::exception& failure) {
        // An exception ends the walk, but the count of rows visited so far is still returned.
        modDBLog::WriteFailure(AppLog, source, failure);
    }
    return counter;
}
