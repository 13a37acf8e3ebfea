/*
 * Runs the program's start sequence and owns the objects behind the process-wide pointers of
 * modGlobal. Main takes the per-executable instance lock; StartForCommand skips it. Both reach
 * runStart, which creates the log, the command line and the application object, applies "Config"
 * and "CurrentUser", initialises the configuration and the database and deletes old logs. A
 * command stops there; a normal run loads the window and runs Init. Each owning pointer is paired
 * with a global that is set right after creation and cleared before the object is freed;
 * ReleaseProcessObjects undoes all of it.
 */
#include "start/modAppStart.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEAPIKeys.h"
#include "accounts/cEVEChars.h"
#include "app/Clock.h"
#include "app/StatusSink.h"
#include "app/UiPump.h"
#include "app/cCmdLine.h"
#include "app/config/cApplication.h"
#include "platform/MessageBox.h"
#include "platform/NamedMutex.h"
#include "platform/SingleInstance.h"
#include "prices/PriceSources.h"

namespace modApp {
namespace {

// The objects behind the process-wide pointers of modGlobal.
std::unique_ptr<SingleInstance> gInstanceLock;  // this executable's identity
std::unique_ptr<NamedMutex> gInstanceMutex;     // the named lock "Ledgerfox"
std::unique_ptr<cAppLog> gAppLog;
std::unique_ptr<cCmdLine> gCmdLine;
std::unique_ptr<cApplication> gApplication;
std::unique_ptr<cEVEChars> gEVEChars;
// The default account and character found at start; nothing in the cycle reads them.
std::unique_ptr<cEVEAPIKeys> gDefaultAccounts;
std::unique_ptr<cEVEChars> gDefaultAccountChars;
const cEVEAPIKey* gDefaultAccount = nullptr;
const cEVEChar* gDefaultChar = nullptr;
MainWindowHooks gMainWindow;

// The raw pointers are cleared before the collections that own their targets are destroyed, so
// they never point at freed objects.
void releaseDefaultAccount() {
    gDefaultAccount = nullptr;
    gDefaultChar = nullptr;
    gDefaultAccountChars.reset();
    gDefaultAccounts.reset();
}

const QString kTitle = QString::fromLatin1(kAppTitle);
const QString kFailedTitle = QString::fromLatin1(kInitFailedTitle);

// A start-up note for the person at the terminal, also when the log is not written.
void printError(const QString& text) {
    // Encoded in the local 8-bit encoding for the terminal and flushed at once, so the note
    // appears even when no log file is written.
    const QByteArray line = (QStringLiteral("Foxfetch: ") + text).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

void logInfo(const QString& text) {
    if (AppLog) {
        AppLog->WriteLog(cAppLog::InfoMsg, text);
    }
}

// A failed start releases the application object; it saves nothing because its Init did not
// succeed.
void releaseApplication() {
    // The global is cleared before the object is freed, so a later reader sees null rather than a
    // dangling pointer.
    Application = nullptr;
    gApplication.reset();
}

// Used for any Init result other than 0 or 1 and for every exception caught in guardedStart. It
// logs, shows the message box and ends the start with ExitStartFailed.
int failGeneric() {
    logInfo(QStringLiteral("An unknown error occurred while loading this application."));
    ShowMessage(MessageKind::Error,
                QStringLiteral("An unknown error occurred while loading this application. Check "
                               "the log file for further information."),
                kFailedTitle);
    releaseApplication();
    return ExitStartFailed;
}

int failConfigNotFound(const QString& path) {
    logInfo(QStringLiteral("INI not found: ") + path);
    ShowMessage(MessageKind::Error,
                QStringLiteral("Configuration file not found: ") + path +
                    QStringLiteral(". Application will now terminate."),
                kFailedTitle);
    releaseApplication();
    return ExitConfigNotFound;
}

// The order of steps matters. AppLog and CmdLine exist before anything logs or reads a switch, and
// the INI path is set from "Config" before "CurrentUser" may move it and before Init reads it. The
// result is ExitConfigNotFound, ExitDatabaseFailed, ExitStartFailed or ExitSuccess.
int runStart(const CommandLineInput& commandLine, bool forCommand) {
    // 2. The process-wide objects.
    gAppLog = std::make_unique<cAppLog>();
    AppLog = gAppLog.get();
    gCmdLine = std::make_unique<cCmdLine>();
    CmdLine = gCmdLine.get();
    commandLine.parseInto(*gCmdLine);
    InstallPriceSources();
    gApplication = std::make_unique<cApplication>();
    Application = gApplication.get();
    Application->setDefaultUpdateCharsProvider(&DefaultUpdateChars);

    // 3. "Config" names the configuration file, which must exist.
    const QString config =
        CmdLine->GetValueByName(QStringLiteral("Config"), false).toString().trimmed().remove(u'"');
    if (!config.isEmpty()) {
        // A path that does not exist, or that names a folder, ends the start here.
        if (!QFileInfo(config).isFile()) {
            return failConfigNotFound(config);
        }
        Application->setINIFile(config);
    }

    // 4. "CurrentUser" (without a value) moves every location to the user's folders; it comes
    // after "Config" and so overrides it. Those folders are not created, so a missing LOGS
    // folder would lose the log without a word.
    if (CmdLine->GetValueByName(QStringLiteral("CurrentUser"), false).isTrue()) {
        Application->UseCurrentUserLocations();
        // The log folder follows the moved log path, so the log is written with the other per-user
        // locations.
        AppLog->setLogFolder(Application->LogPath());
        if (!QFileInfo(Application->LogPath()).isDir()) {
            printError(QStringLiteral("the log folder %1 does not exist, so no log is written; "
                                      "create it to keep the log.")
                           .arg(QDir::toNativeSeparators(Application->LogPath())));
        }
    }

    // Without a configuration file there is nothing to start with: say where it was looked for.
    if (!QFileInfo(Application->INIFile()).isFile()) {
        // This check also covers the default INI path when no "Config" was given, and the path
        // chosen by "CurrentUser".
        return failConfigNotFound(Application->INIFile());
    }

    // 5. Configuration and database.
    const int result = Application->Init();
    // An Init result of 1 means the database did not open. Its reason goes to the terminal as well
    // as to the message box; any other non-zero result takes the generic failure.
    if (result == 1) {
        const QString path = Application->DatabasePath();
        logInfo(QStringLiteral("Error accessing database at ") + path);
        ShowMessage(MessageKind::Error,
                    QStringLiteral("Error accessing database at ") + path +
                        QStringLiteral(". Application will now terminate."),
                    kFailedTitle);
        printError(QStringLiteral("the database did not open: ") + Application->DBFailureReason());
        releaseApplication();
        return ExitDatabaseFailed;
    }
    if (result != 0) {
        return failGeneric();
    }

    // 6. Old logs.
    const int deleted = DeleteOldLogs(QStringLiteral("*.txt"));
    logInfo(QString::number(deleted) + QStringLiteral(" old log files deleted."));
    logInfo(QStringLiteral("Init success."));

    // 7. Switches recorded in the application object.
    Application->setDebug(CmdLine->IsSwitchOn(QStringLiteral("Debug")));
    // Reads the account and character tables, so it must come after Init has opened the database.
    LoadDefaultAccount();
    Application->setUseAltMD5(CmdLine->IsSwitchOn(QStringLiteral("UseAltMD5")));

    // A command (a login, a logout) ends here: it walks no characters and runs no cycle.
    if (forCommand) {
        // A command returns before the window and Init, so the named lock is not taken and
        // EVEChars stays unset.
        return ExitSuccess;
    }

    // 8. The main window, when there is one, then the second half of the start.
    if (gMainWindow.load) {
        gMainWindow.load();
    }
    Init();
    return ExitSuccess;
}

// Any exception thrown during the start is logged when the log exists, then goes through
// failGeneric. The caller therefore gets an exit status, not an exception.
int guardedStart(const CommandLineInput& commandLine, bool forCommand) {
    try {
        return runStart(commandLine, forCommand);
    } catch (const std::exception& e) {
        if (AppLog) {
            AppLog->WriteLog(
                cAppLog::ApplicationError,
                cAppLog::FailureText(QStringLiteral("modApp:Main->"), 0, QStringLiteral("modApp"),
                                     QString::fromLocal8Bit(e.what())));
        }
        return failGeneric();
    } catch (...) {
        return failGeneric();
    }
}

}  // namespace

// "help" is checked first, so it wins over "version". The switch prefix shown in the help text
// follows the platform: "/" on Windows, "--" elsewhere.
std::optional<QString> InformationRequest(const cCmdLine& switches) {
    const auto given = [&](const char* name) {
        return switches.GetParamIndex(QString::fromLatin1(name), false) > 0;
    };
    const QString version = QStringLiteral("%1 %2.%3.%4")
                                .arg(QString::fromLatin1(kAppTitle))
                                .arg(FOXFETCH_VERSION_MAJOR)
                                .arg(FOXFETCH_VERSION_MINOR)
                                .arg(FOXFETCH_VERSION_PATCH);
    if (given("help") || given("?") || given("-h")) {
#ifdef Q_OS_WIN
        const QString p = QStringLiteral("/");
#else
        const QString p = QStringLiteral("--");
#endif
        const auto line = [&](const char* name, const char* effect) {
            return QStringLiteral("  %1%2\n      %3\n")
                .arg(p, QString::fromLatin1(name), QString::fromLatin1(effect));
        };
        return version +
               QStringLiteral(
                   " - keeps the Ledgerfox database current from the EVE Online API\n\n"
                   "Usage: foxfetch [switch ...]; switch names ignore case\n\n") +
               line("Config=<file>", "the configuration file to read (it must exist)") +
               line("CurrentUser", "per-user storage instead of the machine-wide folder") +
               line("Debug", "recorded; nothing depends on it") +
               line("UseAltMD5", "the XML cache hashes its keys with the alternative MD5 routine") +
               line("NoAutostart", "start paused") +
               line("NoMinimize", "do not minimise the window on first activation") +
               line("Headless", "no window: status lines go to standard output") +
               line("Once", "run one download cycle, then end") +
               line("Login", "log a character in through EVE SSO and store it, then end") +
               line("Logout=<characterID>", "revoke and remove a character's EVE SSO login") +
               line("Status",
                    "print each character's feeds: last attempt, success, rows, error; "
                    "with --json as JSON") +
               line("help", "print these switches and end") +
               line("version", "print the version and end");
    }
    if (given("version")) {
        return version + u'\n';
    }
    return std::nullopt;
}

CommandLineInput CommandLineInput::fromText(const QString& rawText) {
    CommandLineInput input;
    input.m_text = rawText;
    return input;
}

CommandLineInput CommandLineInput::fromArguments(const QStringList& arguments) {
    CommandLineInput input;
    input.m_arguments = arguments;
    return input;
}

bool CommandLineInput::parseInto(cCmdLine& cmdLine) const {
    // Only fromText sets m_text. A text input therefore goes to Init, and an argument list to
    // InitFromArguments.
    return m_text ? cmdLine.Init(*m_text) : cmdLine.InitFromArguments(m_arguments);
}

CommandLineInput::UnknownSwitches CommandLineInput::unknownSwitches() const {
    // Every name the program looks up anywhere, in lower case.
    static const QStringList kKnown = {
        QStringLiteral("config"),    QStringLiteral("currentuser"), QStringLiteral("debug"),
        QStringLiteral("usealtmd5"), QStringLiteral("noautostart"), QStringLiteral("nominimize"),
        QStringLiteral("headless"),  QStringLiteral("once"),        QStringLiteral("help"),
        QStringLiteral("?"),         QStringLiteral("-h"),          QStringLiteral("version"),
        QStringLiteral("login"),     QStringLiteral("logout"),      QStringLiteral("status"),
        QStringLiteral("json")};
    // The comparison trims the name and ignores case, matching the lower-case list.
    const auto known = [](const QString& name) {
        return kKnown.contains(name.trimmed().toLower());
    };
    UnknownSwitches unknown;
    // In the Windows text form, every unknown name is reported as ignored with a "/" prefix and is
    // never refused.
    if (m_text) {
        cCmdLine switches;
        switches.Init(*m_text);
        for (int i = 1; i <= switches.ParamCount(); ++i) {
            if (!known(switches.GetParamByIndex(i))) {
                unknown.ignored << QStringLiteral("/") + switches.GetParamByIndex(i);
            }
        }
        return unknown;
    }
    for (const QString& argument : m_arguments) {
        cCmdLine one;
        // Each argument is parsed alone, so its name can be checked and reported as it was
        // written. An argument that yields no parameter is skipped.
        one.InitFromArguments({argument});
        if (one.ParamCount() == 0 || known(one.GetParamByIndex(1))) {
            continue;
        }
        // The text before the first '=' is the written name. For example, "--Onec=1" gives
        // "--Onec", which is refused because it starts with "--"; "/Foo" or "Foo" is only ignored.
        const QString written = argument.trimmed().section(u'=', 0, 0);
        (written.startsWith(u"--") ? unknown.refused : unknown.ignored) << written;
    }
    return unknown;
}

int Main(const CommandLineInput& commandLine, const MainWindowHooks& window) {
    // The hooks are stored first because runStart calls them later.
    gMainWindow = window;
    // 1. One instance per executable. Nothing else is created when another one runs.
    gInstanceLock = std::make_unique<SingleInstance>(SingleInstance::executableLockPath());
    // When another instance holds the lock, this returns ExitAlreadyRunning before any other
    // object is created.
    if (!gInstanceLock->tryAcquire()) {
        gInstanceLock.reset();
        ShowMessage(MessageKind::Information,
                    QStringLiteral("The LFX autodownloader is already running. If in doubt, use "
                                   "task manager to shut down the other instance.") +
                        QStringLiteral("\n") +
                        QStringLiteral("This instance will exit after you click OK."),
                    kTitle);
        return ExitAlreadyRunning;
    }
    return guardedStart(commandLine, false);
}

int StartForCommand(const CommandLineInput& commandLine) {
    // Clears any hooks left from an earlier Main, so a command never loads a window.
    gMainWindow = {};
    return guardedStart(commandLine, true);
}

void Init() {
    if (AppLog) {
        AppLog->WriteTrace(QStringLiteral("modApp:Init->"));
    }
    // 1. The named lock other programs may test; its result is not examined.
    gInstanceMutex = std::make_unique<NamedMutex>(QStringLiteral("Ledgerfox"));
    // The result of acquire is not examined, and the start goes on either way.
    gInstanceMutex->acquire();

    // 2. The characters the cycle walks, and the download switches that name none of them.
    LoadCharacters();
    ReportUnmatchedUpdateChars();

    // 3. The main window gets its minimise button.
    if (gMainWindow.setMinimizeBox) {
        gMainWindow.setMinimizeBox();
    }

    // 4. Running, or paused when "NoAutostart" is on.
    RunState.Request = RunStateRecord::Run;
    RunState.Activity = RunStateRecord::Idle;
    if (CmdLine && CmdLine->IsSwitchOn(QStringLiteral("NoAutostart"))) {
        StatusSink::current().SetRunControls(false);
        RunState.Request = RunStateRecord::Pause;
    } else {
        StatusSink::current().SetRunControls(true);
    }
    DoEvents();
}

void Shutdown() {
    if (gInstanceMutex) {
        gInstanceMutex->release();
        gInstanceMutex.reset();
    }
    // The global is cleared before the collection is freed.
    EVEChars = nullptr;
    gEVEChars.reset();
}

// Shutdown runs first, then the default account, the application and CmdLine. AppLog and the
// instance lock go last, after the objects that were created after them.
void ReleaseProcessObjects() {
    Shutdown();
    releaseDefaultAccount();
    releaseApplication();
    gMainWindow = {};
    CmdLine = nullptr;
    gCmdLine.reset();
    AppLog = nullptr;
    gAppLog.reset();
    gInstanceLock.reset();
}

void LoadDefaultAccount() {
    if (AppLog) {
        AppLog->WriteTrace(QStringLiteral("modApp:LoadDefaultAccount->"));
    }
    releaseDefaultAccount();
    gDefaultAccounts = std::make_unique<cEVEAPIKeys>();
    // The loop checks IsDefaultAccount again and does not break, so with several flagged accounts
    // the last one in the collection wins.
    gDefaultAccounts->GetEVEAPIKeys(QStringLiteral("WHERE DefaultAccount = 1"), QString());
    for (const auto& account : gDefaultAccounts->Items()) {
        if (account->IsDefaultAccount()) {
            gDefaultAccount = account.get();
        }
    }
    // Without a default account no character list is loaded, and DefaultChar stays null.
    if (!gDefaultAccount) {
        return;
    }
    gDefaultAccountChars = std::make_unique<cEVEChars>();
    gDefaultAccountChars->GetEVEChars(
        QStringLiteral("WHERE EVEUserID = ") + QString::number(gDefaultAccount->EVEUserID()),
        QStringLiteral("ORDER BY ID"));
    // Unlike the account loop, the first character with IsDefault set wins, in ID order.
    for (const auto& character : gDefaultAccountChars->Items()) {
        if (character->IsDefault()) {
            gDefaultChar = character.get();
            break;
        }
    }
}

const cEVEAPIKey* DefaultAccount() {
    return gDefaultAccount;
}

const cEVEChar* DefaultChar() {
    return gDefaultChar;
}

// For example, real characters with API keys and IDs 2 and 5 give "2,3|5,3". Virtual characters
// and characters without a key are left out.
QString DefaultUpdateChars() {
    if (AppLog) {
        AppLog->WriteTrace(QStringLiteral("modApp:DefaultUpdateChars->"));
    }
    cEVEChars characters;
    characters.GetEVEChars(QString(), QStringLiteral("ORDER BY ID"));
    QStringList entries;
    for (const auto& character : characters.Items()) {
        if (!character->IsVirtualChar() && character->HasAPIKey()) {
            entries << QString::number(character->ID()) + QStringLiteral(",3");
        }
    }
    return entries.join(u'|');
}

void LoadCharacters() {
    EVEChars = nullptr;
    gEVEChars = std::make_unique<cEVEChars>();
    EVEChars = gEVEChars.get();
    // By row, so the cycle walks the characters in one order on every backend.
    if (!gEVEChars->GetEVEChars(QString(), QStringLiteral("ORDER BY ID"))) {
        if (AppLog) {
            AppLog->WriteLog(cAppLog::ApplicationError,
                             QStringLiteral("Error loading characters from database"));
        }
        // A character that does not load (its account row is missing) is left out; the others
        // are downloaded as usual. A list that could not be read at all stays empty.
        for (const std::int32_t id : gEVEChars->SkippedIDs()) {
            const QString text = QStringLiteral(
                                     "Character ID %1 could not be loaded (is its account row "
                                     "missing?); it is left out of the downloads.")
                                     .arg(id);
            if (AppLog) {
                AppLog->WriteLog(cAppLog::ApplicationError, text);
            }
            StatusSink::current().AddHistory(text);
        }
        // An empty SkippedIDs after a failure means the whole read failed. The collection is
        // cleared and no "Char Info" entry is logged.
        if (gEVEChars->SkippedIDs().isEmpty()) {
            gEVEChars->Clear();
            StatusSink::current().AddHistory(
                QStringLiteral("Error loading characters from database"));
            return;
        }
    }
    // One log entry per loaded character, with its fields joined by CRLF.
    for (const auto& character : gEVEChars->Items()) {
        logInfo(QStringList{
            QStringLiteral("Char Info"), QStringLiteral("CharName: ") + character->EVECharName(),
            QStringLiteral("CharacterID: ") + QString::number(character->EVEcharID()),
            QStringLiteral("EVEUserID: ") + QString::number(character->EVEUserID()) +
                QStringLiteral(", ") + QStringLiteral("(") + character->RealUserIDs() +
                QStringLiteral(")"),
            QStringLiteral("CorpID: ") + QString::number(character->EVECorpID()),
            QStringLiteral("CorpName: ") + character->EVECorpName()}
                    .join(QStringLiteral("\r\n")));
    }
}

QStringList UnmatchedUpdateChars() {
    QStringList entries;
    // Without the application there are no entries to check, so the list is empty.
    if (!Application) {
        return entries;
    }
    // An entry matches by database ID (ID()), not by EVE character ID. While EVEChars is unset,
    // every entry counts as unmatched.
    for (const cApplication::UpdateChar& entry : Application->UpdateChars()) {
        // A stored character that did not load has been named already.
        const bool stored =
            EVEChars && (std::any_of(EVEChars->Items().cbegin(), EVEChars->Items().cend(),
                                     [&](const auto& c) { return c->ID() == entry.id; }) ||
                         EVEChars->SkippedIDs().contains(entry.id));
        if (!stored) {
            // The flags are kept, so the entry reads as it does in the setting, for example "7,3".
            entries << QStringLiteral("%1,%2").arg(entry.id).arg(entry.flags);
        }
    }
    return entries;
}

void ReportUnmatchedUpdateChars() {
    const QStringList entries = UnmatchedUpdateChars();
    if (entries.isEmpty()) {
        return;
    }
    const QString text = QStringLiteral(
                             "UpdateChars entries that match no stored character: %1 "
                             "(an entry starts with the character's ID in the "
                             "database, not its EVE character ID)")
                             .arg(entries.join(u'|'));
    logInfo(text);
    StatusSink::current().AddHistory(text);
}

std::unique_ptr<cEVEAPIKey> GetCharAPIKey(const cEVEChar& character) {
    if (AppLog) {
        AppLog->WriteTrace(QStringLiteral("modApp:GetCharAPIKey->"), character);
    }
    auto account = std::make_unique<cEVEAPIKey>();
    // The caller owns the returned account; a failed Load gives null.
    if (!account->Load(character.IDAPIKey())) {
        return nullptr;
    }
    return account;
}

int DeleteOldLogs(const QString& pattern) {
    // Without the application the folder is empty, and nothing is deleted.
    return DeleteOldLogs(pattern, Application ? Application->LogPath() : QString());
}

int DeleteOldLogs(const QString& pattern, const QString& folder) {
    if (AppLog) {
        AppLog->WriteTrace(QStringLiteral("modApp:DeleteOldLogs->"), pattern);
    }
    if (folder.isEmpty()) {
        return 0;
    }
    const QDate today = Now().date();
    const QDir dir(folder);
    int deleted = 0;
    for (const QFileInfo& file : dir.entryInfoList({pattern}, QDir::Files)) {
        const QDate changed = file.lastModified().date();
        // daysTo counts calendar days, ignoring the time of day, so a file changed on the 1st is
        // deleted from the 15th on. A file that fails to be removed is not counted.
        if (changed.daysTo(today) >= 14 && QFile::remove(file.filePath())) {
            ++deleted;
        }
    }
    return deleted;
}

}  // namespace modApp
