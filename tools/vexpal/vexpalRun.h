// The vexpal command: its options, checks and exit statuses, callable in-process by tests.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Runs vexpal with aArgs as its command line (aArgs[0] is the program name). Help, version
// and the summary of a written file go to out; a failure prints one line to err. Returns the
// exit status: 0 on success or --help/--version, 1 when the file cannot be written, 2 for a
// bad command line or stop list (nothing is written then).
int vexpalRun(const std::vector<std::string>& aArgs, std::ostream& out, std::ostream& err);
