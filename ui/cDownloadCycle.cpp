/*
 * Runs one download cycle over the program's characters. MainGetAPI checks the database, collects
 * the EVE SSO logins, reads each character's wallet balances, runs every enabled document kind for
 * each wanted side, runs the hourly block of item values and reference data, clears the XML cache,
 * and finally applies any pause or exit request. Each step is scored by judge, which records a
 * failed step in m_outcome when the step reports failure, when the process-wide failed-request
 * count rose during it, or when the database stopped it. The connection's condition handler sets
 * RunState.DatabaseStop, and mayGoOn and recoverDatabase then either reconnect or end the cycle. A
 * character with an SSO login is read through the ESI feeds; any other character is read through
 * the XML API with its account's key. When the feed status recorder is active, each step's result
 * goes to it.
 */
#include "ui/cDownloadCycle.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <array>
#include <exception>
#include <memory>

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "accounts/cEVEChars.h"
#include "accounts/modDBLog.h"
#include "api/HostGate.h"
#include "api/KeyFailures.h"
#include "api/RequestPrefetcher.h"
#include "api/cXMLCacheFile.h"
#include "app/Clock.h"
#include "app/RunTimeError.h"
#include "app/StatusSink.h"
#include "app/UiPump.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/db/cDBAdvisoryLock.h"
#include "app/db/cDBConnection.h"
#include "app/modGlobal.h"
#include "app/start/modAppStart.h"
#include "esi/EsiClient.h"
#include "esi/EsiSettings.h"
#include "esi/EsiTables.h"
#include "esi/EsiTokens.h"
#include "esifeed/EsiAssetFeed.h"
#include "esifeed/EsiBalances.h"
#include "esifeed/EsiCorporationNames.h"
#include "esifeed/EsiFeedContext.h"
#include "esifeed/EsiJournalFeed.h"
#include "esifeed/EsiOrderFeed.h"
#include "esifeed/EsiRoles.h"
#include "esifeed/EsiTransactionFeed.h"
#include "feedstatus/FeedStatusRecorder.h"
#include "feedstatus/StepErrorCapture.h"
#include "market/cEVEAssets.h"
#include "market/cEVEMarketOrders.h"
#include "market/cEventHandler.h"
#include "prices/cEVEItemValues.h"
#include "refdata/cEVEOutposts.h"
#include "refdata/cEVERefTypes.h"
#include "ui/CycleKinds.h"
#include "ui/CyclePlan.h"
#include "wallet/cEVEWalletJournals.h"
#include "wallet/cEVEWalletTransactions.h"

namespace {

// Starts every log line the cycle writes itself and is the source of its trace entry.
const QString kCycleSource = QStringLiteral("frmMainHelper:MainGetAPI->");

// The tasks of the locks that keep two programs on one database from running the same work at
// once: each per-kind step's after this base, and the hourly block's.
constexpr std::int32_t kStepLockTasks = 0x46580000;  // "FX"
constexpr std::int32_t kHourlyLockOwner = 0;
// A step task is the base plus 2 * kind + side, and side is 1 or 2, so the largest offset is 2 *
// kind + 2. The hourly task, 0x100 above the base, stays clear of the step tasks while the kinds
// number at most 127.
constexpr std::int32_t kHourlyLockTask = kStepLockTasks + 0x100;

// Only 1 reads as Personal; every other value, 2 included, reads as Corporation.
QString sideText(std::int32_t CharOrCorp) {
    return CharOrCorp == 1 ? QStringLiteral("Personal") : QStringLiteral("Corporation");
}

// Gives "character name, corporation name", which identifies the character in step boxes, wallet
// rows, history and log lines.
QString charText(const cEVEChar& character) {
    return character.EVECharName() + QStringLiteral(", ") + character.EVECorpName();
}

// A pause or an exit asked for by the user (not a stop of the database).
bool userStop() {
    return RunState.Request > 2;
}

// Counts failed XML requests for the whole process. Steps compare the count before and after to
// tell whether any request of theirs failed.
std::int64_t failedRequests() {
    return cXMLCacheFile::ProcessTotals().failed;
}

// Is null when no Application exists, so every caller must accept a null connection.
cDBConnection* database() {
    return Application ? Application->DBCon() : nullptr;
}

// A line about the database that the user must see: the log and the status line.
void sayDatabase(const QString& line, cAppLog::EventId event) {
    if (AppLog) {
        AppLog->WriteLog(event, kCycleSource + line);
    }
    // The status line gets the text even when there is no log.
    modApp::StatusMsg(line);
}

// Waits with the event loop running, in short slices with a turn of the user interface
// between them; a pause or exit ends the wait.
void waitWithEvents(int ms) {
    // Each slice is at most 100 ms, so a pause or exit is seen within that time. For example, a
    // 250 ms wait runs slices of 100, 100 and 50 ms, with a turn of the user interface after each.
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && !userStop()) {
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, 100)),
                           &loop, &QEventLoop::quit);
        // User input is held back inside the slice; the DoEvents that follows gives the interface
        // its turn.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        DoEvents();
    }
}

// Whether the character's account has no key pair for the side (1 personal, 2 corporation).
bool pairMissing(const cEVEChar& character, std::int32_t side) {
    // An account key that cannot be loaded gives false. That case counts as a failure, not as a
    // missing pair. A key ID below zero for the side means the pair is absent.
    const std::unique_ptr<cEVEAPIKey> key = modApp::GetCharAPIKey(character);
    return key && (side == 1 ? key->KeyIDChar() : key->KeyIDCorp()) < 0;
}

void logInfo(const QString& text) {
    if (AppLog) {
        AppLog->WriteLog(cAppLog::InfoMsg, text);
    }
}

