#pragma once

#include "app/RunState.h"

class cAppLog;
class cApplication;
class cCmdLine;
class cEVEChars;

// The process-wide objects. They live for the whole run and are touched only by the one thread
// that does all the work. Tests point them at objects of their own.
extern cAppLog* AppLog;
extern cApplication* Application;
extern cCmdLine* CmdLine;
extern cEVEChars* EVEChars;
extern RunStateRecord RunState;
