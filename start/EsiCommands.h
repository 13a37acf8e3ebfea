#pragma once

class cCmdLine;

// The commands of EVE SSO on the command line: "Login" logs a character in (the address to
// open is printed; the browser's redirect or the pasted callback address answers it) and stores
// it, "Logout=<characterID>" revokes and removes a login. They run beside a running instance,
// on a program started with modApp::StartForCommand, and end the program.
namespace EsiCommands {

// Whether the command line asks for a login or a logout.
bool Requested(const cCmdLine& switches);

// Runs the command; the exit status (modApp::ExitSuccess or modApp::ExitCommandFailed).
int Run(const cCmdLine& switches);

}  // namespace EsiCommands