// Writes the failure line and hands it back.
QString logFailure(const QString& source, const std::exception& failure) {
    // A RunTimeError supplies its own number, source and description. Any other exception is
    // written with number 0, source "Foxfetch" and its what() text. The line is returned so the
    // download methods can keep it as the step's error.
    const auto* runTime = dynamic_cast<const RunTimeError*>(&failure);
    const QString line = runTime ? cAppLog::FailureText(source, runTime->number(),
                                                        runTime->source(), runTime->description())
                                 : cAppLog::FailureText(source, 0, QStringLiteral("Foxfetch"),
                                                        QString::fromLocal8Bit(failure.what()));
    if (AppLog) {
        AppLog->WriteLog(cAppLog::ApplicationError, line);
    }
    return line;
}

// Puts the step into the two step boxes and writes it to the log.
void showStep(const QString& step, const QString& character) {
    StatusSink::current().ShowStep(step, character);
    logInfo(character + QStringLiteral(" - ") + step);
}

void addHistory(const QString& text) {
    StatusSink::current().AddHistory(text);
    // Gives the interface a turn so the history list shows the new entry at once.
    DoEvents();
}

// A finished step's records go to the file, so the log shows how far the cycle came.
void flushLog() {
    if (AppLog) {
        AppLog->Flush();
    }
}

}  // namespace

// Cuts both times back to the start of their hour and counts the whole hours between those starts.
// For example, 10:59 to 11:01 gives 1, 10:00 to 11:59 gives 1, and 10:30 to 12:00 gives 2. A "to"
// earlier than "from" gives a negative count.
std::int64_t cDownloadCycle::HourBoundaries(const QDateTime& from, const QDateTime& to) {
    const auto hourStart = [](const QDateTime& when) {
        return QDateTime(when.date(), QTime(when.time().hour(), 0));
    };
    return hourStart(from).secsTo(hourStart(to)) / 3600;
}

// The corporation side locks on the corporation ID, so two members of one corporation cannot walk
// its documents at once. The personal side, and a character without a corporation, lock on the
// character ID. The task depends on kind and side: kind 0 gives offsets 1 and 2, kind 1 gives 3
// and 4, so no two kind-and-side pairs share a task.
std::pair<std::int32_t, std::int32_t> cDownloadCycle::StepLock(Kind kind, const cEVEChar& character,
                                                               std::int32_t side) {
    const std::int32_t owner =
        side == 1 || character.EVECorpID() <= 0 ? character.EVEcharID() : character.EVECorpID();
    return {owner, kStepLockTasks + static_cast<std::int32_t>(kind) * 2 + side};
}

std::pair<std::int32_t, std::int32_t> cDownloadCycle::HourlyLock() {
    return {kHourlyLockOwner, kHourlyLockTask};
}

// The status sink always gets the change; the host callback is called only when one is set.
void cDownloadCycle::setRunControls(bool running) {
    StatusSink::current().SetRunControls(running);
    if (m_host.setRunControls) {
        m_host.setRunControls(running);
    }
    DoEvents();
}

cDownloadCycle::cDownloadCycle() = default;
// The host supplies the optional run-controls and exit callbacks that setRunControls and
// endHandling call.
cDownloadCycle::cDownloadCycle(Host host) : m_host(std::move(host)) {}
cDownloadCycle::~cDownloadCycle() = default;

void cDownloadCycle::MainGetAPI() {
    if (AppLog) {
        AppLog->WriteTrace(kCycleSource);
    }
    // These are per-cycle state: the outcome, the corporation walks already made, the keys whose
    // skip line was already said, and the cache of corporation key owners.
    m_outcome = CycleOutcome{};
    m_corporationWalks.clear();
    m_keysSaid.clear();
    m_corporationKeys.Clear();
    KeyFailures::instance().BeginCycle();
    // A stop left over from the previous cycle must not end this one at its first test.
    RunState.DatabaseStop = false;
    try {
        // False when the database ended the cycle's writing.
        bool writing = databaseReady();
        if (writing) {
            findEsiLogins();
            // The recorder is built only when the database accepts writes, since it stores rows
            // there.
            m_feedStatus = std::make_unique<FeedStatusRecorder>(database());
        }
        // The && skips the characters entirely once the database has ended writing.
        writing = writing && runCharacters();
        DoEvents();
        if (userStop()) {
            // A stop seen after the characters skips the hourly block, the purge and the end
            // handling and leaves the program paused.
            RunState.DatabaseStop = false;
            setRunControls(false);
            RunState.Activity = RunStateRecord::Idle;
            RunState.Request = RunStateRecord::Run;
            return;
        }
        // The hourly block runs only if the characters finished without the database ending the
        // cycle.
        writing = writing && runHourlyBlock();
        // The cache is cleared only when every part of the cycle kept writing.
        if (writing) {
            modApp::StatusMsg(QStringLiteral("Clearing XML cache ..."));
            cXMLCacheFile cache;
            cache.ClearXMLCache(-1, 1);
            modApp::StatusMsg(QStringLiteral("XML cache cleared."));
        }
    } catch (const std::exception& failure) {
        // Any exception that escapes a step ends the rest of the cycle. It is recorded as one
        // failed step for all characters, and the end handling below still runs.
        logFailure(kCycleSource, failure);
        m_outcome.addFailedStep(QStringLiteral("All characters"), QStringLiteral("Download cycle"));
    } catch (...) {
        // Exceptions not derived from std::exception are logged through a wrapper so they get the
        // same failure line.
        logFailure(kCycleSource, std::runtime_error("unknown failure"));
        m_outcome.addFailedStep(QStringLiteral("All characters"), QStringLiteral("Download cycle"));
    }
    // Clearing the stop again keeps it from leaking into the end handling or the next cycle.
    RunState.DatabaseStop = false;
    flushLog();
    endHandling();
}

