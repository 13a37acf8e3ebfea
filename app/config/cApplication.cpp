/*
 * Holds the program's storage locations, every setting read from the configuration file, the
 * download switches and the one database connection. The constructor chooses machine-wide folders
 * and tries to create them, remembering only the first failure; UseCurrentUserLocations may move
 * the locations before Init runs. Init reads the settings through IniProfile. A byte key out of
 * range throws, while a bad limit, time-out, pause or in-flight count is logged and replaced by
 * its default. Init then opens the database through DBInit, and only after that parses the
 * per-character list. SaveSettings, which the destructor also calls after a successful Init,
 * writes the pause, kind flags and character list back.
 */
#include "app/config/cApplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <limits>

#include "app/Clock.h"
#include "app/NumberReader.h"
#include "app/RunTimeError.h"
#include "app/Secrets.h"
#include "app/cAppLog.h"
#include "app/db/ConnectionString.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"
#include "platform/IniProfile.h"
#include "platform/StorageFolders.h"

namespace {

const QString kEveApiBaseURL = QStringLiteral("https://api.eveonline.com");
const QString kECBaseURL = QStringLiteral("http://api.eve-central.com");
const QString kEMBaseURL = QStringLiteral("http://api.eve-marketdata.com");
const QString kFuzzworkBaseURL = QStringLiteral("https://market.fuzzwork.co.uk");
const QString kDeveloperContact = QStringLiteral("foxfetch@tallowick.net");
const QString kVersionBaseURL = QStringLiteral("https://www.tallowick.net/ledgerfox/update/");
const QString kVersionFile = QStringLiteral("LedgerfoxVersion.xml");

constexpr std::int64_t kSubscriptOutOfRange = 9;

// Writes only when the global log exists; lines from before it is set up are dropped.
void logLine(int eventId, const QString& text) {
    if (AppLog) {
        AppLog->WriteLog(eventId, text);
    }
}

QString separator() {
    return QString(QDir::separator());
}

// Accepts '/' as well as the native separator, so a Windows path written with forward slashes does
// not get a second separator appended.
bool endsWithSeparator(const QString& path) {
    return path.endsWith(QDir::separator()) || path.endsWith(u'/');
}

// A key stored as a byte: 0 to 255, of the absolute value where the key allows a sign.
int readByte(const IniProfile& ini, const QString& section, const QString& key, int defaultValue,
             bool absolute) {
    // Example: -7 with absolute set becomes 7; -7 without it, or 300 either way, throws kOverflow.
    // Init's catch turns that throw into a logged failure and a return of 255.
    qint64 value = ini.readInt(section, key, defaultValue);
    if (absolute) {
        value = value < 0 ? -value : value;
    }
    if (value < 0 || value > 255) {
        throw RunTimeError(RunTimeError::kOverflow, QStringLiteral("cApplication"),
                           QStringLiteral("Overflow: [%1] %2 = %3 is not a byte value")
                               .arg(section, key)
                               .arg(value));
    }
    return static_cast<int>(value);
}

// "12,3|15,3" gives {12,3} and {15,3}. Fields after the second are ignored, and an entry without a
// comma throws; this includes the empty entry left by a trailing "|".
QList<cApplication::UpdateChar> parseUpdateChars(const QString& text) {
    // Init gets here with empty text only when the default provider returned nothing. Because the
    // throw comes after DBInit, the database is already open when Init returns 255.
    if (text.isEmpty()) {
        throw RunTimeError(kSubscriptOutOfRange, QStringLiteral("cApplication"),
                           QStringLiteral("Subscript out of range: UpdateChars is empty and no "
                                          "character qualifies for the default"));
    }
    QList<cApplication::UpdateChar> table;
    const QStringList entries = text.split(u'|');
    for (const QString& entry : entries) {
        const QStringList parts = entry.split(u',');
        if (parts.size() < 2) {
            throw RunTimeError(
                kSubscriptOutOfRange, QStringLiteral("cApplication"),
                QStringLiteral("Subscript out of range: UpdateChars entry \"%1\" has no comma")
                    .arg(entry));
        }
        table.append({ReadInt32(parts.at(0)), ReadInt32(parts.at(1))});
    }
    return table;
}

// The values of "Password=" and "PWD=" in a connection string, unquoted.
QStringList connectionPasswords(const QString& connection) {
    QStringList passwords;
    // Keys are matched without case, so "password" and "pwd" are collected too. Init passes each
    // value to AddSecret.
    for (const ConnectionString::Entry& entry : ConnectionString::Parse(connection)) {
        if (entry.key.compare(QStringLiteral("Password"), Qt::CaseInsensitive) == 0 ||
            entry.key.compare(QStringLiteral("PWD"), Qt::CaseInsensitive) == 0) {
            passwords << entry.value;
        }
    }
    return passwords;
}

// A setting whose value cannot be used: one line in the log and on standard error, so that a
// run without a window says it too; the caller goes on with the default.
void refuseSetting(const QString& section, const QString& key, const QString& text,
                   const QString& rule, const QString& fallback) {
    // Example: "[Section] Key=-5 is refused: a limit is 0 (none) or more; the default of 30 is
    // used instead."
    const QString line = QStringLiteral("[%1] %2=%3 is refused: %4; %5 is used instead.")
                             .arg(section, key, text, rule, fallback);
    logLine(cAppLog::InfoMsg, line);
    std::fprintf(stderr, "Foxfetch: %s\n", qPrintable(line));
}

// A limit of the requests: a whole number from 0 (no limit); a negative one is refused.
int readLimit(const IniProfile& ini, const QString& section, const QString& key, int defaultValue) {
    // The raw text for the message comes from ini.value and is empty when the key is absent. Zero
    // passes and means no limit.
    const int value = ini.readInt(section, key, defaultValue);
    if (value < 0) {
        refuseSetting(section, key, ini.value(section, key).value_or(QString()),
                      QStringLiteral("a limit is 0 (none) or more"),
                      QStringLiteral("the default of %1").arg(defaultValue));
        return defaultValue;
    }
    return value;
}

void warnOnce(const QString& folder, const QString& reason) {
    // A function-level static, so the warning prints at most once per process, however many
    // cApplication objects try.
    static bool warned = false;
    if (warned) {
        return;
    }
    warned = true;
#ifdef Q_OS_WIN
    const char* theSwitch = "/CurrentUser";
#else
    const char* theSwitch = "--CurrentUser";
#endif
    std::fprintf(stderr,
                 "Foxfetch: cannot create the machine-wide folder %s (%s); use %s for per-user "
                 "storage.\n",
                 qPrintable(QDir::toNativeSeparators(folder)), qPrintable(reason), theSwitch);
}

}  // namespace

