/*
 * Keeps downloaded XML documents in a database table, one row per request, keyed by the uppercase
 * hex MD5 of the full URL (address, "?" and form). GetXML serves a row whose DateCachedUntil has
 * not passed; otherwise it fetches anew, through cEVEAPICore for query types below 100 or through
 * an installed market-service client for types 100 to 102, and stores the answer with its expiry.
 * A fetched EVE API row either replaces the old rows of its key at once, in a transaction under
 * the key's advisory lock, or is held until the owner calls StoreFetched inside its own import.
 * Each successful fetch also trims part of the cache through ClearXMLCache, and every GetXML call
 * adds to process-wide counters.
 */
#include "api/cXMLCacheFile.h"

#include <openssl/evp.h>

#include <QCryptographicHash>

#include "api/cEVEAPICore.h"
#include "api/modXMLUtil.h"
#include "app/Clock.h"
#include "app/RunTimeError.h"
#include "app/Secrets.h"
#include "app/UiPump.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/db/cDBAdvisoryLock.h"
#include "app/db/cDBCommand.h"
#include "app/db/cDBConnection.h"
#include "app/db/cDBRecordset.h"
#include "app/db/modSQL.h"
#include "app/modApp.h"
#include "app/modGlobal.h"

namespace {

// The local time format of the market rows' expiry: fetchPriceSource writes it and setCachedUntil
// reads it back.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The clients of the market services, as the prices subsystem (or a test) installed them.
PriceSourceFactory& defaultPriceSources() {
    // A function-local static; the constructor copies it into the object, so a factory installed
    // later reaches only the objects built after that.
    static PriceSourceFactory factory;
    return factory;
}

// Forwards any arguments to the application log's trace, and does nothing while no log exists.
template <typename... Args>
void trace(const QString& source, const Args&... args) {
    if (AppLog) {
        AppLog->WriteTrace(source, args...);
    }
}

void writeLog(int eventId, const QString& text) {
    if (AppLog) {
        AppLog->WriteLog(eventId, text);
    }
}

void writeFailure(const QString& sourceName, const RunTimeError& failure) {
    writeLog(cAppLog::ApplicationError,
             cAppLog::FailureText(sourceName, failure.number(), failure.source(),
                                  failure.description()));
}

// Failures other than RunTimeError are logged under kObjectError with the fixed source text, since
// they carry no number of their own.
void writeFailure(const QString& sourceName, const std::exception& failure) {
    writeLog(
        cAppLog::ApplicationError,
        cAppLog::FailureText(sourceName, RunTimeError::kObjectError, QStringLiteral("Foxfetch"),
                             QString::fromLocal8Bit(failure.what())));
}

// Every database step goes through here: with no application, no connection or a closed one it
// raises failure 3704 instead of returning, and the callers' catch blocks turn that into a logged
// false.
cDBConnection& connection() {
    cDBConnection* db = Application ? Application->DBCon() : nullptr;
    if (!db || !db->IsOpen()) {
        throw RunTimeError(3704, QStringLiteral("Foxfetch"),
                           QStringLiteral("The database connection is not open."));
    }
    return *db;
}

// Logs every error of the connection's list with 105 and clears it; true when there was one.
bool flushErrors(cDBConnection& db) {
    // Used where a database failure is answered with false; raiseErrors is its counterpart for the
    // steps that throw instead.
    if (db.Errors().isEmpty()) {
        return false;
    }
    for (const DBError& error : db.Errors()) {
        writeLog(cAppLog::DBError, error.Description);
    }
    db.ClearErrors();
    return true;
}

// A failure of the database in an operation that passes failures on: the first entry of the
// list becomes the raised failure; the list is cleared.
void raiseErrors(cDBConnection& db) {
    if (db.Errors().isEmpty()) {
        return;
    }
    // The first entry is copied before ClearErrors empties the list, so the raised failure still
    // has its number, source and text.
    const DBError first = db.Errors().first();
    db.ClearErrors();
    throw RunTimeError(first.Number, first.Source, first.Description);
}

// A key as it is compared: without the spaces around it.
QString keyValue(const QString& key) {
    // Only the space character is stripped, not tabs or line breaks: "  AB12 " gives "AB12", while
    // an inner space stays.
    qsizetype begin = 0;
    qsizetype end = key.size();
    while (begin < end && key[begin] == u' ') {
        ++begin;
    }
    while (end > begin && key[end - 1] == u' ') {
        --end;
    }
    return key.mid(begin, end - begin);
}

QString hexUpper(const QByteArray& digest) {
    // A 16-byte MD5 digest becomes 32 uppercase hex digits, the form the URLHash column holds.
    return QString::fromLatin1(digest.toHex()).toUpper();
}

}  // namespace

