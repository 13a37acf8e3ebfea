#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>

#include "api/IPriceSource.h"

class QNetworkAccessManager;
class cAppLog;

// The cache every downloaded document goes through, and the record of one of its rows in
// "twnav_tXMLCache". A request is keyed by the MD5 digest of its full URL; while the stored copy
// is valid it is served from the table, otherwise it is fetched, stored and handed back. The
// owner hears through two events whether a copy came from the table and whether an EVE API
// request failed.
class cXMLCacheFile {
public:
    // `CacheState` (1: the stored copy is valid and served; 0: it expired and is fetched again).
    using CacheStateHandler = std::function<void(std::int32_t eState)>;
    // `APIError`: an EVE API fetch failed, with its HTTP status (0 when none) and the code and
    // text of the failure ("203, Authentication failure.", see cEVEAPICore::ErrorText).
    using APIErrorHandler = std::function<void(std::int32_t eResult, const QString& sMsg)>;

    // `manager` (not owned) carries the EVE API requests; without one each request makes its own.
    explicit cXMLCacheFile(QNetworkAccessManager* manager = nullptr);

    static QString TypeName() { return QStringLiteral("cXMLCacheFile"); }

    // What every cache object of the process did so far: documents fetched from a server
    // (attempts, failed ones included), documents served from the table, and requests that
    // handed back no document.
    struct Totals {
        std::int64_t fetched = 0;
        std::int64_t served = 0;
        std::int64_t failed = 0;
    };
    static Totals ProcessTotals();
    static QString TableName() { return QStringLiteral("twnav_tXMLCache"); }

    void setCacheStateHandler(CacheStateHandler handler) { m_onCacheState = std::move(handler); }
    // The downloaders' use of the event: `parsePending` turns false when a still valid copy is
    // served (it was imported when it was fetched) and true when the document is fetched again.
    // The flag must outlive the cache object.
    void TrackParsePending(bool& parsePending) {
        setCacheStateHandler([&parsePending](std::int32_t eState) {
            if (eState == 1) {
                parsePending = false;
            } else if (eState == 0) {
                parsePending = true;
            }
        });
    }
    // For an owner that imports what it fetches: a fetched EVE API document is held back rather
    // than stored, and the owner stores its row with StoreFetched() inside the transaction of its
    // import, so that the row commits together with the rows it produced. Until then the old row
    // of the key stays as it was (expired: a miss), and a stop, a failure or a crash before the
    // commit leaves the document to be fetched again.
    void setHoldFetched(bool hold) { m_holdFetched = hold; }
    // Whether the last GetXML fetched a document whose row is held back.
    bool FetchedHeld() const { return m_held; }
    // Stores the held row in place of the rows of its key. False when nothing is held or the
    // database failed (logged); the row stays held then.
    bool StoreFetched();
    void setAPIErrorHandler(APIErrorHandler handler) { m_onAPIError = std::move(handler); }
    // Why the first EVE API document this object asked for that did not arrive failed, as the
    // client said it (cEVEAPICore::FailureLine); empty while every one arrived.
    const QString& FirstError() const { return m_firstError; }
    // The clients of the market services; by default those installed for the whole program.
    void setPriceSourceFactory(PriceSourceFactory factory) { m_priceSources = std::move(factory); }
    // Installs the clients every new cache object uses (the prices subsystem hands over the
    // EVE Central (100) and EVE Marketdata (101) clients at start); without any, a market
    // document is never fetched.
    static void setDefaultPriceSourceFactory(PriceSourceFactory factory);

