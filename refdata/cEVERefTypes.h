#pragma once

#include <QString>
#include <cstdint>

// The downloader of the journal reference types ("/eve/RefTypes.xml.aspx"): fetches the list
// through the XML cache and stores every type, inserting new numbers and renaming known ones.
class cEVERefTypes {
public:
    static QString TypeName() { return QStringLiteral("cEVERefTypes"); }

    // Fetches the list (query type 7) and stores it, also when the copy came from the cache.
    // Always 0.
    std::int32_t GetRefTypesXML();
    // Stores every type of the document; the refTypeID of the last type processed, 0 when the
    // text does not parse or its rowset is missing or empty. A stop request ends the walk after
    // the current type.
    std::int32_t ParseXML(const QString& XML);
};
