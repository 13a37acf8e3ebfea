#pragma once

// "Let the user interface process pending messages": every long loop gives the event loop a
// turn through here, so timers, window events and network replies keep running while one
// thread does all the work. Tests install their own pump to count turns or to raise a stop
// request at a chosen moment.
class UiPump {
public:
    virtual ~UiPump() = default;
    virtual void processEvents() = 0;

    static UiPump& current();
    // Installs a pump (not owned); nullptr restores the default, which runs
    // QCoreApplication::processEvents() when an application object exists.
    static void install(UiPump* pump);
};

// Shorthand for UiPump::current().processEvents().
void DoEvents();