// The default provider returns empty text, so m_defaultUpdateChars is always callable.
cApplication::cApplication() : m_defaultUpdateChars([] { return QString(); }) {
    m_appDataPath = StorageFolders::MachineDataFolder();
    m_iniFile = m_appDataPath + separator() + QStringLiteral("Ledgerfox.ini");
    m_logPath = m_appDataPath + separator() + QStringLiteral("LOGS") + separator();
    // Milliseconds, in TimeoutGroup order. These equal Init's defaults of 0, 60 and 300 seconds,
    // with receive times of 3600, 1200 and 1200 seconds, and stay in force if Init throws before
    // it reaches the time-out keys.
    m_timeouts = {Timeouts{0, 60000, 300000, 3600000}, Timeouts{0, 60000, 300000, 1200000},
                  Timeouts{0, 60000, 300000, 1200000}};
    m_eveApiBaseURL = kEveApiBaseURL;
    m_developerContact = kDeveloperContact;
    m_versionBaseURL = kVersionBaseURL;
    m_versionFile = kVersionFile;
    // Stops at the first failure. If the data folder cannot be made, the log folder inside it is
    // not tried, and only that folder and its reason are kept for Init's warning.
    for (const QString& folder : {m_appDataPath, m_logPath}) {
        QString reason;
        if (!StorageFolders::CreateFolder(folder, &reason)) {
            m_uncreatedFolder = folder;
            m_uncreatedReason = reason;
            break;
        }
    }
    if (AppLog) {
        AppLog->setLogType(1);
        AppLog->setLogFolder(m_logPath);
    }
    m_startupDateTime = Now();
}

