/*
 * Runs one download cycle from start to end. MainGetAPI resets the cycle's shared state, then
 * runCharacters walks each real character through its road: balances first, then each switched
 * kind for each wanted side. After that it runs the hourly block and clears the XML cache, and
 * endHandling applies the pending pause, exit or run request. Each per-kind side goes through
 * runSide, which takes a database lock, records a feed status row, and lets one member's
 * corporation wallet walk serve the rest of that corporation. The MainCharAPI methods download a
 * single kind for one character outside a cycle.
 */
#include "cycle/cDownloadCycle.h"

#include <exception>
#include <optional>
#include <stdexcept>

#include "accounts/cEVEChar.h"
#include "accounts/cEVEChars.h"
#include "api/HostGate.h"
#include "api/KeyFailures.h"
#include "api/RequestPrefetcher.h"
#include "api/cXMLCacheFile.h"
#include "app/StatusSink.h"
#include "app/UiPump.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/db/cDBAdvisoryLock.h"
#include "app/modApp.h"
#include "app/modGlobal.h"
#include "cycle/CharacterRoad.h"
#include "cycle/CycleLines.h"
#include "cycle/CyclePlan.h"
#include "cycle/FeedStep.h"
#include "feedstatus/FeedStatusRecorder.h"

using CycleLines::CharText;
using CycleLines::SideText;

// Updates the status sink first, then calls the host's callback when one is set, and pumps events
// so the controls redraw.
void cDownloadCycle::setRunControls(bool running) {
    StatusSink::current().SetRunControls(running);
    if (m_host.setRunControls) {
        m_host.setRunControls(running);
    }
    DoEvents();
}

cDownloadCycle::cDownloadCycle() = default;
cDownloadCycle::cDownloadCycle(Host host) : m_host(std::move(host)) {}
cDownloadCycle::~cDownloadCycle() = default;

void cDownloadCycle::MainGetAPI() {
    if (AppLog) {
        AppLog->WriteTrace(CycleLines::CycleSource());
    }
    // These resets must come before any character runs, because the outcome, the corporation
    // walks, the roads and the key-failure streaks all belong to one cycle.
    m_outcome = CycleOutcome{};
    m_corporationWalks.clear();
    m_roads.BeginCycle();
    KeyFailures::instance().BeginCycle();
    RunState.DatabaseStop = false;
    try {
        // False when the database ended the cycle's writing.
        bool writing = m_database.Ready();
        // When the database is not ready, no character, hourly block or cache clearing runs, and
        // the cycle goes straight to end handling.
        if (writing) {
            m_roads.FindEsiLogins();
            m_feedStatus = std::make_unique<FeedStatusRecorder>(CycleLines::Database());
        }
        writing = writing && runCharacters();
        DoEvents();
        if (CycleLines::UserStop()) {
            // A stop seen after the characters skips the hourly block, the purge and the end
            // handling and leaves the program paused.
            RunState.DatabaseStop = false;
            setRunControls(false);
            RunState.Activity = RunStateRecord::Idle;
            RunState.Request = RunStateRecord::Run;
            return;
        }
        if (writing) {
            // The pages of a region's market go out together once its first page is in.
            const RequestPrefetcher::InFlight inFlight(Application ? Application->MaxInFlight()
                                                                   : 1);
            writing = m_hourly.Run(m_outcome, m_database, m_roads.Esi());
        }
        if (writing) {
            modApp::StatusMsg(QStringLiteral("Clearing XML cache ..."));
            cXMLCacheFile cache;
            cache.ClearXMLCache(-1, 1);
            modApp::StatusMsg(QStringLiteral("XML cache cleared."));
        }
    } catch (const std::exception& failure) {
        // Any failure thrown out of the cycle is logged and counted as one failed step for all
        // characters, and end handling still runs after it.
        CycleLines::LogFailure(CycleLines::CycleSource(), failure);
        m_outcome.addFailedStep(QStringLiteral("All characters"), QStringLiteral("Download cycle"));
    } catch (...) {
        CycleLines::LogFailure(CycleLines::CycleSource(), std::runtime_error("unknown failure"));
        m_outcome.addFailedStep(QStringLiteral("All characters"), QStringLiteral("Download cycle"));
    }
    // The database stop is cleared again so that it does not carry into the next cycle.
    RunState.DatabaseStop = false;
    CycleLines::FlushLog();
    endHandling();
}

