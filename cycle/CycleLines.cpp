/*
 * Gathers what every part of the download cycle shares: the texts of a character and a side, the
 * user-stop check, the count of failed requests, and the log, step and history outputs. The log
 * helpers write nothing while AppLog is null, and Database gives null without an Application.
 * ShowStep and AddHistory both go through StatusSink::current(); AddHistory also runs DoEvents, so
 * the interface turns after each history line.
 */
#include "cycle/CycleLines.h"

#include "accounts/cEVEChar.h"
#include "api/cXMLCacheFile.h"
#include "app/RunTimeError.h"
#include "app/StatusSink.h"
#include "app/UiPump.h"
#include "app/cAppLog.h"
#include "app/config/cApplication.h"
#include "app/modGlobal.h"

namespace CycleLines {

QString CycleSource() {
    return QStringLiteral("frmMainHelper:MainGetAPI->");
}

QString SideText(std::int32_t side) {
    return side == 1 ? QStringLiteral("Personal") : QStringLiteral("Corporation");
}

QString CharText(const cEVEChar& character) {
    return character.EVECharName() + QStringLiteral(", ") + character.EVECorpName();
}

bool UserStop() {
    // Only Request values above 2 count as a user stop. The database's own stop is kept apart in
    // RunState.DatabaseStop, which CycleOutcome::Judge checks separately.
    return RunState.Request > 2;
}

std::int64_t FailedRequests() {
    // This is a running total for the whole process, not a count for one cycle. Callers take it
    // before a step and compare it after, as Judge does with failedBefore.
    return cXMLCacheFile::ProcessTotals().failed;
}

cDBConnection* Database() {
    return Application ? Application->DBCon() : nullptr;
}

void LogInfo(const QString& text) {
    if (AppLog) {
        AppLog->WriteLog(cAppLog::InfoMsg, text);
    }
}

void LogError(const QString& text) {
    if (AppLog) {
        AppLog->WriteLog(cAppLog::ApplicationError, text);
    }
}

QString LogFailure(const QString& source, const std::exception& failure) {
    // A RunTimeError gives its own number, source and description. Any other exception is written
    // with number 0, a fixed source and its what() text.
    const auto* runTime = dynamic_cast<const RunTimeError*>(&failure);
    const QString line = runTime ? cAppLog::FailureText(source, runTime->number(),
                                                        runTime->source(), runTime->description())
                                 : cAppLog::FailureText(source, 0, QStringLiteral("Foxfetch"),
                                                        QString::fromLocal8Bit(failure.what()));
    LogError(line);
    return line;
}

void ShowStep(const QString& step, const QString& character) {
    StatusSink::current().ShowStep(step, character);
    LogInfo(character + QStringLiteral(" - ") + step);
}

void AddHistory(const QString& text) {
    StatusSink::current().AddHistory(text);
    DoEvents();
}

void FlushLog() {
    if (AppLog) {
        AppLog->Flush();
    }
}

}  // namespace CycleLines