cXMLCacheFile::cXMLCacheFile(QNetworkAccessManager* manager)
    : m_manager(manager), m_priceSources(defaultPriceSources()) {}

void cXMLCacheFile::setDefaultPriceSourceFactory(PriceSourceFactory factory) {
    defaultPriceSources() = std::move(factory);
}

QString cXMLCacheFile::HashMD5(const QString& text) {
    return hexUpper(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5));
}

// The same MD5 of the same Latin-1 bytes as HashMD5, computed through OpenSSL instead; a failing
// digest yields an empty key rather than a partial one.
QString cXMLCacheFile::HashMD5Alt(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length, EVP_md5(),
                   nullptr) != 1) {
        return QString();
    }
    return hexUpper(QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)));
}

// The UseAltMD5 setting picks the routine in KeyOf and Save; both routines produce the same digits
// for the same text.
QString cXMLCacheFile::CacheKey(const QString& fullURL, bool alternative) {
    return alternative ? HashMD5Alt(fullURL) : HashMD5(fullURL);
}

bool cXMLCacheFile::isUseAltMD5() const {
    return Application && Application->UseAltMD5();
}

void cXMLCacheFile::setCachedUntil(const QString& value) {
    m_cachedUntil = value;
    // EVE API rows carry the server's time, converted to local time; market rows already hold a
    // local time in kDateFormat, and an unparseable one raises a type mismatch rather than storing
    // an invalid expiry.
    if (m_xmlQueryType < 100) {
        m_dateCachedUntil = TQTime2SystemTime(value);
        return;
    }
    const QDateTime local = QDateTime::fromString(value.trimmed(), kDateFormat);
    if (!local.isValid()) {
        throw RunTimeError(RunTimeError::kTypeMismatch, QStringLiteral("Foxfetch"),
                           QStringLiteral("Type mismatch"));
    }
    m_dateCachedUntil = local;
}

QDateTime cXMLCacheFile::TQTime2SystemTime(const QString& text) const {
    trace(QStringLiteral("cXMLCacheFile:TQTime2SystemTime->"), text);
    return APITimeToLocal(text);
}

QString cXMLCacheFile::GetCachedUntilFromXML() const {
    trace(QStringLiteral("cXMLCacheFile:GetCachedUntilFromXML->"));
    // Parses the held document anew; empty when the text is not well-formed or has no cachedUntil
    // node.
    pugi::xml_document document;
    if (!LoadXMLText(document, m_xml)) {
        return QString();
    }
    const pugi::xpath_node node = document.select_node("//eveapi/cachedUntil");
    return node ? XMLNodeText(node) : QString();
}

// An empty result gives 0; a database error is raised through raiseErrors, so GetXML's catch logs
// it and the call fails.
std::int64_t cXMLCacheFile::countRows(const QString& key) {
    cDBConnection& db = connection();
    cDBCommand select(&db, QStringLiteral("SELECT COUNT(*) AS RecCount FROM ") + TableName() +
                               QStringLiteral(" WHERE URLHash = ?;"));
    select.AddText(QStringLiteral("URLHash"), keyValue(key));
    cDBRecordset rs = select.Open();
    const std::int64_t count = rs.AtEnd() ? 0 : rs.GetInt64(QStringLiteral("RecCount"), 0);
    rs.Close();
    raiseErrors(db);
    return count;
}