cApplication::~cApplication() {
    // A destructor must not throw, so closing the database and saving both swallow every
    // exception. The database is closed before the settings are written.
    try {
        if (m_db && m_db->IsOpen()) {
            m_db->Close();
        }
    } catch (...) {
    }
    m_db.reset();
    if (m_initSucceeded) {
        try {
            SaveSettings();
        } catch (...) {
        }
    }
}

void cApplication::UseCurrentUserLocations() {
    // No folders are created here. The remembered machine-wide failure stays recorded, but Init
    // warns only if that folder lies under the new data path.
    m_appDataPath = StorageFolders::UserDataFolder();
    m_logPath = m_appDataPath + separator() + QStringLiteral("LOGS");
    m_iniFile = m_appDataPath + separator() + QStringLiteral("Ledgerfox.ini");
    if (AppLog) {
        AppLog->setLogFolder(m_logPath);
    }
}

QString cApplication::AppVersion() const {
    return QStringLiteral("%1.%2.%3")
        .arg(FOXFETCH_VERSION_MAJOR)
        .arg(FOXFETCH_VERSION_MINOR)
        .arg(FOXFETCH_VERSION_PATCH);
}

void cApplication::setDefaultUpdateCharsProvider(std::function<QString()> provider) {
    // An empty std::function is replaced, so Init can call the provider without checking it.
    m_defaultUpdateChars = provider ? std::move(provider) : [] { return QString(); };
}