bool cDownloadCycle::runCharacters() {
    // The documents of the coming steps are fetched while the steps before them import; what is
    // still open when the characters are done (a stop, a step that failed early) is dropped.
    RequestPrefetcher& prefetcher = RequestPrefetcher::instance();
    // Outside the characters' steps nothing is planned: the prefetcher rests until the next cycle.
    const RequestPrefetcher::InFlight inFlight(Application ? Application->MaxInFlight() : 1);
    // The prefetcher is planned only when it is active, from the ESI characters and corporations
    // the roads found.
    if (prefetcher.Active()) {
        HostGate::instance().configureFromSettings();
        m_roads.PrepareEsiPlan();
        prefetcher.Plan(PlanCycleRequests(m_roads.EsiCharacters(), m_roads.Corporations(),
                                          m_roads.EsiPlanner()));
    }
    // One balance reader serves every character of the cycle.
    cEVEChars balances;
    const int count = EVEChars ? EVEChars->Count() : 0;
    for (int position = 1; position <= count; ++position) {
        cEVEChar* character = EVEChars->Item(position);
        // Empty slots and virtual characters get no road and no wallet row.
        if (!character || character->IsVirtualChar()) {
            continue;
        }
        const std::unique_ptr<CharacterRoad> road = m_roads.For(*character, balances, m_outcome);
        road->Prepare();
        // A false return stops the remaining characters, because the database could not go on.
        if (!runCharacter(position, *character, *road)) {
            return false;
        }
    }
    return true;
}

bool cDownloadCycle::runCharacter(int position, const cEVEChar& character, CharacterRoad& road) {
    const QString text = CharText(character);
    const int entry = Application->FindUpdateChar(character.ID());
    // A character missing from the update list only gets an empty corporation wallet row and
    // downloads nothing.
    if (entry < 0) {
        StatusSink::current().SetWalletRow(position, text, StatusSink::Corporation, std::nullopt);
        return true;
    }
    // A road that refuses to begin skips the character's balances and steps; the loop goes on to
    // the next character only if the database may go on.
    if (!road.Begin(text)) {
        return m_database.MayGoOn();
    }
    // Both balances run before any step, which XmlRoad relies on to settle its corporation skip.
    for (const std::int32_t side : {1, 2}) {
        runBalance(position, text, road, side);
        if (!m_database.MayGoOn()) {
            return false;
        }
    }
    const int flags = Application->GetUpdateChar(entry, 1);
    // The update flag selects the sides: 1 is personal, 2 is corporation and 3 is both; any other
    // value runs no step, though the kinds are still walked.
    const bool personalWanted = flags == 1 || flags == 3;
    const bool corporationWanted = flags == 2 || flags == 3;
    for (std::size_t k = 0; k < kKinds.size(); ++k) {
        if (Application->UpdateFlag(kKinds[k].updateFlag) != 0) {
            for (const std::int32_t side : {1, 2}) {
                // The database is checked between the two sides of a kind and again after each
                // kind.
                if (side == 2 && !m_database.MayGoOn()) {
                    return false;
                }
                if (side == 1 ? personalWanted : corporationWanted) {
                    runSide(static_cast<Kind>(k), character, side, text, road);
                }
            }
        }
        if (!m_database.MayGoOn()) {
            return false;
        }
    }
    return true;
}

void cDownloadCycle::runBalance(int position, const QString& text, CharacterRoad& road,
                                std::int32_t side) {
    // Every balance is shown as a step and judged, with the failed-request count taken just before
    // it.
    const QString step = QStringLiteral("Wallet balance - ") + SideText(side);
    CycleLines::ShowStep(step, text);
    const std::int64_t failedBefore = CycleLines::FailedRequests();
    bool succeeded = true;
    const std::optional<Money> balance = road.Balance(side, &succeeded);
    StatusSink::current().SetWalletRow(
        position, text, side == 1 ? StatusSink::Personal : StatusSink::Corporation, balance);
    m_outcome.Judge(text, step, succeeded, failedBefore);
}

