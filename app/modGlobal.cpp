/*
 * Process-wide pointers, each null until set, and the run state.
 */
#include "app/modGlobal.h"

cAppLog* AppLog = nullptr;
cApplication* Application = nullptr;
cCmdLine* CmdLine = nullptr;
cEVEChars* EVEChars = nullptr;
RunStateRecord RunState;
