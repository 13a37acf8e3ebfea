#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/modApp.h"

class cCmdLine;
class cEVEAPIKey;
class cEVEChar;

// The program's start sequence and what it keeps for the run: the single instance, the
// configuration and the database, the characters and their accounts, the named lock, and the
// removal of old log files. It stands on the subsystems; the download cycle and the windows stand
// on it.
namespace modApp {

// The command line as the system hands it over: on Windows the raw text after the program's
// own path, elsewhere the argument list without the program.
class CommandLineInput {
public:
    static CommandLineInput fromText(const QString& rawText);
    static CommandLineInput fromArguments(const QStringList& arguments);
    // Runs the matching parser of cCmdLine.
    bool parseInto(cCmdLine& cmdLine) const;

    // The switches the program does not read, as they were written. Those written "--Name"
    // (this program's own form, outside Windows) are refused: a mistyped "--Onec" must not run
    // a different job. The others (the desktop product's "/Name", a bare word, anything of the
    // Windows command line) are only named: a shortcut made for the desktop product may carry
    // switches that it ignored, and such a start goes on as it always did.
    struct UnknownSwitches {
        QStringList refused;
        QStringList ignored;
    };
    UnknownSwitches unknownSwitches() const;

private:
    std::optional<QString> m_text;
    QStringList m_arguments;
};

// What the start sequence asks of the main window in a run with one; a run without a window
// leaves both empty.
struct MainWindowHooks {
    // Loads the main window (it restores its position and prepares the tray icon) and sets up
    // its wallet list; runs once the configuration and the database are ready.
    std::function<void()> load;
    // Gives the main window its minimise button.
    std::function<void()> setMinimizeBox;
};

// What "help" (also "?" and "-h") or "version" asks for: the switches the program reads, or its
// name and version. Nothing when neither is given. The program prints the text and ends with
// status 0 before it takes the single-instance lock or reads the configuration; "help" wins
// when both are given.
std::optional<QString> InformationRequest(const cCmdLine& switches);

// The start sequence: refuses a second instance, creates AppLog, CmdLine and Application,
// applies "Config" and "CurrentUser", loads the configuration and opens the database, deletes
// old log files, records "Debug" and "UseAltMD5", loads the main window and runs Init. On
// success the process-wide objects stay alive for the run; every failure has shown its message
// box when this returns.
int Main(const CommandLineInput& commandLine, const MainWindowHooks& window = {});

// The start of a command that runs beside a running instance (a login, a logout): the process
// objects, the configuration and the database as Main makes them, without the instance lock,
// the named lock, the characters or a window. ReleaseProcessObjects ends it.
int StartForCommand(const CommandLineInput& commandLine);

// The second half of the start: takes the named lock "Ledgerfox", loads the characters, gives
// the main window its minimise button and sets the run state (paused when "NoAutostart" is on).
void Init();

// Run by the main window when it unloads: releases the named lock and the characters.
void Shutdown();

// The end of the process: releases Application (which saves the download switches after a
// successful start), CmdLine, AppLog and the instance lock, and clears the globals.
void ReleaseProcessObjects();

// Loads the default account (the last of "WHERE DefaultAccount = 1" whose flag is set) and the
// first character of that account whose DefaultChar is set. Nothing reads them during a cycle.
void LoadDefaultAccount();
// What LoadDefaultAccount found; null when none (released by ReleaseProcessObjects).
const cEVEAPIKey* DefaultAccount();
const cEVEChar* DefaultChar();
// The default of the "UpdateChars" setting: "ID,3" for every real character with an API key,
// in the order of a fresh load of every character, joined by "|"; empty when there is none.
QString DefaultUpdateChars();
// Creates EVEChars, loads every character into it and logs a "Char Info" entry for each. A
// character that does not load is left out: "Error loading characters from database" and a line
// that names it go to the log, the line also to the history. When the list cannot be read at
// all the collection stays empty.
void LoadCharacters();
// The entries of "UpdateChars" ("id,flags") whose id is the ID of no stored character (neither
// one in EVEChars nor one that did not load).
QStringList UnmatchedUpdateChars();
// Says those entries in the log and the history, so that a list of wrong ids does not run
// empty cycles in silence.
void ReportUnmatchedUpdateChars();
// The account of a character (by its IDAPIKey); null when it does not load.
std::unique_ptr<cEVEAPIKey> GetCharAPIKey(const cEVEChar& character);

// Deletes every file matching `pattern` in the log folder whose last change lies 14 or more
// calendar days before today; returns how many were deleted.
int DeleteOldLogs(const QString& pattern);
int DeleteOldLogs(const QString& pattern, const QString& folder);

}  // namespace modApp