// Installs the condition handler for this cycle, then probes the connection. A failed probe is
// treated like a stop met mid-cycle and goes to recovery. A missing connection lets the cycle run.
bool cDownloadCycle::databaseReady() {
    cDBConnection* db = database();
    if (!db) {
        return true;  // the record classes report the missing connection themselves
    }
    // A refusal or a loss stops the step's loops at their next stop test.
    db->setConditionHandler([] { RunState.DatabaseStop = true; });
    // Writes refused in the last cycle are tried again: the user may have freed the disk.
    if (db->condition() == cDBConnection::Condition::WritesRefused) {
        db->ClearCondition();
    }
    if (db->Probe()) {
        return true;
    }
    RunState.DatabaseStop = true;
    return recoverDatabase();
}

// Called between steps. A user stop ends the walk with no recovery attempt. A database stop
// continues only if recoverDatabase brings the connection back.
bool cDownloadCycle::mayGoOn() {
    if (userStop()) {
        return false;
    }
    return !RunState.DatabaseStop || recoverDatabase();
}

// Handles three cases. If the connection is still usable, the stop is cleared and the cycle goes
// on. If writes are refused, the reason is recorded and the cycle ends. Any other condition counts
// as a lost connection and is reopened.
bool cDownloadCycle::recoverDatabase() {
    cDBConnection* db = database();
    if (!db || db->condition() == cDBConnection::Condition::Usable) {
        // Stopped by a failure that passed: the connection itself is fine.
        RunState.DatabaseStop = false;
        return true;
    }
    if (db->condition() == cDBConnection::Condition::WritesRefused) {
        m_outcome.databaseFailure = QStringLiteral("The database refuses writes (") +
                                    db->ConditionText() +
                                    QStringLiteral("); this cycle stores nothing more.");
        sayDatabase(m_outcome.databaseFailure, cAppLog::ApplicationError);
        return false;
    }
    sayDatabase(QStringLiteral("The connection to the database was lost (") + db->ConditionText() +
                    QStringLiteral("); connecting again ..."),
                cAppLog::ApplicationError);
    // Old errors are cleared first, so the cause read after a failed reopen belongs to that
    // attempt.
    db->ClearErrors();
    return reopenDatabase();
}

// Makes up to kReopenTries attempts and waits kReopenWaitMs before each one except the first. The
// wait pumps events, so a pause or exit cuts it short. The caller has already checked that the
// connection exists.
bool cDownloadCycle::reopenDatabase() {
    cDBConnection* db = database();
    QString cause;
    for (int attempt = 1; attempt <= kReopenTries && !userStop(); ++attempt) {
        if (attempt > 1) {
            waitWithEvents(kReopenWaitMs);
        }
        if (db->Reopen()) {
            db->ClearErrors();
            RunState.DatabaseStop = false;
            sayDatabase(QStringLiteral("Connected to the database again."), cAppLog::InfoMsg);
            return true;
        }
        // Only the first line of the last error's trimmed description is kept. It is empty when
        // the attempt left no error.
        cause = db->Errors().isEmpty()
                    ? QString()
                    : db->Errors().constLast().Description.trimmed().section(u'\n', 0, 0);
        db->ClearErrors();
    }
    // A stop by the user ends recovery without a database failure in the outcome.
    if (userStop()) {
        return false;
    }
    m_outcome.databaseFailure =
        QStringLiteral("The database cannot be reached (%1 tries: %2); the cycle ends.")
            .arg(kReopenTries)
            .arg(cause);
    sayDatabase(m_outcome.databaseFailure, cAppLog::ApplicationError);
    return false;
}

// Returns whether the step counts as done. A user stop gives false and records nothing. A false
// success flag, a new failed request since failedBefore, or a database stop records the step as
// failed. Passing the current failedRequests() as the baseline makes only the flag and the
// database stop count.
bool cDownloadCycle::judge(const QString& character, const QString& step, bool succeeded,
                           std::int64_t failedBefore) {
    if (userStop()) {
        return false;
    }
    if (!succeeded || failedRequests() > failedBefore || RunState.DatabaseStop) {
        m_outcome.addFailedStep(character, step);
        return false;
    }
    return true;
}

// Rebuilds the set of characters that have SSO logins, along with the per-cycle name and role
// caches. Without the ESI tables, client and tokens are dropped, and fromEsi is false for
// everyone. Tokens and client are rebuilt only when missing or when the connection changed.
void cDownloadCycle::findEsiLogins() {
    m_esiLogins.clear();
    m_esiRoles.reset();
    m_esiShared.reset();
    cDBConnection* db = Application->DBCon();
    if (!db || !EsiTables::Present(*db)) {
        m_esiClient.reset();
        m_esiTokens.reset();
        return;
    }
    if (!m_esiTokens || m_esiDatabase != db) {
        const EsiSettings settings = EsiSettings::FromApplication(*Application);
        // The old client is destroyed before the tokens are replaced, because its provider holds a
        // raw pointer into them.
        m_esiClient.reset();
        m_esiTokens = std::make_unique<EsiTokens>(*db, settings);
        m_esiClient = std::make_unique<EsiClient>(settings, db);
        m_esiClient->setTokenProvider([tokens = m_esiTokens.get()](qint64 id, QString* error) {
            return tokens->AccessToken(id, error);
        });
        m_esiDatabase = db;
    }
    m_esiClient->setLog(AppLog);
    // Names, structures and roles are asked afresh each cycle.
    m_esiShared = std::make_unique<EsiFeedShared>(*m_esiClient);
    m_esiRoles = std::make_unique<EsiRoles>(*m_esiShared);
    QString error;
    const auto logins = m_esiTokens->Characters(&error);
    // If the logins cannot be read, the set stays empty and every character is read through the
    // XML API this cycle.
    if (!logins) {
        logInfo(QStringLiteral("The EVE SSO logins could not be read: ") + error);
        return;
    }
    for (const EsiCharacterEntry& login : *logins) {
        m_esiLogins.insert(login.characterID);
    }
}

