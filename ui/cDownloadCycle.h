#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "accounts/CorporationKeys.h"
#include "app/Money.h"
#include "app/db/modSQL.h"
#include "feedstatus/FeedStatusRecorder.h"
#include "ui/CycleOutcome.h"

class EsiClient;
class EsiRoles;
class EsiTokens;
struct EsiFeedShared;
class cEVEAPIKey;
class cEVEChar;
class cEVEChars;

// One download cycle over every character (MainGetAPI) and the four per-kind downloads it runs
// for each side of a character. Keeps when the hourly block last ran, how many downloads were
// started and, for the running cycle, which corporation wallets were already walked. Everything
// it shows goes through the installed StatusSink.
class cDownloadCycle {
public:
    // What the cycle asks of its host: switch between running and paused controls, and run the
    // exit command once the cycle ended on an exit request.
    struct Host {
        std::function<void(bool running)> setRunControls;
        std::function<void()> exitCommand;
    };

    cDownloadCycle();
    explicit cDownloadCycle(Host host);
    ~cDownloadCycle();
    cDownloadCycle(const cDownloadCycle&) = delete;
    cDownloadCycle& operator=(const cDownloadCycle&) = delete;

    static QString TypeName() { return QStringLiteral("frmMainHelper"); }

    // One cycle: balances and the enabled kinds for every character, the hourly block, the
    // cache purge and the end handling. Failures are logged, never raised.
    void MainGetAPI();

    // One download of one kind for one side (1 personal, 2 corporation) of a character.
    bool MainCharAPIWalletTransaction(const cEVEChar& character, std::int32_t CharOrCorp);
    bool MainCharAPIWalletJournal(const cEVEChar& character, std::int32_t CharOrCorp);
    bool MainCharAPIMarketOrder(const cEVEChar& character, std::int32_t CharOrCorp);
    bool MainCharAPIAsset(const cEVEChar& character, std::int32_t CharOrCorp);

    QDateTime LastHourlyRun() const { return m_lastHourlyRun; }
    void setLastHourlyRun(const QDateTime& when) { m_lastHourlyRun = when; }
    std::int32_t DownloadCount() const { return m_downloadCount; }
    // What the last cycle left undone (empty while the first one runs).
    const CycleOutcome& Outcome() const { return m_outcome; }

    // How often a lost database connection is opened again before the cycle gives up, and the
    // wait before each further try (events are processed meanwhile).
    static constexpr int kReopenTries = 3;
    static constexpr int kReopenWaitMs = 1000;

    // The number of clock-hour boundaries passed from `from` to `to`.
    static std::int64_t HourBoundaries(const QDateTime& from, const QDateTime& to);