int cApplication::Init() {
    const QString source = QStringLiteral("cApplication:Init->");
    if (AppLog) {
        AppLog->WriteTrace(source);
    }
    try {
        // Reported here rather than at construction: the per-user switch may have moved the
        // locations away from the folder that could not be made.
        if (!m_uncreatedFolder.isEmpty() && m_uncreatedFolder.startsWith(m_appDataPath)) {
            warnOnce(m_uncreatedFolder, m_uncreatedReason);
        }
        logLine(cAppLog::InfoMsg, QStringLiteral("Application started. Initializing ..."));
        logLine(cAppLog::InfoMsg, QStringLiteral("Application version: ") + AppVersion());
        logLine(cAppLog::InfoMsg,
                QStringLiteral("Application path: ") +
                    QDir::toNativeSeparators(QCoreApplication::instance()
                                                 ? QCoreApplication::applicationDirPath()
                                                 : QDir::currentPath()));
        logLine(cAppLog::InfoMsg, QStringLiteral("INI file: ") + m_iniFile);

        const IniProfile ini(m_iniFile);
        const QString general = QStringLiteral("General");
        const QString eveApi = QStringLiteral("EVEApi");
        const QString wallet = QStringLiteral("WalletOptions");
        const QString foxfetch = QStringLiteral("Foxfetch");
        const QString proxy = QStringLiteral("Proxy");
        const QString assets = QStringLiteral("AssetOptions");
        const QString database = QStringLiteral("Database");

        // Applied to the log at once, so tracing for the rest of Init already follows the file's
        // level.
        m_traceLevel = ini.readInt(general, QStringLiteral("TraceLevel"), 0);
        if (AppLog) {
            AppLog->setTraceLevel(m_traceLevel);
        }
        m_logTypeSetting = ini.readInt(general, QStringLiteral("LogType"), 0);
        m_eveApiBaseURL = ini.readString(eveApi, QStringLiteral("EVEApiBaseURL"), kEveApiBaseURL);
        // Receive defaults by group index: EveApi 3600 seconds, the two price clients 1200 seconds
        // each.
        const std::array<int, 3> receiveDefaults{3600, 1200, 1200};
        // The three groups share the keys: a negative time-out is refused once, and every
        // group then takes its own default.
        QStringList refusedTimeouts;
        for (const char* key : {"XMLResolveTO", "XMLConnectTO", "XMLSendTO", "XMLReceiveTO"}) {
            const QString name = QString::fromLatin1(key);
            // Read with default 0 only to detect a negative value; an absent key reads 0 and is
            // not refused.
            if (ini.readInt(eveApi, name, 0) < 0) {
                refusedTimeouts << name;
                refuseSetting(eveApi, name, ini.value(eveApi, name).value_or(QString()),
                              QStringLiteral("a time-out cannot be negative"),
                              QStringLiteral("the default"));
            }
        }
        for (std::size_t group = 0; group < m_timeouts.size(); ++group) {
            // Seconds are turned into milliseconds in 64 bits, then clamped to int. Example:
            // 3000000 seconds gives 3,000,000,000 ms, which becomes 2,147,483,647.
            const auto ms = [&](const char* key, int defaultSeconds) {
                const QString name = QString::fromLatin1(key);
                const int seconds = refusedTimeouts.contains(name)
                                        ? defaultSeconds
                                        : ini.readInt(eveApi, name, defaultSeconds);
                const qint64 value = qint64(seconds) * 1000;
                return static_cast<int>(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                                           std::numeric_limits<int>::max()));
            };
            // Only the defaults differ between groups. An explicit XMLReceiveTO therefore gives
            // all three groups the same receive time.
            m_timeouts[group] =
                Timeouts{ms("XMLResolveTO", 0), ms("XMLConnectTO", 60), ms("XMLSendTO", 300),
                         ms("XMLReceiveTO", receiveDefaults[group])};
        }
        m_developerContact =
            ini.readString(eveApi, QStringLiteral("DeveloperContact"), kDeveloperContact);
        m_moImportActiveOnly = ini.readInt(wallet, QStringLiteral("MOImportActiveOnly"), 0) != 0;
        m_wtImportFilter = ini.readInt(wallet, QStringLiteral("WTImportFilter"), 1);
        // With absolute set, -1 in the file becomes 1; a value above 255 throws, and Init returns
        // 255.
        m_minimizeToSystemTray =
            readByte(ini, foxfetch, QStringLiteral("MinimizeToSystemTray"), 0, true);
        m_proxyUse = readByte(ini, proxy, QStringLiteral("ProxyUse"), 0, true);
        m_proxyServer = ini.readString(proxy, QStringLiteral("ProxyServer"), QString());
        m_proxyAuthUse = readByte(ini, proxy, QStringLiteral("ProxyAuthUse"), 0, true);
        m_proxyUser = ini.readString(proxy, QStringLiteral("ProxyUser"), QString());
        m_proxyPW = ini.readString(proxy, QStringLiteral("ProxyPW"), QString());
        if (AppLog) {
            AppLog->AddSecret(m_proxyPW);
        }
        m_itemValueType = ini.readInt(assets, QStringLiteral("ItemValueType"), 3);
        m_itemValueSource = ini.readInt(assets, QStringLiteral("ItemValueSource"), 0);
        // Read without absolute, so a negative value throws here.
        m_itemValueDoLimitRegion =
            readByte(ini, assets, QStringLiteral("ItemValueDoLimitRegion"), 0, false);
        m_itemValueLimitRegion = ini.readInt(assets, QStringLiteral("ItemValueLimitRegion"), -1);
        m_databaseVersion = ini.readInt(database, QStringLiteral("Version"), 0);
        m_wtSubstractBrokerFees =
            readByte(ini, wallet, QStringLiteral("WTSubstractBrokerFees"), 1, true);
        m_wtSubstractSalesTax =
            readByte(ini, wallet, QStringLiteral("WTSubstractSalesTax"), 1, true);
        const QString update = QStringLiteral("Update");
        m_versionBaseURL =
            ini.readString(update, QStringLiteral("VersionBaseURL"), kVersionBaseURL);
        m_versionFile = ini.readString(update, QStringLiteral("VersionFile"), kVersionFile);
        // The pause is the absolute value; one whose milliseconds do not fit the timer (and
        // the lowest 32-bit number, which has no absolute value) would never start a cycle.
        const int pause = ini.readInt(foxfetch, QStringLiteral("QueryPause"), 3);
        // 35791 minutes × 60000 = 2,147,460,000 ms, which fits under 2,147,483,647; 35792 would
        // not. The lowest int, -2147483648, is also refused here before setQueryPause would negate
        // it.
        if (pause < -kMaxQueryPause || pause > kMaxQueryPause) {
            refuseSetting(foxfetch, QStringLiteral("QueryPause"),
                          ini.value(foxfetch, QStringLiteral("QueryPause")).value_or(QString()),
                          QStringLiteral("the pause between cycles is at most %1 minutes")
                              .arg(kMaxQueryPause),
                          QStringLiteral("the default of 3 minutes"));
            // The refused flag stops SaveSettings from overwriting the file's value with this
            // default.
            m_queryPause = 3;
            m_queryPauseRefused = true;
        } else {
            // setQueryPause takes the absolute value and raises it to at least 3: -10 becomes 10,
            // and 0 or 1 become 3.
            setQueryPause(pause);
        }
        // Reads keys UpdateFlag0 to UpdateFlag7, each defaulting to 1.
        for (int i = 0; i < static_cast<int>(m_updateFlag.size()); ++i) {
            m_updateFlag[i] = ini.readInt(foxfetch, QStringLiteral("UpdateFlag%1").arg(i), 1);
        }
        m_requestsPerSecond = readLimit(ini, foxfetch, QStringLiteral("RequestsPerSecond"), 30);
        m_errorBudget = readLimit(ini, foxfetch, QStringLiteral("ErrorBudget"), 150);
        m_maxInFlight = ini.readInt(foxfetch, QStringLiteral("MaxInFlight"), 4);
        // Example: 0 or 65 is refused and 4 is used instead.
        if (m_maxInFlight < 1 || m_maxInFlight > kMaxInFlightLimit) {
            refuseSetting(
                foxfetch, QStringLiteral("MaxInFlight"),
                ini.value(foxfetch, QStringLiteral("MaxInFlight")).value_or(QString()),
                QStringLiteral("requests open at once are 1 to %1").arg(kMaxInFlightLimit),
                QStringLiteral("the default of 4"));
            m_maxInFlight = 4;
        }
        m_connection = ini.readString(database, QStringLiteral("Connection"), QString());
        if (AppLog) {
            // Every password in the connection string is registered before DBInit can log
            // anything. DBInit's own failure text also goes through MaskSecrets.
            for (const QString& password : connectionPasswords(m_connection)) {
                AppLog->AddSecret(password);
            }
        }
        m_databasePath = ini.readString(database, QStringLiteral("DatabasePath"), QString());
        // "C:\data" becomes "C:\data\"; an empty path stays empty and is reported by the next
        // check.
        if (!m_databasePath.isEmpty() && !endsWithSeparator(m_databasePath)) {
            m_databasePath += separator();
        }

        m_dbFailureReason.clear();
        // Connection is checked first, so when both keys are missing the message names Connection.
        // The early return leaves m_initSucceeded false, so nothing is saved back.
        if (m_connection.isEmpty() || m_databasePath.isEmpty()) {
            m_dbFailureReason =
                QStringLiteral("the configuration file %1 has no %2 in section [Database]")
                    .arg(m_iniFile, m_connection.isEmpty() ? QStringLiteral("Connection")
                                                           : QStringLiteral("DatabasePath"));
            return 1;
        }
        // DBInit has already stored its own reason in m_dbFailureReason.
        if (!DBInit()) {
            return 1;
        }

        // The program's own list: read in full, since a cut list would lose characters when it
        // is saved back.
        QString updateChars =
            ini.readString(foxfetch, QStringLiteral("UpdateChars"), QString(), -1);
        // A blank value counts as empty. The provider's result is not checked again, so blank text
        // from it reaches parseUpdateChars as it stands.
        if (updateChars.trimmed().isEmpty()) {
            updateChars = m_defaultUpdateChars();
        }
        m_updateChars = parseUpdateChars(updateChars);

        logLine(cAppLog::InfoMsg, QStringLiteral("QueryPause: ") + QString::number(m_queryPause));
        // Set only on this path. It is what lets SaveSettings, and so the destructor, write the
        // file.
        m_initSucceeded = true;
        return 0;
    } catch (const RunTimeError& failure) {
        logLine(cAppLog::ApplicationError,
                cAppLog::FailureText(source, failure.number(), failure.source(),
                                     failure.description()));
    } catch (const std::exception& e) {
        logLine(cAppLog::ApplicationError,
                cAppLog::FailureText(source, 0, QStringLiteral("cApplication"),
                                     QString::fromLocal8Bit(e.what())));
    } catch (...) {
        logLine(cAppLog::ApplicationError,
                cAppLog::FailureText(source, 0, QStringLiteral("cApplication"),
                                     QStringLiteral("Unknown failure")));
    }
    return 255;
}

