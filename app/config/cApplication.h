#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <memory>

class cDBConnection;

// The application object: where the program's files are, every setting of the configuration
// file (shared with the desktop product), the per-kind and per-character download switches and
// the one database connection.
class cApplication {
public:
    // The three web clients read the same four time-out keys with their own defaults.
    enum class TimeoutGroup { EveApi, EveCentral, EveMarketdata };
    struct Timeouts {  // milliseconds
        int resolve = 0;
        int connect = 0;
        int send = 0;
        int receive = 0;
    };
    struct UpdateChar {
        int id = 0;     // the character's row id
        int flags = 0;  // 0 nothing, 1 personal, 2 corporation, 3 both
    };

    // Sets the machine-wide storage locations and creates their folders, points the log there
    // and records the start time.
    cApplication();
    // Closes the database and, after a successful Init, writes the download switches back.
    ~cApplication();
    cApplication(const cApplication&) = delete;
    cApplication& operator=(const cApplication&) = delete;

    static QString TypeName() { return QStringLiteral("cApplication"); }

    // Reads the configuration and opens the database: 0 success, 1 database not configured or
    // not opened, 255 any other failure.
    int Init();
    bool DBInit();
    cDBConnection* DBCon() const { return m_db.get(); }
    QString DBFileName() const;
    // Why the last Init returned 1: the missing key, or the database's own text (wrong
    // password, connection refused, no such database, missing file). Empty otherwise.
    QString DBFailureReason() const { return m_dbFailureReason; }
    bool SaveSettings();

    // Storage locations.
    QString AppDataPath() const { return m_appDataPath; }
    QString INIFile() const { return m_iniFile; }
    QString LogPath() const { return m_logPath; }
    QString DatabasePath() const { return m_databasePath; }
    void setINIFile(const QString& path) { m_iniFile = path; }
    // The per-user locations of the "CurrentUser" switch (folders not created).
    void UseCurrentUserLocations();

    QDateTime StartupDateTime() const { return m_startupDateTime; }
    void setStartupDateTime(const QDateTime& when) { m_startupDateTime = when; }
    QString AppVersion() const;
    QString AppUserAgent() const { return QStringLiteral("Foxfetch ") + AppVersion(); }
    bool UseAltMD5() const { return m_useAltMD5; }
    void setUseAltMD5(bool on) { m_useAltMD5 = on; }
    bool Debug() const { return m_debug; }
    void setDebug(bool on) { m_debug = on; }

    // Settings read by Init.
    int TraceLevel() const { return m_traceLevel; }
    int LogType() const { return m_logTypeSetting; }
    QString EVEApiBaseURL() const { return m_eveApiBaseURL; }
    Timeouts ClientTimeouts(TimeoutGroup group) const;
    bool MOImportActiveOnly() const { return m_moImportActiveOnly; }
    int WTImportFilter() const { return m_wtImportFilter; }
    int MinimizeToSystemTray() const { return m_minimizeToSystemTray; }
    bool ProxyUse() const { return m_proxyUse != 0; }
    QString ProxyServer() const { return m_proxyServer; }
    bool ProxyAuthUse() const { return m_proxyAuthUse != 0; }
    QString ProxyUser() const { return m_proxyUser; }
    QString ProxyPW() const { return m_proxyPW; }
    int ItemValueType() const { return m_itemValueType; }
    int ItemValueSource() const { return m_itemValueSource; }
    bool ItemValueDoLimitRegion() const { return m_itemValueDoLimitRegion != 0; }
    int ItemValueLimitRegion() const { return m_itemValueLimitRegion; }
    int DatabaseVersion() const { return m_databaseVersion; }
    int WTSubstractBrokerFees() const { return m_wtSubstractBrokerFees; }
    int WTSubstractSalesTax() const { return m_wtSubstractSalesTax; }
    QString VersionBaseURL() const { return m_versionBaseURL; }
    QString VersionFile() const { return m_versionFile; }
    int QueryPause() const { return m_queryPause; }  // minutes, at least 3
    // Requests a second to one host (0: no cap) and errors of one host within three minutes
    // after which it is asked no more until they leave the window (0: no budget).
    int RequestsPerSecond() const { return m_requestsPerSecond; }
    int ErrorBudget() const { return m_errorBudget; }
    // EVE API requests a cycle keeps open at once (1: one at a time, each asked when its step
    // needs it).
    int MaxInFlight() const { return m_maxInFlight; }
    static constexpr int kMaxInFlightLimit = 64;
    // The longest pause: its milliseconds must fit the 32-bit timer interval.
    static constexpr int kMaxQueryPause = 35791;
    void setQueryPause(int minutes);
    QString Connection() const { return m_connection; }
    // The contact address sent with every EVE API request ("X-Developer-Contact").
    QString DeveloperContact() const { return m_developerContact; }

    // Read from the file at the moment of use by the price clients.
    QString ECBaseURL() const;
    QString EMBaseURL() const;
    // Where the hourly item values come from: "EVECentral" (the default), "ESI" or "Fuzzwork".
    QString PriceSource() const;
    // The Fuzzwork market aggregates service.
    QString FuzzworkBaseURL() const;

    // Download switches.
    int UpdateFlag(int index) const;
    void setUpdateFlag(int index, int value);
    int FindUpdateChar(int charId) const;              // position, or -1
    int GetUpdateChar(int position, int which) const;  // which 0: id, 1: flags; else 0
    void SetUpdateCharFlags(int charId, int flags);
    void AddUpdateChar(int charId, int flags);
    const QList<UpdateChar>& UpdateChars() const { return m_updateChars; }
    // The default of "UpdateChars" when the key is empty or blank: every real character with an
    // API key, flags 3, in the text form "12,3|15,3". Until a provider is set it is empty.
    void setDefaultUpdateCharsProvider(std::function<QString()> provider);

private:
    QString m_appDataPath;
    QString m_iniFile;
    QString m_logPath;
    QString m_databasePath;
    QDateTime m_startupDateTime;
    bool m_useAltMD5 = false;
    bool m_debug = false;
    bool m_initSucceeded = false;
    QString m_uncreatedFolder;  // the machine-wide folder that could not be created, and why
    QString m_uncreatedReason;

    int m_traceLevel = 0;
    int m_logTypeSetting = 0;
    QString m_eveApiBaseURL;
    std::array<Timeouts, 3> m_timeouts{};
    bool m_moImportActiveOnly = false;
    int m_wtImportFilter = 1;
    int m_minimizeToSystemTray = 0;
    int m_proxyUse = 0;
    QString m_proxyServer;
    int m_proxyAuthUse = 0;
    QString m_proxyUser;
    QString m_proxyPW;
    int m_itemValueType = 3;
    int m_itemValueSource = 0;
    int m_itemValueDoLimitRegion = 0;
    int m_itemValueLimitRegion = -1;
    int m_databaseVersion = 0;
    int m_wtSubstractBrokerFees = 1;
    int m_wtSubstractSalesTax = 1;
    QString m_versionBaseURL;
    QString m_versionFile;
    int m_queryPause = 3;
    int m_requestsPerSecond = 30;
    int m_errorBudget = 150;
    int m_maxInFlight = 4;
    // The file's value was refused: it is kept in the file until the pause is set anew.
    bool m_queryPauseRefused = false;
    QString m_dbFailureReason;
    std::array<int, 8> m_updateFlag{1, 1, 1, 1, 1, 1, 1, 1};
    QString m_connection;
    QString m_developerContact;
    QList<UpdateChar> m_updateChars;
    std::function<QString()> m_defaultUpdateChars;

    std::unique_ptr<cDBConnection> m_db;
};