namespace {
// Shared by every cache object of the process and updated without locking; ProcessTotals hands
// back a copy.
cXMLCacheFile::Totals gTotals;
}  // namespace

cXMLCacheFile::Totals cXMLCacheFile::ProcessTotals() {
    return gTotals;
}

QString cXMLCacheFile::KeyOf(const QString& URL, const QString& Params) {
    // URL U with Params P hashes "U?P"; empty Params hash U alone, without "?". Save recomputes
    // the same key from m_url, which holds this full text.
    const QString fullURL = Params.isEmpty() ? URL : URL + QLatin1Char('?') + Params;
    return CacheKey(fullURL, Application && Application->UseAltMD5());
}

QSet<QString> cXMLCacheFile::ValidKeys() {
    cDBConnection& db = connection();
    cDBCommand select(&db, QStringLiteral("SELECT URLHash, DateCachedUntil FROM ") + TableName() +
                               QStringLiteral(" WHERE XMLQueryType < 100;"));
    cDBRecordset rs = select.Open();
    QSet<QString> keys;
    const QDateTime now = Now();
    for (; !rs.AtEnd(); rs.MoveNext()) {
        // Only EVE API rows (types below 100) whose expiry is now or later count; a row without a
        // date reads as ZeroDateTime.
        if (rs.GetDate(QStringLiteral("DateCachedUntil"), ZeroDateTime()) >= now) {
            // Trimmed and uppercased to the form KeyOf produces, so callers can compare these keys
            // with KeyOf's results.
            keys.insert(rs.GetText(QStringLiteral("URLHash"), QString()).trimmed().toUpper());
        }
    }
    rs.Close();
    raiseErrors(db);
    return keys;
}

bool cXMLCacheFile::GetXML(const QString& URL, const QString& Params, std::int32_t XMLQueryType) {
    const QString source = QStringLiteral("cXMLCacheFile:GetXML->");
    trace(source, MaskSecrets(URL), MaskSecrets(Params), XMLQueryType);
    m_xml.clear();
    m_held = false;
    try {
        const QString fullURL = Params.isEmpty() ? URL : URL + QLatin1Char('?') + Params;
        const QString key = KeyOf(URL, Params);
        // A row that fails to load and an expired row both fall through to a fresh fetch; the
        // callback hears 1 for a served row and 0 for one that was present but not used.
        if (countRows(key) > 0) {
            setURLHash(key);
            // A row that cannot be read counts as expired.
            if (Load() && m_dateCachedUntil >= Now()) {
                ++gTotals.served;
                if (m_onCacheState) {
                    m_onCacheState(1);
                }
                return true;
            }
            if (m_onCacheState) {
                m_onCacheState(0);
            }
        }
        // Counted before the attempt, so a fetch that fails adds to both fetched and failed.
        ++gTotals.fetched;
        const bool fetched = XMLQueryType < 100
                                 ? fetchEveApi(URL, Params, XMLQueryType, key, fullURL)
                                 : fetchPriceSource(URL, Params, XMLQueryType, key, fullURL);
        if (fetched) {
            return true;
        }
    } catch (const RunTimeError& failure) {
        writeFailure(source, failure);
    } catch (const std::exception& failure) {
        writeFailure(source, failure);
    }
    ++gTotals.failed;
    return false;
}