// Asks for an access token now, so an expired or revoked login fails as a single step instead of
// failing every feed. The failure is recorded under the step "EVE SSO login".
bool cDownloadCycle::esiLoginReady(const cEVEChar& character, const QString& text) {
    const QString step = QStringLiteral("EVE SSO login");
    showStep(step, text);
    QString error;
    if (m_esiTokens->AccessToken(character.EVEcharID(), &error)) {
        return true;
    }
    modApp::StatusMsg(error);
    if (AppLog) {
        AppLog->WriteLog(cAppLog::ApplicationError, text + QStringLiteral(" - ") + error);
    }
    judge(text, step, false, failedRequests());
    return false;
}

// Is true only when the ESI tables were present this cycle and the character holds a login.
bool cDownloadCycle::fromEsi(const cEVEChar& character) const {
    return m_esiShared && m_esiLogins.contains(character.EVEcharID());
}

// Returns one of three answers. No value means the roles could not be read. False means the role
// is lacking. True means the side may be asked. In both negative cases the text becomes the step
// error, so the feed status shows the step as not succeeded.
std::optional<bool> cDownloadCycle::esiCorporationAllowed(const cEVEChar& character, int feed,
                                                          const QString& what) {
    const auto needs = static_cast<EsiRoles::Feed>(feed);
    QString error;
    const std::optional<bool> allowed = m_esiRoles->Allows(character, needs, &error);
    if (!allowed) {
        modApp::StatusMsg(error);
        logInfo(charText(character) + QStringLiteral(" - ") + error);
        m_stepError = error;
    } else if (!*allowed) {
        // Asking would only spend the error limit on refusals.
        m_stepError = what + QStringLiteral(" of ") + character.EVECorpName() +
                      QStringLiteral(" skipped: ") + character.EVECharName() +
                      QStringLiteral(" lacks the corporation role ") + EsiRoles::Needed(needs) +
                      QStringLiteral(".");
        modApp::StatusMsg(m_stepError);
    }
    return allowed;
}

// Lacking corporation roles gives no balance but still counts as success. Unreadable roles or a
// failed read give no balance and count as failure.
std::optional<Money> cDownloadCycle::esiBalance(const cEVEChar& character, std::int32_t side,
                                                const QString& text, bool* succeeded) {
    *succeeded = true;
    if (side == 2) {
        const std::optional<bool> allowed =
            esiCorporationAllowed(character, static_cast<int>(EsiRoles::Feed::Wallet),
                                  QStringLiteral("Corporation wallet balances"));
        if (!allowed || !*allowed) {
            *succeeded = allowed.has_value();
            return std::nullopt;
        }
    }
    QString error;
    const std::optional<Money> balance =
        EsiBalances::Read(EsiFeedContext{*m_esiShared, character, side}, &error);
    if (!balance) {
        *succeeded = false;
        if (AppLog) {
            AppLog->WriteLog(cAppLog::ApplicationError, text + QStringLiteral(" - ") + error);
        }
    }
    return balance;
}

// Walks the characters by position, 1 to Count(). A false return from any character ends the walk,
// and with it the cycle's writing. The balances object serves every character's XML balance reads.
bool cDownloadCycle::runCharacters() {
    // The documents of the coming steps are fetched while the steps before them import; what is
    // still open when the characters are done (a stop, a step that failed early) is dropped.
    RequestPrefetcher& prefetcher = RequestPrefetcher::instance();
    // Without an Application, at most one request is in flight.
    prefetcher.setMaxInFlight(Application ? Application->MaxInFlight() : 1);
    // Clears the prefetcher on every way out of this method, exceptions included.
    const struct DropOpen {
        ~DropOpen() { RequestPrefetcher::instance().Clear(); }
    } dropOpen;
    if (prefetcher.Active()) {
        HostGate::instance().configureFromSettings();
        prefetcher.Plan(PlanCycleRequests(m_esiLogins, m_corporationKeys));
    }
    cEVEChars balances;
    const int count = EVEChars ? EVEChars->Count() : 0;
    for (int position = 1; position <= count; ++position) {
        cEVEChar* character = EVEChars->Item(position);
        // Virtual characters and empty positions have nothing to download.
        if (!character || character->IsVirtualChar()) {
            continue;
        }
        if (fromEsi(*character) && character->EVECorpID() > 0 &&
            character->EVECorpName().isEmpty()) {
            // Its login stored the corporation without a name: the steps' rows take it now.
            QString error;
            if (!EsiCorporationNames::Complete(*m_esiShared, *EVEChars, character->EVECorpID(),
                                               &error)) {
                logInfo(charText(*character) +
                        QStringLiteral(" - the corporation is not named yet: ") + error);
            }
        }
        // runCharacter returns false only when a user or database stop ends the cycle.
        if (!runCharacter(position, *character, balances)) {
            return false;
        }
    }
    return true;
}