void cDownloadCycle::runSide(Kind kind, const cEVEChar& character, std::int32_t side,
                             const QString& text, CharacterRoad& road) {
    const KindTexts& texts = TextsOf(kind);
    const QString step = QString::fromLatin1(texts.step) + QStringLiteral(" - ") + SideText(side);
    CycleLines::ShowStep(step, text);
    // Another program on the same database may run the step of the same owner: the step waits
    // for none, the program that holds it stores its rows and its feed status.
    const auto [owner, task] = StepLock(kind, character, side);
    // The lock is held for the rest of the method, so it covers the download and the feed status
    // row.
    const cDBAdvisoryLock lock(CycleLines::Database(), owner, task);
    // A step held elsewhere is not judged, recorded or counted; it only says why on the status
    // line and in the log.
    if (lock.HeldElsewhere()) {
        const QString line = QString::fromLatin1(texts.step) + QStringLiteral(" - ") +
                             SideText(side) + QStringLiteral(" of ") + character.EVECharName() +
                             QStringLiteral(" is being downloaded by another instance; skipped.");
        modApp::StatusMsg(line);
        CycleLines::LogInfo(text + QStringLiteral(" - ") + line);
        CycleLines::FlushLog();
        return;
    }
    const FeedStep feedStep(m_feedStatus.get(),
                            {QString::fromLatin1(texts.table),
                             road.Esi() ? QString::fromLatin1(side == 1 ? texts.personalRoutes
                                                                        : texts.corporationRoutes)
                                        : QString()},
                            character.EVEcharID(), step);
    QString error;
    QString reason;
    QString warning;
    bool done = true;
    const char* const wallets = texts.corporationWallets;
    // Only the corporation side of a kind with corporation wallets, for a character with a
    // corporation, can share a walk; walks are keyed by corporation and kind, so members of
    // corporation 500 share one walk per kind.
    const bool shared = side == 2 && wallets != nullptr && character.EVECorpID() > 0;
    const auto walk = std::make_pair(character.EVECorpID(), kind);
    const auto walked = shared ? m_corporationWalks.find(walk) : m_corporationWalks.end();
    if (walked != m_corporationWalks.end()) {
        // Served by the earlier walk: no request, no failure; counted and listed as any step.
        modApp::StatusMsg(QString::fromLatin1(wallets) + QStringLiteral(" of ") +
                          character.EVECorpName() +
                          QStringLiteral(" already downloaded this cycle (through ") +
                          walked->second + QStringLiteral(")."));
    } else if (const CharacterRoad::SideSkip skipped = road.Skip(kind, side);
               !skipped.line.isEmpty()) {
        // No request for the documents of a key that fails or serves another corporation, nor
        // for a corporation side whose roles forbid it; the row says why.
        error = skipped.line;
        // The count is read at this moment, so no request is counted against the skip, and its
        // verdict comes from the skip's fails flag.
        done = m_outcome.Judge(text, step, !skipped.fails, CycleLines::FailedRequests());
    } else {
        const std::int64_t failedBefore = CycleLines::FailedRequests();
        const CharacterRoad::Download result = download(kind, character, side, road);
        error = result.error;
        reason = result.reason;
        warning = result.warning;
        // An account without the key pair of a side skips its documents; that is no failure,
        // but no walk either: the next member whose key has the pair walks the wallets.
        done = m_outcome.Judge(text, step, result.succeeded || result.nothingAsked, failedBefore);
        // Only a step that truly downloaded and was judged done records the walk, under the
        // character's name that later members are shown.
        if (shared && result.succeeded && done) {
            m_corporationWalks.emplace(walk, character.EVECharName());
        }
    }
    // The row is recorded for walked and skipped steps too, and each of those steps is counted and
    // listed in the history.
    feedStep.Record(done, error, reason, warning);
    ++m_downloadCount;
    CycleLines::AddHistory(text + QStringLiteral(" - ") + step);
    CycleLines::FlushLog();
}

CharacterRoad::Download cDownloadCycle::download(Kind kind, const cEVEChar& character,
                                                 std::int32_t side, CharacterRoad& road) {
    if (AppLog) {
        AppLog->WriteTrace(QString::fromLatin1(TextsOf(kind).source), character, side);
    }
    // A side other than 1 or 2 returns a default Download without asking the road, though the
    // trace is still written.
    if (side != 1 && side != 2) {
        return {};
    }
    return road.Run(kind, side);
}

bool cDownloadCycle::downloadAlone(Kind kind, const cEVEChar& character, std::int32_t CharOrCorp) {
    // A single download builds its own balance reader and road and calls Run directly, without
    // Prepare or Begin.
    cEVEChars balances;
    const std::unique_ptr<CharacterRoad> road = m_roads.For(character, balances, m_outcome);
    return download(kind, character, CharOrCorp, *road).succeeded;
}

bool cDownloadCycle::MainCharAPIWalletTransaction(const cEVEChar& character,
                                                  std::int32_t CharOrCorp) {
    return downloadAlone(Kind::WalletTransaction, character, CharOrCorp);
}

bool cDownloadCycle::MainCharAPIWalletJournal(const cEVEChar& character, std::int32_t CharOrCorp) {
    return downloadAlone(Kind::WalletJournal, character, CharOrCorp);
}

bool cDownloadCycle::MainCharAPIMarketOrder(const cEVEChar& character, std::int32_t CharOrCorp) {
    return downloadAlone(Kind::MarketOrder, character, CharOrCorp);
}

bool cDownloadCycle::MainCharAPIAsset(const cEVEChar& character, std::int32_t CharOrCorp) {
    return downloadAlone(Kind::Asset, character, CharOrCorp);
}

void cDownloadCycle::endHandling() {
    // A pause request leaves the controls paused, an exit request calls the host's exit command
    // when one is set, and any other request is reset to Run for the next cycle.
    if (RunState.Request == RunStateRecord::Pause) {
        setRunControls(false);
        RunState.Activity = RunStateRecord::Idle;
        DoEvents();
    } else if (RunState.Request == RunStateRecord::Exit) {
        RunState.Activity = RunStateRecord::Idle;
        if (m_host.exitCommand) {
            m_host.exitCommand();
        }
    } else {
        RunState.Activity = RunStateRecord::Idle;
        RunState.Request = RunStateRecord::Run;
    }
    DoEvents();
}