bool cXMLCacheFile::fetchEveApi(const QString& URL, const QString& Params, std::int32_t queryType,
                                const QString& key, const QString& fullURL) {
    cEVEAPICore api(m_manager);
    api.setLog(m_log);
    QByteArray xml;
    if (!api.GetXML(URL, Params, xml)) {
        // Only the first failure in the object's lifetime is kept, since GetXML never clears it;
        // later failures still reach m_onAPIError.
        if (m_firstError.isEmpty()) {
            m_firstError = api.FailureLine();
        }
        if (m_onAPIError) {
            m_onAPIError(api.HTTPStatus(), api.ErrorText());
        }
        return false;
    }
    setURLHash(key);
    m_xml = std::move(xml);
    m_url = fullURL;
    m_xmlQueryType = queryType;
    // Read from the answer while the client parsed it; the text is not parsed again.
    setCachedUntil(api.CachedUntil());
    m_importFile = 0;
    // m_held lets StoreFetched write the row later, inside the owner's transaction, instead of
    // replaceRow committing it on its own now.
    if (m_holdFetched) {
        // The owner's import stores the row with its own rows.
        m_held = true;
    } else {
        replaceRow();
    }
    // Each pass removes at most one key: one expired market key of each type per call, and up to
    // one key expired for 90 days per call.
    ClearXMLCache(100, 1);
    ClearXMLCache(101, 1);
    return true;
}

bool cXMLCacheFile::fetchPriceSource(const QString& URL, const QString& Params,
                                     std::int32_t queryType, const QString& key,
                                     const QString& fullURL) {
    // Types outside 100 to 102 have no client; an empty factory or one that hands back no client
    // fails the fetch the same way.
    if (queryType < 100 || queryType > 102) {
        return false;
    }
    const std::unique_ptr<IPriceSource> client =
        m_priceSources ? m_priceSources(queryType) : nullptr;
    QString xml;
    if (!client || !client->GetXML(URL, Params, xml)) {
        return false;
    }
    setURLHash(key);
    m_xml = xml.toUtf8();
    m_url = fullURL;
    m_xmlQueryType = queryType;
    // Market answers carry no expiry of their own: they are kept one hour from now, written in
    // kDateFormat so that setCachedUntil can parse them back for types 100 and up.
    setCachedUntil(Now().addSecs(3600).toString(kDateFormat));
    m_importFile = 0;
    const QString service = queryType == 100   ? QStringLiteral("EVE Central")
                            : queryType == 101 ? QStringLiteral("EVE Marketdata")
                                               : QStringLiteral("Fuzzwork");
    modApp::StatusMsg(QStringLiteral("Saving downloaded ") + service +
                      QStringLiteral(" API file ") + MaskSecrets(URL) + QStringLiteral(" ..."));
    Save(true);
    ClearXMLCache(queryType, 1);
    return true;
}

bool cXMLCacheFile::StoreFetched() {
    const QString source = QStringLiteral("cXMLCacheFile:StoreFetched->");
    trace(source, m_urlHash);
    // Nothing to store unless the last fetchEveApi held its row; m_held stays set after a failure,
    // so a later call tries again.
    if (!m_held) {
        return false;
    }
    try {
        if (!replaceRow()) {
            return false;
        }
    } catch (const RunTimeError& failure) {
        writeFailure(source, failure);
        return false;
    } catch (const std::exception& failure) {
        writeFailure(source, failure);
        return false;
    }
    m_held = false;
    return true;
}

bool cXMLCacheFile::replaceRow() {
    cDBConnection& db = connection();
    // In the caller's transaction, else in one of its own: the old rows go with the new one.
    // Another program storing the same key waits for the key's lock until the transaction ends,
    // and then replaces this row in turn.
    const bool own = !db.InTransaction();
    // Inside the caller's transaction, commit and rollback are left to the caller, and a failure
    // here only returns false.
    if (own && !db.BeginTrans()) {
        flushErrors(db);
        return false;
    }
    bool stored = cDBAdvisoryLock::LockForTransaction(db, cDBAdvisoryLock::KeyOf(m_urlHash));
    if (!stored) {
        flushErrors(db);
    }
    // Short-circuits: nothing is deleted without the lock and nothing is inserted once the delete
    // failed; Save computes the new row's key from m_url.
    stored = stored && Delete(m_urlHash) && Save(true);
    if (own) {
        if (stored) {
            stored = db.CommitTrans();
        } else {
            db.RollbackTrans();
        }
        flushErrors(db);
    }
    return stored;
}