bool cApplication::DBInit() {
    const QString source = QStringLiteral("cApplication:DBInit->");
    if (AppLog) {
        AppLog->WriteTrace(source);
    }
    try {
        // An existing connection object is reused when DBInit is called again.
        if (!m_db) {
            m_db = std::make_unique<cDBConnection>();
        }
        const bool opened = m_db->Open(m_connection);
        // Errors win over the return value: if any are reported, the open counts as failed even
        // when Open returned true. Their texts, with whitespace simplified, are joined with "; "
        // and masked. Close and ClearErrors then leave the connection clean for the next attempt.
        if (!m_db->Errors().isEmpty()) {
            QStringList reasons;
            for (const DBError& error : m_db->Errors()) {
                logLine(
                    cAppLog::ApplicationError,
                    cAppLog::FailureText(source, error.Number, error.Source, error.Description));
                reasons << error.Source + QStringLiteral(": ") + error.Description.simplified();
            }
            m_dbFailureReason = MaskSecrets(reasons.join(QStringLiteral("; ")));
            m_db->Close();
            m_db->ClearErrors();
            return false;
        }
        // Open returned false without reporting errors, so only a generic reason is available.
        if (!opened) {
            m_dbFailureReason = QStringLiteral("The database could not be opened.");
            logLine(cAppLog::ApplicationError,
                    cAppLog::FailureText(source, 0, QStringLiteral("cDBConnection"),
                                         QStringLiteral("The database could not be opened.")));
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        m_dbFailureReason = QString::fromLocal8Bit(e.what());
        try {
            if (m_db && m_db->IsOpen()) {
                m_db->Close();
            }
        } catch (...) {
        }
        logLine(cAppLog::ApplicationError,
                cAppLog::FailureText(source, 0, QStringLiteral("cApplication"),
                                     QString::fromLocal8Bit(e.what())));
        return false;
    }
}

QString cApplication::DBFileName() const {
    // Without a connection object, a fixed default name is returned.
    if (!m_db) {
        return QStringLiteral("Ledgerfox.mdb");
    }
    const QString dataSource = m_db->DataSource();
    // The later of the two separator kinds wins: "C:\db\x.db" or "/data/x.db" gives "x.db". With
    // no separator, cut is -1 and the whole text is returned.
    const qsizetype cut = std::max(dataSource.lastIndexOf(u'\\'), dataSource.lastIndexOf(u'/'));
    return dataSource.mid(cut + 1);
}

bool cApplication::SaveSettings() {
    const QString source = QStringLiteral("cApplication:SaveSettings->");
    if (AppLog) {
        AppLog->WriteTrace(source);
    }
    // Refused before a successful Init, so default values never overwrite the file.
    if (!m_initSucceeded) {
        return false;
    }
    IniProfile ini(m_iniFile);
    const QString foxfetch = QStringLiteral("Foxfetch");
    // A refused pause is left alone in the file.
    if (!m_queryPauseRefused) {
        ini.writeString(foxfetch, QStringLiteral("QueryPause"), QString::number(m_queryPause));
    }
    for (int i = 0; i < static_cast<int>(m_updateFlag.size()); ++i) {
        ini.writeString(foxfetch, QStringLiteral("UpdateFlag%1").arg(i),
                        QString::number(m_updateFlag[i]));
    }
    QStringList entries;
    for (const UpdateChar& entry : std::as_const(m_updateChars)) {
        // Entries with flags 0 or less are dropped: {12,3},{15,0} is written as "12,3". An empty
        // result makes the next Init fall back to the provider's default.
        if (entry.flags > 0) {
            entries << QString::number(entry.id) + u',' + QString::number(entry.flags);
        }
    }
    ini.writeString(foxfetch, QStringLiteral("UpdateChars"), entries.join(u'|'));
    // The destructor ignores the false return; the failure shows only in the log.
    if (!ini.save()) {
        logLine(cAppLog::ApplicationError,
                cAppLog::FailureText(
                    source, 75, QStringLiteral("cApplication"),
                    QStringLiteral("The configuration file cannot be written: ") + m_iniFile));
        return false;
    }
    return true;
}

cApplication::Timeouts cApplication::ClientTimeouts(TimeoutGroup group) const {
    return m_timeouts[static_cast<std::size_t>(group)];
}

void cApplication::setQueryPause(int minutes) {
    m_queryPauseRefused = false;
    // Negated in 64 bits, because the magnitude of the lowest int, 2147483648, does not fit an
    // int. Example: -5 becomes 5, and 2 is raised to 3.
    const qint64 magnitude = minutes < 0 ? -qint64(minutes) : qint64(minutes);
    m_queryPause =
        static_cast<int>(std::clamp<qint64>(magnitude, 3, std::numeric_limits<int>::max()));
}

QString cApplication::ECBaseURL() const {
    // Read from the file on each call and never cached, so a change to the file shows on the next
    // call.
    return IniProfile(m_iniFile).readString(QStringLiteral("EVEApi"), QStringLiteral("ECBaseURL"),
                                            kECBaseURL);
}

QString cApplication::EMBaseURL() const {
    return IniProfile(m_iniFile).readString(QStringLiteral("EVEApi"), QStringLiteral("EMBaseURL"),
                                            kEMBaseURL);
}

QString cApplication::PriceSource() const {
    return IniProfile(m_iniFile).readString(QStringLiteral("EVEApi"), QStringLiteral("PriceSource"),
                                            QStringLiteral("EVECentral"));
}

QString cApplication::FuzzworkBaseURL() const {
    return IniProfile(m_iniFile).readString(QStringLiteral("EVEApi"),
                                            QStringLiteral("FuzzworkBaseURL"), kFuzzworkBaseURL);
}

int cApplication::UpdateFlag(int index) const {
    // An index outside 0 to 7 reads 0; setUpdateFlag ignores such an index.
    return index >= 0 && index < static_cast<int>(m_updateFlag.size()) ? m_updateFlag[index] : 0;
}

void cApplication::setUpdateFlag(int index, int value) {
    if (index >= 0 && index < static_cast<int>(m_updateFlag.size())) {
        m_updateFlag[index] = value;
    }
}

int cApplication::FindUpdateChar(int charId) const {
    // Returns the 0-based position of the first entry with that id, unlike cCmdLine's 1-based
    // positions.
    for (qsizetype i = 0; i < m_updateChars.size(); ++i) {
        if (m_updateChars.at(i).id == charId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int cApplication::GetUpdateChar(int position, int which) const {
    if (position < 0 || position >= m_updateChars.size()) {
        return 0;
    }
    const UpdateChar& entry = m_updateChars.at(position);
    // Any which other than 0 or 1 gives 0.
    return which == 0 ? entry.id : which == 1 ? entry.flags : 0;
}

void cApplication::SetUpdateCharFlags(int charId, int flags) {
    // Every entry with that id is changed. An unknown id changes nothing and adds no entry.
    for (UpdateChar& entry : m_updateChars) {
        if (entry.id == charId) {
            entry.flags = flags;
        }
    }
}

void cApplication::AddUpdateChar(int charId, int flags) {
    // Appends without checking for duplicates; FindUpdateChar then finds the first entry with the
    // id.
    m_updateChars.append({charId, flags});
}
