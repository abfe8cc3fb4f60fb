// The packer's command line: its options, their help text, and what cannot go together.
#pragma once

#include "tools/packer/PackRequest.h"

#include <ostream>

void PrintUsage(std::ostream& out);

// Reads the options and folders of argv into `request`. Answers 0 to go on, -1 after the help
// was shown, otherwise the exit code of a command line that cannot be read (2).
int ParseArguments(int argc, char** argv, PackRequest* request);

// What the request asks that cannot go together, or nullptr.
const char* FindConflict(const PackRequest& request);