// Gives one character's part of the cycle: the login check, the personal and corporation balances,
// and then each enabled kind for each wanted side. A character with no update entry gets a blank
// corporation wallet row and is passed over.
bool cDownloadCycle::runCharacter(int position, const cEVEChar& character, cEVEChars& balances) {
    StatusSink& sink = StatusSink::current();
    const QString text = charText(character);
    const int entry = Application->FindUpdateChar(character.ID());
    if (entry < 0) {
        sink.SetWalletRow(position, text, StatusSink::Corporation, std::nullopt);
        return true;
    }
    // A failed login skips all of the character's steps; the cycle goes on unless it has been
    // stopped.
    if (m_esiLogins.contains(character.EVEcharID()) && !esiLoginReady(character, text)) {
        return mayGoOn();
    }
    const bool esi = fromEsi(character);
    // Only XML characters need the account key; for an ESI character it stays null.
    const std::unique_ptr<cEVEAPIKey> key = esi ? nullptr : modApp::GetCharAPIKey(character);
    if (esi) {
        m_outcome.esiCharacters << text;
    }
    // A key that failed to authenticate in cycles running is not asked: its sides' steps fail
    // with one line.
    const QString personalSkip = keySkipped(key.get(), 1);
    SideSkip corporationSkip{keySkipped(key.get(), 2)};

    const QString personalStep = QStringLiteral("Wallet balance - Personal");
    showStep(personalStep, text);
    std::int64_t failedBefore = failedRequests();
    if (esi) {
        bool succeeded = true;
        const std::optional<Money> personal = esiBalance(character, 1, text, &succeeded);
        sink.SetWalletRow(position, text, StatusSink::Personal, personal);
        judge(text, personalStep, succeeded, failedBefore);
    } else if (!personalSkip.isEmpty()) {
        sink.SetWalletRow(position, text, StatusSink::Personal, std::nullopt);
        judge(text, personalStep, false, failedBefore);
    } else {
        // Account 1000 is the personal wallet. The step counts as failed when the key could not be
        // loaded, even if no request failed.
        bool readable = true;
        const Money personal =
            balances.GetAccountBalance(key.get(), &character, 1, 1000, &readable);
        sink.SetWalletRow(position, text, StatusSink::Personal,
                          readable ? std::optional<Money>(personal) : std::nullopt);
        judge(text, personalStep, key != nullptr && readable, failedBefore);
    }
    if (!mayGoOn()) {
        return false;
    }
    const QString corporationStep = QStringLiteral("Wallet balance - Corporation");
    showStep(corporationStep, text);
    failedBefore = failedRequests();
    // A corporation pair already skipped by the failure streak needs no owner check.
    if (!esi && corporationSkip.line.isEmpty()) {
        corporationSkip = corporationKeySkip(key.get(), character);
    }
    if (esi) {
        bool succeeded = true;
        const std::optional<Money> corporation = esiBalance(character, 2, text, &succeeded);
        sink.SetWalletRow(position, text, StatusSink::Corporation, corporation);
        judge(text, corporationStep, succeeded, failedBefore);
    } else if (!corporationSkip.line.isEmpty()) {
        sink.SetWalletRow(position, text, StatusSink::Corporation, std::nullopt);
        // A key that serves another corporation is skipped without failure; a key whose owner
        // could not be read fails.
        judge(text, corporationStep, !corporationSkip.fails, failedBefore);
    } else {
        bool readable = true;
        std::optional<Money> corporation = Money();
        // Sums divisions 1000 through 1006, seven in all. The loop stops at the first division
        // that cannot be read, and then no total is shown.
        for (std::int32_t wallet = 1000; wallet <= 1006 && readable; ++wallet) {
            const Money division =
                balances.GetAccountBalance(key.get(), &character, 2, wallet, &readable);
            try {
                *corporation += division;
            } catch (const RunTimeError& failure) {
                // Seven balances whose sum no currency holds: none is shown.
                modDBLog::WriteFailure(AppLog, QStringLiteral("cEVEChars:GetAccountBalance->"),
                                       failure);
                readable = false;
            }
        }
        if (!readable) {
            corporation.reset();
        }
        sink.SetWalletRow(position, text, StatusSink::Corporation, corporation);
        judge(text, corporationStep, key != nullptr && readable, failedBefore);
    }
    if (!mayGoOn()) {
        return false;
    }

    // Flag 1 wants the personal side, 2 the corporation side, and 3 both; any other value wants
    // neither.
    const int flags = Application->GetUpdateChar(entry, 1);
    const bool personalWanted = flags == 1 || flags == 3;
    const bool corporationWanted = flags == 2 || flags == 3;
    // Runs the personal side before the corporation side, then tests for stops before the
    // corporation side and after each kind. A stop therefore ends the walk right after the step
    // that was running.
    for (std::size_t k = 0; k < kKinds.size(); ++k) {
        const KindTexts& kind = kKinds[k];
        if (Application->UpdateFlag(kind.updateFlag) != 0) {
            for (const std::int32_t side : {1, 2}) {
                if (side == 2 && !mayGoOn()) {
                    return false;
                }
                if (side == 1 ? personalWanted : corporationWanted) {
                    runSide(static_cast<Kind>(k), character, side, text,
                            side == 1 ? SideSkip{personalSkip} : corporationSkip);
                }
            }
        }
        if (!mayGoOn()) {
            return false;
        }
    }
    return true;
}

// Returns the line to show when the key's pair for the side is on a failure streak. It returns
// empty when there is no key, no pair, or no streak. The line reaches the status line and the log
// once per key ID per cycle, through m_keysSaid.
QString cDownloadCycle::keySkipped(const cEVEAPIKey* key, std::int32_t side) {
    if (!key) {
        return QString();
    }
    const std::int32_t keyID = side == 1 ? key->KeyIDChar() : key->KeyIDCorp();
    const QString vCode = side == 1 ? key->VCodeChar() : key->VCodeCorp();
    const KeyFailures& failures = KeyFailures::instance();
    if (keyID < 0 || !failures.Skipped(keyID, vCode)) {
        return QString();
    }
    const KeyFailures::Streak streak = failures.Of(keyID, vCode);
    const QString line = QStringLiteral(
                             "The EVE API key %1 answered error %2 (%3) in %4 cycles running; its "
                             "characters are skipped until the key is changed.")
                             .arg(keyID)
                             .arg(streak.code)
                             .arg(KeyFailures::CodeText(streak.code))
                             .arg(streak.cycles);
    if (!m_keysSaid.contains(keyID)) {
        m_keysSaid.insert(keyID);
        modApp::StatusMsg(line);
        if (AppLog) {
            AppLog->WriteLog(cAppLog::ApplicationError, kCycleSource + line);
        }
    }
    return line;
}

