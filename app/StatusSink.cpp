/*
 * Holds the current status sink, never null: a dropping sink until one is installed.
 */
#include "app/StatusSink.h"

namespace {
NullStatusSink gNullSink;
StatusSink* gSink = &gNullSink;
}  // namespace

StatusSink& StatusSink::current() {
    return *gSink;
}

void StatusSink::install(StatusSink* sink) {
    gSink = sink ? sink : &gNullSink;
}
