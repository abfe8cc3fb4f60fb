// Where the host's command interpreter finds the program a command line names.
#pragma once

#include <string>

// The host file of the program `name` (code page 437, as written on the command line), or ""
// when there is none. A name with a drive or a backslash is a DOS path; any other name is looked
// up in the current directory of the current drive and then in each folder of the host's PATH
// (`searchPath`, folders separated by ':'). In each place a name without an extension is tried
// with .COM, .EXE and .BAT in that order and then as it stands, since host programs carry no
// extension; a name with one is tried as it stands only, as DOS does. Names are compared without
// regard to case. Only regular files count.
std::string FindProgram(const std::string& name, const std::string& searchPath);
