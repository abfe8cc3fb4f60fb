// The command interpreter of the host. When COMSPEC names a program, that program runs the line
// (with "/C" and the line as its two arguments). When COMSPEC is unset, a small interpreter of
// the platform's own runs it: the program found as ProgramLookup.h says, its arguments and
// redirections as CommandLine.h says, NUL as the null device. Either way no part of the line
// reaches a host shell, the program runs in the host folder of the current drive's current
// directory with no standard input unless one is redirected, and the interpreter waits for it.
// What it writes to standard output or error without redirection goes where the installer's own
// does, held while the screen is shown (ConsoleOutput.h); the screen is painted afresh afterwards.
#pragma once

#include "platform/Platform.h"

#include <string>

// The platform's own interpreter. Answers DosOk when it ran, whether the program was found or
// not (a line it cannot run is reported on standard error, as an interpreter at the prompt
// would report it).
DosError RunOwnInterpreter(const std::string& line);
// The program that COMSPEC names, with "/C" and the line. DosErrorFileNotFound when it cannot
// be started.
DosError RunNamedInterpreter(const std::string& comspec, const std::string& line);
