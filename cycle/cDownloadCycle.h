#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "cycle/CycleDatabase.h"
#include "cycle/CycleKinds.h"
#include "cycle/CycleOutcome.h"
#include "cycle/CycleRoads.h"
#include "cycle/HourlyBlock.h"
#include "cycle/StepLocks.h"

class CharacterRoad;
class FeedStatusRecorder;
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

    QDateTime LastHourlyRun() const { return m_hourly.LastRun(); }
    void setLastHourlyRun(const QDateTime& when) { m_hourly.setLastRun(when); }
    std::int32_t DownloadCount() const { return m_downloadCount; }
    // What the last cycle left undone (empty while the first one runs).
    const CycleOutcome& Outcome() const { return m_outcome; }

    static constexpr int kReopenTries = CycleDatabase::kReopenTries;
    static constexpr int kReopenWaitMs = CycleDatabase::kReopenWaitMs;

    // The number of clock-hour boundaries passed from `from` to `to`.
    static std::int64_t HourBoundaries(const QDateTime& from, const QDateTime& to) {
        return HourlyBlock::HourBoundaries(from, to);
    }

    using Kind = StepKind;
    // The keys of the database locks of a per-kind step and of the hourly block (StepLocks).
    static std::pair<std::int32_t, std::int32_t> StepLock(Kind kind, const cEVEChar& character,
                                                          std::int32_t side) {
        return StepLocks::Step(kind, character, side);
    }
    static std::pair<std::int32_t, std::int32_t> HourlyLock() { return StepLocks::Hourly(); }

private:
    // False when a stop request ended the character loop.
    bool runCharacters();
    // False when a stop request holds after the character.
    bool runCharacter(int position, const cEVEChar& character, CharacterRoad& road);
    // One balance step of a side.
    void runBalance(int position, const QString& text, CharacterRoad& road, std::int32_t side);
    void runSide(Kind kind, const cEVEChar& character, std::int32_t side, const QString& text,
                 CharacterRoad& road);
    // One download of one kind for one side, on the road the character takes.
    CharacterRoad::Download download(Kind kind, const cEVEChar& character, std::int32_t side,
                                     CharacterRoad& road);
    bool downloadAlone(Kind kind, const cEVEChar& character, std::int32_t CharOrCorp);
    void endHandling();
    void setRunControls(bool running);

    Host m_host;
    CycleOutcome m_outcome;
    CycleDatabase m_database{m_outcome};
    HourlyBlock m_hourly;
    CycleRoads m_roads;
    std::int32_t m_downloadCount = 0;
    // The corporation wallets walked in the running cycle, by corporation id and kind, with the
    // member they were walked through. Every member reaches the same wallets, so once a walk
    // is done the other members' walks could only find its rows stored.
    std::map<std::pair<std::int32_t, Kind>, QString> m_corporationWalks;
    // The feed status table's recorder, made at the start of each cycle.
    std::unique_ptr<FeedStatusRecorder> m_feedStatus;
};
