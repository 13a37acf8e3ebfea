#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "XmlWriter.h"

// The frame every EVE API answer shares: root eveapi version="2", currentTime, then result (or
// error), then cachedUntil, all times in UTC.
namespace eveapisim {

// How long the real service let a client keep each kind of answer, in seconds.
namespace cache {
constexpr int kWallet = 30 * 60;
constexpr int kOrders = 60 * 60;
constexpr int kAssets = 6 * 60 * 60;
constexpr int kBalance = 15 * 60;
constexpr int kRefTypes = 24 * 60 * 60;
constexpr int kStations = 60 * 60;
constexpr int kAccount = 60 * 60;
constexpr int kServerStatus = 3 * 60;
}  // namespace cache

// Writes the declaration, <eveapi version="2">, <currentTime> and opens <result>.
void BeginEveApi(XmlWriter& xml, const QDateTime& now);
// Closes <result>, writes <cachedUntil> (now + seconds) and closes the root.
QByteArray EndEveApi(XmlWriter& xml, const QDateTime& now, int cacheSeconds);
XmlWriter& BeginRowset(XmlWriter& xml, const char* name, const char* key, const char* columns);

// The error answer: <error code="N">text</error> in place of the result.
QByteArray ErrorDocument(int code, const QString& text, const QDateTime& now);
QByteArray ErrorDocument(int code, const QDateTime& now);
// The service's own text for an error code ("Authentication failure." for 203).
QString ErrorText(int code);
// How long an error answer may be kept: 203 a day, 115-117 five minutes, 904 a quarter hour.
int ErrorCacheSeconds(int code);

// Replaces the text of a document's <cachedUntil> element; false when there is none.
bool RewriteCachedUntil(QByteArray* document, const QDateTime& when);

}  // namespace eveapisim