    // True when a document is in XMLFile(), from the table or freshly fetched. Never raises.
    bool GetXML(const QString& URL, const QString& Params, std::int32_t XMLQueryType);
    bool Load(const QString& URLHash = QString());
    bool Save(bool IsNew);
    // Raises RunTimeError on a failure of the database; the caller handles it.
    bool Delete(const QString& URLHash = QString());
    // Deletes the rows of at most two expired keys: the first key found expired now, if its
    // rows are of `XMLQueryType` (-1: any), and the first key expired for 90 days, of any type.
    // Raises RunTimeError on a failure of the database; the caller handles it.
    void ClearXMLCache(std::int32_t XMLQueryType, std::int32_t Count);
    QString GetCachedUntilFromXML() const;
    // The API's UTC text as local time; empty text gives the zero date-time; unreadable text
    // raises RunTimeError.
    QDateTime TQTime2SystemTime(const QString& text) const;

    // The cache key of a full URL: the upper-case hexadecimal MD5 digest of its bytes, one byte
    // per character; through OpenSSL when `alternative`, else through Qt. Empty on a failure.
    static QString CacheKey(const QString& fullURL, bool alternative);
    // The cache key of a request, as GetXML computes it.
    static QString KeyOf(const QString& URL, const QString& Params);
    // The keys of the EVE API documents whose stored copy is still valid: their requests are
    // served from the table. Raises RunTimeError on a failure of the database.
    static QSet<QString> ValidKeys();
    static QString HashMD5(const QString& text);     // the default routine
    static QString HashMD5Alt(const QString& text);  // the "UseAltMD5" routine

    // The row's columns. `URL` is the full request URL in memory; the table keeps it with the
    // verification code masked.
    QString URL() const { return m_url; }
    void setURL(const QString& value) { m_url = value; }
    // The document is held once, as UTF-8 bytes (what the parsers read); the text accessors
    // convert.
    QString XMLFile() const { return QString::fromUtf8(m_xml); }
    void setXMLFile(const QString& value) { m_xml = value.toUtf8(); }
    const QByteArray& XMLBytes() const { return m_xml; }
    void setXMLBytes(QByteArray value) { m_xml = std::move(value); }
    QDateTime DateCachedUntil() const { return m_dateCachedUntil; }
    void setDateCachedUntil(const QDateTime& value) { m_dateCachedUntil = value; }
    std::int32_t XMLQueryType() const { return m_xmlQueryType; }
    void setXMLQueryType(std::int32_t value) { m_xmlQueryType = value; }
    std::uint8_t ImportFile() const { return m_importFile; }
    void setImportFile(std::uint8_t value) { m_importFile = value; }
    QString URLHash() const { return m_urlHash; }
    void setURLHash(const QString& value) { m_urlHash = value.toUpper(); }
    std::int32_t CRC() const { return m_crc; }
    void setCRC(std::int32_t value) { m_crc = value; }
    // Setting it derives DateCachedUntil: API time for query types below 100, local time
    // otherwise. Unreadable text raises RunTimeError.
    QString CachedUntil() const { return m_cachedUntil; }
    void setCachedUntil(const QString& value);

    cAppLog* Log() const { return m_log; }
    void setLog(cAppLog* log) { m_log = log; }

private:
    bool fetchEveApi(const QString& URL, const QString& Params, std::int32_t queryType,
                     const QString& key, const QString& fullURL);
    bool fetchPriceSource(const QString& URL, const QString& Params, std::int32_t queryType,
                          const QString& key, const QString& fullURL);
    // Stores the row in place of every row of its key (URLHash), under the key's lock on
    // PostgreSQL. False when the database failed (logged). Delete raises through it.
    bool replaceRow();
    std::int64_t countRows(const QString& key);
    bool isUseAltMD5() const;

    QNetworkAccessManager* m_manager = nullptr;
    CacheStateHandler m_onCacheState;
    APIErrorHandler m_onAPIError;
    PriceSourceFactory m_priceSources;
    cAppLog* m_log = nullptr;
    bool m_holdFetched = false;
    bool m_held = false;
    QString m_firstError;

    QString m_url;
    QByteArray m_xml;
    QDateTime m_dateCachedUntil;
    std::int32_t m_xmlQueryType = 0;
    std::uint8_t m_importFile = 0;
    QString m_urlHash;
    std::int32_t m_crc = 0;
    QString m_cachedUntil;
};
