#pragma once

#include <QString>
#include <cstdint>
#include <exception>

class cDBConnection;
class cEVEChar;

// What every part of the download cycle says and asks: the texts of a character and a side, the
// step boxes, the history and the log, and whether the user stopped the cycle.
namespace CycleLines {

// The source of the cycle's own log lines.
QString CycleSource();

// "Personal" (side 1) or "Corporation".
QString SideText(std::int32_t side);
// "Name, Corporation".
QString CharText(const cEVEChar& character);

// A pause or an exit asked for by the user (not a stop of the database).
bool UserStop();
// The EVE API requests of the process that handed back no document so far.
std::int64_t FailedRequests();
// The application's connection; null without one.
cDBConnection* Database();

void LogInfo(const QString& text);
// A failure line in the log.
void LogError(const QString& text);
// Writes the failure line of a caught failure and hands it back.
QString LogFailure(const QString& source, const std::exception& failure);
// Puts the step into the two step boxes and writes it to the log.
void ShowStep(const QString& step, const QString& character);
// One history line, and a turn of the user interface.
void AddHistory(const QString& text);
// A finished step's records go to the file, so the log shows how far the cycle came.
void FlushLog();

}  // namespace CycleLines
