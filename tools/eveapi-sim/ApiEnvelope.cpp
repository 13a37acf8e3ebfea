/*
 * Writes the envelope shared by every simulated answer, the error answers, and the cache lifetimes
 * of errors. A normal document is built as BeginEveApi, then any rowsets from BeginRowset (which
 * the caller closes), then EndEveApi. EndEveApi closes result and the root and stamps cachedUntil
 * as now plus the given seconds. Error documents put an error element where result would be, with
 * its text from ErrorText and its lifetime from ErrorCacheSeconds. RewriteCachedUntil later edits
 * an already built document's expiry in place, without parsing it.
 */
#include "ApiEnvelope.h"

#include "ApiTime.h"

namespace eveapisim {

void BeginEveApi(XmlWriter& xml, const QDateTime& now) {
    xml.declaration();
    xml.begin("eveapi").attr("version", "2");
    xml.element("currentTime", ApiTimeText(now));
    xml.begin("result");
}

QByteArray EndEveApi(XmlWriter& xml, const QDateTime& now, int cacheSeconds) {
    // Result must be closed first, so that cachedUntil lands at root level after it, mirroring the
    // order BeginEveApi opened them.
    xml.end();  // result
    xml.element("cachedUntil", ApiTimeText(now.addSecs(cacheSeconds)));
    xml.end();  // eveapi
    return xml.take();
}

XmlWriter& BeginRowset(XmlWriter& xml, const char* name, const char* key, const char* columns) {
    return xml.begin("rowset").attr("name", name).attr("key", key).attr("columns", columns);
}

// BeginEveApi is not used here because it opens result, which an error answer must not contain.
QByteArray ErrorDocument(int code, const QString& text, const QDateTime& now) {
    XmlWriter xml(512);
    xml.declaration();
    xml.begin("eveapi").attr("version", "2");
    xml.element("currentTime", ApiTimeText(now));
    xml.begin("error").attr("code", code).text(text).end();
    xml.element("cachedUntil", ApiTimeText(now.addSecs(ErrorCacheSeconds(code))));
    xml.end();
    return xml.take();
}

QByteArray ErrorDocument(int code, const QDateTime& now) {
    return ErrorDocument(code, ErrorText(code), now);
}

QString ErrorText(int code) {
    switch (code) {
        case 105:
            return QStringLiteral("Invalid characterID.");
        case 106:
            return QStringLiteral("Must provide userID or keyID parameter for authentication.");
        case 108:
            return QStringLiteral("Invalid accountKey provided.");
        case 115:
        case 116:
        case 117:
            return QStringLiteral("Already downloaded: retry after the cachedUntil time.");
        case 121:
            return QStringLiteral("Invalid fromID provided.");
        case 201:
            return QStringLiteral("Character does not belong to account.");
        case 203:
            return QStringLiteral("Authentication failure.");
        case 221:
            return QStringLiteral(
                "Illegal page request! Please verify the access granted by the key you are "
                "using!");
        case 222:
            return QStringLiteral("Key has expired. Contact key owner for access renewal.");
        case 520:
            return QStringLiteral("Unexpected failure accessing database.");
        case 901:
            return QStringLiteral("Web site database temporarily disabled.");
        case 902:
            return QStringLiteral("EVE backend database temporarily disabled.");
        case 903:
            return QStringLiteral("Rate limited: please obey all cachedUntil timers.");
        case 904:
            return QStringLiteral(
                "Your IP address has been temporarily blocked because it is causing too many "
                "errors. See the cacheUntil timestamp for when it will be opened again.");
        default:
            // A code with no known text still gets one that carries it: 999 gives "Simulated API
            // error 999."
            return QStringLiteral("Simulated API error %1.").arg(code);
    }
}

// The checks run in order. 115-117 give 300 seconds, 904 gives 900, any 2xx such as 203 gives
// 86400, and everything else, such as 520 or 105, gives 3600.
int ErrorCacheSeconds(int code) {
    if (code >= 115 && code <= 117) {
        return 5 * 60;
    }
    if (code == 904) {
        return 15 * 60;
    }
    if (code >= 200 && code < 300) {
        return 24 * 60 * 60;
    }
    return 60 * 60;
}

// Only the first cachedUntil is changed, and all text between its tags is replaced. When either
// tag is missing, the document is left untouched.
bool RewriteCachedUntil(QByteArray* document, const QDateTime& when) {
    const QByteArray open = "<cachedUntil>";
    const qsizetype start = document->indexOf(open);
    if (start < 0) {
        return false;
    }
    const qsizetype textStart = start + open.size();
    const qsizetype end = document->indexOf("</cachedUntil>", textStart);
    if (end < 0) {
        return false;
    }
    document->replace(textStart, end - textStart, ApiTimeText(when));
    return true;
}

}  // namespace eveapisim
