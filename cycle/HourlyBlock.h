#pragma once

#include <QDateTime>
#include <cstdint>

#include "app/db/modSQL.h"

class CycleDatabase;
class EsiClient;
struct CycleOutcome;

// The block a cycle runs once more than one clock-hour boundary passed since it last ran: item
// values (EVE Central, or ESI's prices through `esi` when it is given), the EVE API's reference
// types and the outposts, each behind its download switch. One program on a database runs it at
// a time; the others count it as run.
class HourlyBlock {
public:
    // False when the database stopped the block and could not be used again.
    bool Run(CycleOutcome& outcome, CycleDatabase& database, EsiClient* esi);

    QDateTime LastRun() const { return m_lastRun; }
    void setLastRun(const QDateTime& when) { m_lastRun = when; }

    // The number of clock-hour boundaries passed from `from` to `to`.
    static std::int64_t HourBoundaries(const QDateTime& from, const QDateTime& to);

private:
    QDateTime m_lastRun = ZeroDateTime();
};
