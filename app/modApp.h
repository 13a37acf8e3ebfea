#pragma once

#include <QString>
#include <concepts>
#include <cstdint>
#include <type_traits>

#include "app/Money.h"
#include "app/cAppLog.h"
#include "app/modGlobal.h"

// The small helpers every part leans on: the exit statuses, the status line, counts as the
// status line shows them, and the SQL conditions that select a character's rows. The start
// sequence, which stands on the subsystems, is in start/modAppStart.h.
namespace modApp {

// What `Main` returns, and so the exit status of the process.
enum ExitStatus : int {
    ExitSuccess = 0,
    ExitAlreadyRunning = 2,  // another instance of this executable is running
    ExitConfigNotFound = 3,  // the file named by "Config" does not exist
    ExitDatabaseFailed = 4,  // the database is not configured or does not open
    ExitStartFailed = 5,     // any other start failure (see the log)
    ExitCycleFailed = 6,     // "Once": a step of the cycle failed (listed in the summary)
    ExitCommandFailed = 7,   // "Login" or "Logout" did not end as asked (its line says why)
    ExitUsage = 8,           // a switch written "--Name" that the program does not know
};

inline constexpr const char* kAppTitle = "Foxfetch";
inline constexpr const char* kInitFailedTitle = "Initialisation failed";

// One line in the status bar (through the installed StatusSink); with `beep` the sink sounds
// the bell and the user interface gets a turn.
void StatusMsg(const QString& text, bool beep = false);

// delimiter + text + delimiter
QString Enclose(const QString& text, const QString& delimiter);

// "#,##0" in the grouping of the current locale, as running counts are shown.
QString FormatCount(std::int64_t value);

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