bool cXMLCacheFile::Load(const QString& URLHash) {
    const QString source = QStringLiteral("cXMLCacheFile:Load->");
    trace(source, URLHash);
    try {
        // An empty argument reloads the row of the current key.
        if (!URLHash.isEmpty()) {
            setURLHash(URLHash);
        }
        cDBConnection& db = connection();
        cDBCommand select(&db, QStringLiteral("SELECT * FROM ") + TableName() +
                                   QStringLiteral(" WHERE URLHash = ?;"));
        select.AddText(QStringLiteral("URLHash"), keyValue(m_urlHash));
        cDBRecordset rs = select.Open();
        bool found = false;
        if (!rs.AtEnd()) {
            found = true;
            m_dateCachedUntil = rs.GetDate(QStringLiteral("DateCachedUntil"), ZeroDateTime());
            m_xml = rs.GetText(QStringLiteral("XMLFile"), QString()).toUtf8();
            m_url = rs.GetText(QStringLiteral("URL"), QString());
            m_xmlQueryType = rs.GetInt32(QStringLiteral("XMLQueryType"));
            m_importFile = static_cast<std::uint8_t>(rs.GetInt32(QStringLiteral("ImportFile"), 0));
        }
        rs.Close();
        // A database error outweighs a found row: the fields may already be set, yet false is
        // returned.
        if (!db.Errors().isEmpty()) {
            writeLog(cAppLog::DBGetError, source);
            flushErrors(db);
            return false;
        }
        return found;
    } catch (const RunTimeError& failure) {
        writeFailure(source, failure);
    } catch (const std::exception& failure) {
        writeFailure(source, failure);
    }
    return false;
}

bool cXMLCacheFile::Save(bool IsNew) {
    const QString source = QStringLiteral("cXMLCacheFile:Save->");
    trace(source, IsNew);
    cDBConnection* db = nullptr;
    try {
        db = &connection();
        cDBCommand command(db);
        // The stored URL has its secrets masked, while the key is hashed from the unmasked m_url,
        // so lookups through KeyOf still find the row.
        command.AddLongText(QStringLiteral("URL"), MaskSecrets(m_url));
        command.AddLongText(QStringLiteral("XMLFile"), QString::fromUtf8(m_xml));
        command.AddDate(QStringLiteral("DateCachedUntil"), m_dateCachedUntil);
        command.AddInteger(QStringLiteral("XMLQueryType"), m_xmlQueryType);
        command.AddByte(QStringLiteral("ImportFile"), m_importFile);
        // IsNew inserts under a freshly computed key and adopts it; otherwise the row of the
        // current m_urlHash is updated in place.
        if (IsNew) {
            const QString key = CacheKey(m_url, isUseAltMD5());
            command.AddText(QStringLiteral("URLHash"), key);
            command.SetCommandText(
                QStringLiteral("INSERT INTO ") + TableName() +
                QStringLiteral(" (URL, XMLFile, DateCachedUntil, XMLQueryType, "
                               "ImportFile, URLHash) VALUES (?, ?, ?, ?, ?, ?);"));
            command.Execute();
            setURLHash(key);
            writeLog(cAppLog::DBNewRecord, command.CommandText());
            writeLog(cAppLog::DBNewRecord, QStringLiteral("URLHash: ") + key);
        } else {
            command.AddText(QStringLiteral("URLHash"), m_urlHash);
            command.SetCommandText(QStringLiteral("UPDATE ") + TableName() +
                                   QStringLiteral(" SET URL = ?, XMLFile = ?, DateCachedUntil = ?, "
                                                  "XMLQueryType = ?, ImportFile = ? "
                                                  "WHERE URLHash = ?;"));
            command.Execute();
            writeLog(cAppLog::DBUpdateRecord, command.CommandText());
        }
        // Errors listed by the connection make the save fail even when Execute raised nothing.
        return !flushErrors(*db);
    } catch (const RunTimeError& failure) {
        writeFailure(source, failure);
    } catch (const std::exception& failure) {
        writeFailure(source, failure);
    }
    if (db) {
        flushErrors(*db);
    }
    return false;
}

