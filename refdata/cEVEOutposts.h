#pragma once

#include <QString>
#include <cstdint>

// The downloader of the conquerable station list ("/eve/ConquerableStationList.xml.aspx"):
// fetches it through the XML cache and writes every station into "staStations".
class cEVEOutposts {
public:
    static QString TypeName() { return QStringLiteral("cEVEOutposts"); }

    // Fetches the list (query type 11) and stores it, also when the copy came from the cache.
    // Always 0.
    std::int32_t GetOutpostsXML();
    // Stores every station of the document; the number processed, 0 when the text does not
    // parse or its rowset is missing or empty. A stop request ends the walk after the current
    // station.
    std::int32_t ParseXML(const QString& XML);
};
