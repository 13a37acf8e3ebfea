#pragma once

// What the user asked of the download cycle and whether one is running. Window events (pause,
// continue, close) and signals talk to a running cycle only through this record; every long
// loop tests stopRequested() at its steps.
struct RunStateRecord {
    enum ActivityValue : int { Idle = 1, Busy = 2 };
    enum RequestValue : int { Run = 1, Pause = 3, Exit = 4 };

    int Activity = Idle;
    int Request = Run;
    // Set when the database refused the cycle's writes or lost its connection: the loops stop
    // as for a stop request, and the cycle, which clears it, decides what follows.
    bool DatabaseStop = false;

    bool stopRequested() const { return Request > 2 || DatabaseStop; }
};