bool cXMLCacheFile::Delete(const QString& URLHash) {
    // An explicit key is uppercased to the stored form; the current key is used as it stands.
    const QString key = URLHash.isEmpty() ? m_urlHash : URLHash.toUpper();
    cDBConnection& db = connection();
    cDBCommand remove(&db, QStringLiteral("DELETE * FROM ") + TableName() +
                               QStringLiteral(" WHERE URLHash = ?;"));
    remove.AddText(QStringLiteral("URLHash"), keyValue(key));
    remove.Execute();
    if (db.Errors().isEmpty()) {
        writeLog(cAppLog::DBDeleteRecord, QStringLiteral("URLHash: ") + key);
        return true;
    }
    writeLog(cAppLog::DBDeleteRecord, QStringLiteral("cXMLCacheFile:Delete->"));
    flushErrors(db);
    return false;
}

void cXMLCacheFile::ClearXMLCache(std::int32_t XMLQueryType, std::int32_t Count) {
    trace(QStringLiteral("cXMLCacheFile:ClearXMLCache->"), XMLQueryType, Count);
    cDBConnection& db = connection();
    // Times and keys are bound, so that the statements are translated once per connection.
    const QString select = QStringLiteral("SELECT TOP %1 URLHash FROM ").arg(Count) + TableName() +
                           QStringLiteral(" WHERE DateCachedUntil < ?");
    // With a type only that type's rows of the key go; -1 removes every row of the key. DoEvents
    // gives the interface a turn after the delete.
    const auto removeKey = [&db](const QString& hash, std::int32_t type) {
        cDBCommand remove(
            &db, QStringLiteral("DELETE * FROM ") + TableName() +
                     QStringLiteral(" WHERE UrlHash = ?") +
                     (type != -1 ? QStringLiteral(" AND XMLQueryType = ?;") : QStringLiteral(";")));
        remove.AddText(QStringLiteral("UrlHash"), keyValue(hash));
        if (type != -1) {
            remove.AddInteger(QStringLiteral("XMLQueryType"), type);
        }
        remove.Execute();
        DoEvents();
    };

    // A key expired now, deleted only when its rows are of the requested type.
    cDBCommand expiredNow(&db, select);
    expiredNow.AddDate(QStringLiteral("DateCachedUntil"), Now());
    cDBRecordset expired = expiredNow.Open();
    // The key is read and the recordset closed before its rows are deleted; rows of the key with
    // another type survive this pass.
    if (!expired.AtEnd()) {
        const QString hash = expired.GetText(QStringLiteral("URLHash"), QString());
        expired.Close();
        removeKey(hash, XMLQueryType);
    }
    expired.Close();
    raiseErrors(db);

    // A key expired for 90 days, of whatever type.
    cDBCommand expiredLong(&db, select + QStringLiteral(";"));
    // The threshold is 90 days before now: a row that expired 91 days ago goes whatever its type,
    // one that expired 89 days ago stays unless the first pass took it.
    expiredLong.AddDate(QStringLiteral("DateCachedUntil"), Now().addDays(-90));
    cDBRecordset old = expiredLong.Open();
    if (!old.AtEnd()) {
        const QString hash = old.GetText(QStringLiteral("URLHash"), QString());
        old.Close();
        removeKey(hash, -1);
    }
    old.Close();
    raiseErrors(db);
}
