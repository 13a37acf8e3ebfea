#pragma once

#include <QString>
#include <QStringList>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "app/Money.h"
#include "app/cAppLog.h"
#include "app/modGlobal.h"

class cCmdLine;
class cEVEAPIKey;
class cEVEChar;

// The program's entry and the small helpers every part leans on: the start sequence, the status
// line, the SQL conditions that select a character's rows, and the removal of old log files.
namespace modApp {

// What `Main` returns, and so the exit status of the process.
enum ExitStatus : int {
    ExitSuccess = 0,
    ExitAlreadyRunning = 2,  // another instance of this executable is running
    ExitConfigNotFound = 3,  // the file named by "Config" does not exist
    ExitDatabaseFailed = 4,  // the database is not configured or does not open
    ExitStartFailed = 5,     // any other start failure (see the log)
    ExitCycleFailed = 6,     // "Once": a step of the cycle failed (listed in the summary)
};

inline constexpr const char* kAppTitle = "Foxfetch";
inline constexpr const char* kInitFailedTitle = "Initialisation failed";

// The command line as the system hands it over: on Windows the raw text after the program's
// own path, elsewhere the argument list without the program.
class CommandLineInput {
public:
    static CommandLineInput fromText(const QString& rawText);
    static CommandLineInput fromArguments(const QStringList& arguments);
    // Runs the matching parser of cCmdLine.
    bool parseInto(cCmdLine& cmdLine) const;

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

// One line in the status bar (through the installed StatusSink); with `beep` the sink sounds
// the bell and the user interface gets a turn.
void StatusMsg(const QString& text, bool beep = false);

// Deletes every file matching `pattern` in the log folder whose last change lies 14 or more
// calendar days before today; returns how many were deleted.
int DeleteOldLogs(const QString& pattern);
int DeleteOldLogs(const QString& pattern, const QString& folder);

// delimiter + text + delimiter
QString Enclose(const QString& text, const QString& delimiter);

// What the SQL helpers need of a character.
template <typename T>
concept WhereSQLCharacter = requires(const T& c) {
    { c.IsVirtualChar() } -> std::convertible_to<bool>;
    c.RealCharIDs();
    c.EVEcharID();
    c.RealUserIDs();
    c.EVEUserID();
};

namespace detail {
inline QString sqlText(const QString& value) {
    return value;
}
inline QString sqlText(const Money& value) {
    return value.toString();
}
template <typename T>
requires std::is_integral_v<T> QString sqlText(T value) {
    return QString::number(value);
}
template <typename T, typename... Rest>
void traceWhere(const QString& source, const T& character, const Rest&... rest) {
    if (!AppLog) {
        return;
    }
    if constexpr (requires { T::TypeName(); }) {
        AppLog->WriteTrace(source, character, rest...);
    } else {
        AppLog->WriteTrace(source, rest...);
    }
}
}  // namespace detail

// The condition that selects a character's personal rows, after `leading`:
// "CharacterID = 42 AND CharOrCorp = 1", or "CharacterID IN (...)" for a virtual character.
template <WhereSQLCharacter Char>
QString WhereSQLChar(const Char& character, const QString& leading) {
    detail::traceWhere(QStringLiteral("modApp:WhereSQLChar->"), character, leading);
    QString sql = leading;
    if (character.IsVirtualChar()) {
        sql += QStringLiteral("CharacterID IN ") + QStringLiteral("(") +
               detail::sqlText(character.RealCharIDs()) + QStringLiteral(")");
    } else {
        sql += QStringLiteral("CharacterID = ") + detail::sqlText(character.EVEcharID());
    }
    return sql + QStringLiteral(" AND CharOrCorp = ") + QStringLiteral("1");
}

// The condition that selects the corporation rows of a character's account:
// "EVEUserID = 7 AND CharOrCorp = 2", or "EVEUserID IN (...)" for a virtual character.
template <WhereSQLCharacter Char>
QString WhereSQLCorp(const Char& character) {
    detail::traceWhere(QStringLiteral("modApp:WhereSQLCorp->"), character);
    QString sql;
    if (character.IsVirtualChar()) {
        sql = QStringLiteral("EVEUserID IN ") + QStringLiteral("(") +
              detail::sqlText(character.RealUserIDs()) + QStringLiteral(")");
    } else {
        sql = QStringLiteral("EVEUserID = ") + detail::sqlText(character.EVEUserID());
    }
    return sql + QStringLiteral(" AND CharOrCorp = ") + QStringLiteral("2");
}

}  // namespace modApp
