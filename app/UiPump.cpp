/*
 * Keeps the current pump, the Qt event-loop pump unless another is installed; DoEvents hands each
 * turn to whichever is current.
 */
#include "app/UiPump.h"

#include <QCoreApplication>

namespace {
class QtPump final : public UiPump {
public:
    void processEvents() override {
        // Without an application object there is no event loop to run, so a turn does nothing.
        if (QCoreApplication::instance()) {
            QCoreApplication::processEvents();
        }
    }
};

QtPump gQtPump;
UiPump* gPump = &gQtPump;
}  // namespace

UiPump& UiPump::current() {
    return *gPump;
}

void UiPump::install(UiPump* pump) {
    gPump = pump ? pump : &gQtPump;
}

void DoEvents() {
    gPump->processEvents();
}
