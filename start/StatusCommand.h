#pragma once

#include <QString>

class cCmdLine;
class cDBConnection;

// "Status" on the command line: the feed status table, per character and feed, as aligned text
// columns or, with "json", as a JSON array of objects. It runs beside a running instance, on a
// program started with modApp::StartForCommand, and ends the program.
namespace StatusCommand {

// Whether the command line asks for the status.
bool Requested(const cCmdLine& switches);

// What the command prints: the exit status, standard output and the line for standard error.
struct Output {
    int status = 0;
    QString out;
    QString err;
};

// The table of the database as the command prints it; a database without the table gets the
// line naming the setup command (`connection` names the database in it).
Output Render(cDBConnection& db, const QString& connection, bool json);

// Prints the table of the program's database; the exit status (modApp::ExitSuccess or
// modApp::ExitCommandFailed).
int Run(const cCmdLine& switches);

}  // namespace StatusCommand