// Checks that the account's corporation key belongs to the character's corporation. No key or no
// corporation pair means no skip. An owner that could not be read gives a failing skip. A
// different corporation gives a skip that is no failure and is said again for each character.
cDownloadCycle::SideSkip cDownloadCycle::corporationKeySkip(const cEVEAPIKey* key,
                                                            const cEVEChar& character) {
    if (!key || key->KeyIDCorp() < 0) {
        return {};
    }
    const CorporationKeys::Owner& owner = m_corporationKeys.Of(*key);
    if (!owner.error.isEmpty()) {
        const QString line = QStringLiteral(
                                 "The corporation of the EVE API key %1 could not be read (%2); "
                                 "its characters' corporation documents are not downloaded.")
                                 .arg(key->KeyIDCorp())
                                 .arg(owner.error);
        // A stop cut the request short: nothing to say, the steps end without a verdict.
        if (!userStop() && !m_keysSaid.contains(key->KeyIDCorp())) {
            m_keysSaid.insert(key->KeyIDCorp());
            modApp::StatusMsg(line);
            if (AppLog) {
                AppLog->WriteLog(cAppLog::ApplicationError, kCycleSource + line);
            }
        }
        // During a stop the line is still returned, but judge records nothing then.
        return {line, true};
    }
    if (owner.corporationID == character.EVECorpID()) {
        return {};
    }
    // The key would answer with its own corporation's documents, stored as this one's.
    const QString line = QStringLiteral(
                             "Corporation documents of %1 skipped for %2: the "
                             "corporation key %3 of the account serves %4 only.")
                             .arg(character.EVECorpName(), character.EVECharName())
                             .arg(key->KeyIDCorp())
                             .arg(owner.corporationName);
    modApp::StatusMsg(line);
    logInfo(charText(character) + QStringLiteral(" - ") + line);
    return {line, false};
}

// Runs one kind for one side of one character. Under the step lock it picks one of four paths:
// reuse an earlier corporation walk, skip for missing roles, skip for a failing or foreign key, or
// download. It then writes the feed status and adds the step to the count and the history. A step
// whose lock is held by another program leaves no status, count or history.
void cDownloadCycle::runSide(Kind kind, const cEVEChar& character, std::int32_t side,
                             const QString& text, const SideSkip& skipped) {
    const KindTexts& texts = kKinds[static_cast<std::size_t>(kind)];
    const QString step = QString::fromLatin1(texts.step) + QStringLiteral(" - ") + sideText(side);
    showStep(step, text);
    // Another program on the same database may run the step of the same owner: the step waits
    // for none, the program that holds it stores its rows and its feed status.
    const auto [owner, task] = StepLock(kind, character, side);
    const cDBAdvisoryLock lock(database(), owner, task);
    if (lock.HeldElsewhere()) {
        const QString line = QString::fromLatin1(texts.step) + QStringLiteral(" - ") +
                             sideText(side) + QStringLiteral(" of ") + character.EVECharName() +
                             QStringLiteral(" is being downloaded by another instance; skipped.");
        modApp::StatusMsg(line);
        logInfo(text + QStringLiteral(" - ") + line);
        flushLog();
        return;
    }
    const FeedStatusRecorder::Feed feed{
        QString::fromLatin1(texts.table),
        fromEsi(character)
            ? QString::fromLatin1(side == 1 ? texts.personalRoutes : texts.corporationRoutes)
            : QString()};
    const FeedStatusRecorder::Step begun{character.EVEcharID(),
                                         step,
                                         Clock::current().secsSinceEpoch(),
                                         false,
                                         QString(),
                                         QString()};
    // The row count before the step lets the recorder tell how many rows the step added.
    const std::optional<qint64> rowsBefore =
        m_feedStatus ? m_feedStatus->RowsBefore(feed) : std::nullopt;
    const std::int64_t failedAtStart = failedRequests();
    m_stepError.clear();
    m_stepWarning.clear();
    bool done = true;
    std::optional<StepErrorCapture> capture;
    if (m_feedStatus && m_feedStatus->Active()) {
        // While it exists, the capture collects the errors of the step, so the first one can be
        // given as the status error.
        capture.emplace();
    }
    const char* const wallets = texts.corporationWallets;
    // Corporation wallets are shared by every member. Once one member has walked them for a kind
    // this cycle, the other members of the same corporation reuse that walk.
    const bool shared = side == 2 && wallets != nullptr && character.EVECorpID() > 0;
    const auto walk = std::make_pair(character.EVECorpID(), kind);
    const auto walked = shared ? m_corporationWalks.find(walk) : m_corporationWalks.end();
    const bool esi = fromEsi(character);
    // From ESI a corporation side needs its roles: without them the step is skipped, which is
    // no failure; roles that could not be read are one.
    const std::optional<bool> allowed =
        esi && side == 2 && walked == m_corporationWalks.end()
            ? esiCorporationAllowed(character, static_cast<int>(texts.roles),
                                    QString::fromLatin1(texts.corporationSide))
            : std::optional<bool>(true);
    if (walked != m_corporationWalks.end()) {
        // Served by the earlier walk: no request, no failure; counted and listed as any step.
        modApp::StatusMsg(QString::fromLatin1(wallets) + QStringLiteral(" of ") +
                          character.EVECorpName() +
                          QStringLiteral(" already downloaded this cycle (through ") +
                          walked->second + QStringLiteral(")."));
    } else if (!allowed.value_or(false)) {
        // Lacking roles passes with no failure but keeps its step error. Unreadable roles fail.
        // The fresh baseline means that only the roles answer is judged.
        done = judge(text, step, allowed.has_value(), failedRequests());
    } else if (!skipped.line.isEmpty()) {
        // No request for the documents of a key that fails or serves another corporation; the
        // row says why.
        m_stepError = skipped.line;
        done = judge(text, step, !skipped.fails, failedRequests());
    } else {
        const std::int64_t failedBefore = failedRequests();
        const bool succeeded = download(kind, character, side);
        // An account without the key pair of a side skips its documents; that is no failure,
        // but no walk either: the next member whose key has the pair walks the wallets.
        done = judge(text, step, succeeded || (!esi && pairMissing(character, side)), failedBefore);
        // A walk is recorded only when the download succeeded and was judged done. The member's
        // name is kept for the "already downloaded" line.
        if (shared && succeeded && done) {
            m_corporationWalks.emplace(walk, character.EVECharName());
        }
    }
    if (capture) {
        // The first error is read before the capture ends, since ending it stops the collection.
        const QString statusError = capture->FirstError();
        capture.reset();
        recordFeed(feed, begun, rowsBefore, done, failedAtStart, statusError);
    }
    // Every step that got past the lock is counted and listed, skipped ones included.
    ++m_downloadCount;
    addHistory(text + QStringLiteral(" - ") + step);
    flushLog();
}