    enum class Kind { WalletTransaction, WalletJournal, MarketOrder, Asset };
    // The keys (owner, task) of the database locks (cDBAdvisoryLock) that keep several programs
    // on one database apart: a per-kind step's, owned by the character, or by its corporation
    // for the corporation side; and the hourly block's.
    static std::pair<std::int32_t, std::int32_t> StepLock(Kind kind, const cEVEChar& character,
                                                          std::int32_t side);
    static std::pair<std::int32_t, std::int32_t> HourlyLock();

private:
    // False when a stop request ended the character loop.
    bool runCharacters();
    // False when a stop request holds after the character.
    bool runCharacter(int position, const cEVEChar& character, cEVEChars& balances);
    // At the start of a cycle: the characters logged in through EVE SSO, when the database
    // holds the tables of ESI.
    void findEsiLogins();
    // Whether a character logged in through EVE SSO has a valid access token; when not, the
    // step fails with one line and the character is skipped.
    bool esiLoginReady(const cEVEChar& character, const QString& text);
    // Whether ESI is the character's source this cycle (it is logged in through EVE SSO).
    bool fromEsi(const cEVEChar& character) const;
    // A balance of a character downloaded from ESI: the personal wallet, or the sum of the
    // corporation's seven divisions; nothing when it could not be read or the roles forbid it.
    std::optional<Money> esiBalance(const cEVEChar& character, std::int32_t side,
                                    const QString& text, bool* succeeded);
    // Whether the corporation roles of a character downloaded from ESI allow a corporation step
    // (`what` names it in the line that says it is skipped). Nothing when they could not be
    // asked, which fails the step.
    std::optional<bool> esiCorporationAllowed(const cEVEChar& character, int feed,
                                              const QString& what);
    bool downloadEsi(Kind kind, const cEVEChar& character, std::int32_t CharOrCorp);
    // Why the documents of a side are not asked this cycle, said once: `line` is empty when they
    // are asked. A skip that `fails` fails the side's steps (a key that fails, a corporation key
    // whose corporation cannot be read); else they are done without a request.
    struct SideSkip {
        QString line;
        bool fails = true;
    };
    void runSide(Kind kind, const cEVEChar& character, std::int32_t side, const QString& text,
                 const SideSkip& skipped);
    // The line of a side's key that failed to authenticate in KeyFailures::kCyclesToSkip cycles
    // running, said on the status line and in the log once a cycle; empty when the key may be
    // asked (no key, no pair for the side, or a key that answers).
    QString keySkipped(const cEVEAPIKey* key, std::int32_t side);
    // The corporation side of a character asked through its account's corporation key: that key
    // serves only its own corporation, so a member of another one skips the side, and a key
    // whose corporation cannot be read fails it. Nothing for an account without the pair.
    SideSkip corporationKeySkip(const cEVEAPIKey* key, const cEVEChar& character);
    // False when the database stopped the block and could not be used again.
    bool runHourlyBlock();
    // The stop test between two steps: false when a stop is asked for, or when the database
    // stopped the last step and cannot be used again (it refuses writes, or a lost connection
    // did not open again).
    bool mayGoOn();
    // At the start of a cycle: a connection lost while idle is opened again.
    bool databaseReady();
    // After the database stopped a step: one line saying why, and a reconnect when the
    // connection was lost. True when the cycle may go on.
    bool recoverDatabase();
    bool reopenDatabase();
    // Records a failed step when it did not succeed, a document it asked for did not arrive
    // (`failedBefore`: the process's failed requests before it) or the database stopped it; a
    // step cut short by a pause or exit counts as neither. True when the step was done.
    bool judge(const QString& character, const QString& step, bool succeeded,
               std::int64_t failedBefore);
    void endHandling();
    // After a per-kind step: its row of the feed status table, when the database holds it. The
    // failure text is the step's own (an ESI feed's error, a failure line of the log), else
    // the first error its status lines showed.
    void recordFeed(const FeedStatusRecorder::Feed& feed, const FeedStatusRecorder::Step& begun,
                    std::optional<qint64> rowsBefore, bool done, std::int64_t failedBefore,
                    const QString& statusError);
    bool download(Kind kind, const cEVEChar& character, std::int32_t CharOrCorp);
    void setRunControls(bool running);

    Host m_host;
    CycleOutcome m_outcome;
    QDateTime m_lastHourlyRun = ZeroDateTime();
    std::int32_t m_downloadCount = 0;
    // The corporation wallets walked in the running cycle, by corporation id and kind, with the
    // member they were walked through. Every member reaches the same wallets, so once a walk
    // is done the other members' walks could only find its rows stored.
    std::map<std::pair<std::int32_t, Kind>, QString> m_corporationWalks;
    // The skipped keys the running cycle named already.
    QSet<std::int32_t> m_keysSaid;
    // The corporation of each account's corporation key, read once a cycle.
    CorporationKeys m_corporationKeys;
    // EVE SSO: the access tokens, held from cycle to cycle, and who is logged in.
    std::unique_ptr<EsiTokens> m_esiTokens;
    std::unique_ptr<EsiClient> m_esiClient;
    const void* m_esiDatabase = nullptr;  // the connection the tokens were made for
    QSet<qint64> m_esiLogins;
    // One cycle's names and structures, and the roles it read.
    std::unique_ptr<EsiFeedShared> m_esiShared;
    std::unique_ptr<EsiRoles> m_esiRoles;
    // The feed status table's recorder, made at the start of each cycle, and the running step's
    // failure text (empty while it has none).
    std::unique_ptr<FeedStatusRecorder> m_feedStatus;
    QString m_stepError;
    // What a successful step stored otherwise than sent, for its feed status row.
    QString m_stepWarning;
};
