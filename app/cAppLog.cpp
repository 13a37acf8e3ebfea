#include "app/cAppLog.h"

// Placeholder until the log lands.
cAppLog::cAppLog() = default;
cAppLog::~cAppLog() = default;
void cAppLog::WriteLog(int, const QString&) noexcept {}
void cAppLog::setLogFolder(const QString& folder) {
    m_logFolder = folder;
}
QString cAppLog::TraceItem(const QString& text) {
    return text;
}