// Runs only after more than one hour boundary has passed since the last run. For example, a last
// run at 10:30 skips at 11:59 (1 boundary) and runs at 12:00 (2). A block held by another program
// counts as run here too.
bool cDownloadCycle::runHourlyBlock() {
    if (HourBoundaries(m_lastHourlyRun, Now()) <= 1) {
        return true;
    }
    const QString text = QStringLiteral("All characters");
    // One program on the database runs the block at a time; the others count it as run.
    const auto [owner, task] = HourlyLock();
    const cDBAdvisoryLock lock(database(), owner, task);
    if (lock.HeldElsewhere()) {
        const QString line = QStringLiteral(
            "Item values and reference data are being downloaded by another instance; skipped.");
        modApp::StatusMsg(line);
        logInfo(text + QStringLiteral(" - ") + line);
        m_lastHourlyRun = Now();
        return true;
    }
    struct Item {
        int updateFlag;
        const char* step;
    };
    constexpr std::array<Item, 3> items{{
        {6, "EVE Central"},
        {5, "EVE API descriptions"},
        {4, "(Player build) Outposts"},
    }};
    for (const Item& item : items) {
        if (Application->UpdateFlag(item.updateFlag) == 0) {
            continue;
        }
        const QString step = QString::fromLatin1(item.step);
        showStep(step, text);
        addHistory(text + QStringLiteral(" - ") + step);
        // After a pause or exit each enabled item is still shown and listed, but it is not
        // downloaded.
        if (RunState.Request >= 3) {
            continue;
        }
        const std::int64_t failedBefore = failedRequests();
        bool succeeded = true;
        // Only the item values report their own failure; the other two items are judged by failed
        // requests alone.
        if (item.updateFlag == 6) {
            DoEvents();
            cEVEItemValues values;
            values.setEsiClient(m_esiClient.get());
            values.CalculateIVFromEVECentral(-1);
            succeeded = !values.Failed();
        } else if (item.updateFlag == 5) {
            cEVERefTypes refTypes;
            refTypes.GetRefTypesXML();
        } else {
            cEVEOutposts outposts;
            outposts.GetOutpostsXML();
        }
        judge(text, step, succeeded, failedBefore);
        // A database that cannot be recovered ends the cycle, and the block stays due for the next
        // one.
        if (RunState.DatabaseStop && !recoverDatabase()) {
            return false;
        }
    }
    // The time is stored even when items failed, so a failing item waits for the next due hour.
    m_lastHourlyRun = Now();
    return true;
}

// A pause keeps the request and leaves the controls off. An exit hands over to the host's exit
// command. Any other request resets to Run, so the next cycle starts fresh.
void cDownloadCycle::endHandling() {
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

// The four MainCharAPI methods are thin entries into download for one kind each.
bool cDownloadCycle::MainCharAPIWalletTransaction(const cEVEChar& character,
                                                  std::int32_t CharOrCorp) {
    return download(Kind::WalletTransaction, character, CharOrCorp);
}

bool cDownloadCycle::MainCharAPIWalletJournal(const cEVEChar& character, std::int32_t CharOrCorp) {
    return download(Kind::WalletJournal, character, CharOrCorp);
}

bool cDownloadCycle::MainCharAPIMarketOrder(const cEVEChar& character, std::int32_t CharOrCorp) {
    return download(Kind::MarketOrder, character, CharOrCorp);
}

bool cDownloadCycle::MainCharAPIAsset(const cEVEChar& character, std::int32_t CharOrCorp) {
    return download(Kind::Asset, character, CharOrCorp);
}

// Downloads one kind for one side, through ESI when the character has a login and through the XML
// API with the account key otherwise. A side other than 1 or 2 fails without a request. Any
// exception becomes the step error and a false return.
bool cDownloadCycle::download(Kind kind, const cEVEChar& character, std::int32_t CharOrCorp) {
    const KindTexts& texts = kKinds[static_cast<std::size_t>(kind)];
    const QString source = QString::fromLatin1(texts.source);
    if (AppLog) {
        AppLog->WriteTrace(source, character, CharOrCorp);
    }
    if (CharOrCorp != 1 && CharOrCorp != 2) {
        return false;
    }
    if (fromEsi(character)) {
        return downloadEsi(kind, character, CharOrCorp);
    }
    try {
        cEventHandler handler;
        const std::unique_ptr<cEVEAPIKey> loaded = modApp::GetCharAPIKey(character);
        // Error 91 is raised so the catch below gives it the same log line and step error as any
        // other failure.
        if (!loaded) {
            // Nothing can be requested without the account's key; the failure is said once for
            // each download it prevents.
            throw RunTimeError(91, QStringLiteral("Foxfetch"),
                               QStringLiteral("The API key of %1 (account row %2) cannot be loaded")
                                   .arg(charText(character))
                                   .arg(character.IDAPIKey()));
        }
        const cEVEAPIKey& key = *loaded;
        modApp::StatusMsg(QStringLiteral("Downloading ") + charText(character) +
                          QStringLiteral(" - ") + QString::fromLatin1(texts.status) +
                          QStringLiteral(" - ") + sideText(CharOrCorp) + QStringLiteral(" ..."));
        const bool personal = CharOrCorp == 1;
        switch (kind) {
            case Kind::WalletTransaction:
                return personal ? handler.WTs().GetWalletTransactionCharXML(key, character)
                                : handler.WTs().GetWalletTransactionCorpXML(key, character);
            case Kind::WalletJournal:
                return personal ? handler.WJs().GetWalletJournalCharXML(key, character)
                                : handler.WJs().GetWalletJournalCorpXML(key, character);
            case Kind::MarketOrder: {
                const bool result = personal ? handler.MOs().GetMarketOrdersCharXML(key, character)
                                             : handler.MOs().GetMarketOrdersCorpXML(key, character);
                if (result) {
                    // After a successful order download, orders whose valid-through date is more
                    // than 90 days before now are deleted.
                    handler.MOs().DeleteMOByDateValidThru(Now().addDays(-90));
                }
                return result;
            }
            case Kind::Asset:
                return personal ? handler.ALs().GetAssetListCharXML(key, character)
                                : handler.ALs().GetAssetListCorpXML(key, character);
        }
    } catch (const std::exception& failure) {
        m_stepError = logFailure(source, failure);
    }
    return false;
}

// Runs the ESI feed for the kind, with its progress counted by a fresh event handler. A feed error
// is shown and logged only when the feed failed and no pause or exit cut it short.
bool cDownloadCycle::downloadEsi(Kind kind, const cEVEChar& character, std::int32_t CharOrCorp) {
    const KindTexts& texts = kKinds[static_cast<std::size_t>(kind)];
    const QString source = QString::fromLatin1(texts.source);
    try {
        cEventHandler handler;
        modApp::StatusMsg(QStringLiteral("Downloading ") + charText(character) +
                          QStringLiteral(" - ") + QString::fromLatin1(texts.status) +
                          QStringLiteral(" (ESI) - ") + sideText(CharOrCorp) +
                          QStringLiteral(" ..."));
        const EsiFeedContext context{*m_esiShared, character, CharOrCorp};
        // Feeds that offer Warning() set the step warning only when they succeed. Feeds without it
        // leave the warning as the caller cleared it.
        const auto run = [this](auto&& feed, QString* error) {
            const bool done = feed.Download();
            *error = feed.Error();
            if constexpr (requires { feed.Warning(); }) {
                m_stepWarning = done ? feed.Warning() : QString();
            }
            return done;
        };
        // The feed's progress goes to the same counters as the XML download's.
        const auto events = [&handler](void (cEventHandler::*count)(std::int32_t, std::int32_t)) {
            return [&handler, count](std::int32_t eType, std::int32_t lValue) {
                (handler.*count)(eType, lValue);
            };
        };
        QString error;
        bool done = false;
        switch (kind) {
            case Kind::WalletTransaction:
                done = run(EsiTransactionFeed(context, events(&cEventHandler::WTCount)), &error);
                break;
            case Kind::WalletJournal:
                done = run(EsiJournalFeed(context, events(&cEventHandler::WJCount)), &error);
                break;
            case Kind::MarketOrder:
                done = run(EsiOrderFeed(context, events(&cEventHandler::MOCount)), &error);
                if (done) {
                    // The same 90-day pruning of old orders as the XML path.
                    handler.MOs().DeleteMOByDateValidThru(Now().addDays(-90));
                }
                break;
            case Kind::Asset:
                done = run(EsiAssetFeed(context, events(&cEventHandler::ALCount)), &error);
                break;
        }
        if (!done && !error.isEmpty() && !userStop()) {
            m_stepError = error;
            modApp::StatusMsg(error);
            if (AppLog) {
                AppLog->WriteLog(cAppLog::ApplicationError,
                                 source + charText(character) + QStringLiteral(" - ") + error);
            }
        }
        return done;
    } catch (const std::exception& failure) {
        m_stepError = logFailure(source, failure);
    }
    return false;
}

// Writes the step's row to the feed status, unless the recorder is inactive or a pause, exit or
// database stop ended the step. The error is picked in this order: the step's own error, the first
// captured status error, a generic line when a request failed since the step began, and otherwise
// a plain failure line.
void cDownloadCycle::recordFeed(const FeedStatusRecorder::Feed& feed,
                                const FeedStatusRecorder::Step& begun,
                                std::optional<qint64> rowsBefore, bool done,
                                std::int64_t failedBefore, const QString& statusError) {
    // A step cut short by a pause or exit did nothing to say; a database that stopped the step
    // takes no row either.
    if (!m_feedStatus || !m_feedStatus->Active() || userStop() || RunState.DatabaseStop) {
        return;
    }
    FeedStatusRecorder::Step step = begun;
    // A corporation side skipped for lack of roles is done, but downloaded nothing.
    step.succeeded = done && m_stepError.isEmpty();
    // The warning is kept whether or not the step succeeded.
    step.warning = m_stepWarning;
    if (!step.succeeded) {
        step.error = !m_stepError.isEmpty()   ? m_stepError
                     : !statusError.isEmpty() ? statusError
                     : failedRequests() > failedBefore
                         ? QStringLiteral(
                               "A document the step asked for did not arrive (the log "
                               "says why).")
                         : QStringLiteral("The step failed (the log says why).");
    }
    m_feedStatus->Record(feed, step, rowsBefore);
}
