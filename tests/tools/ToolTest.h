// What the tests of the distribution tools share: running a tool as a program in a folder of
// its own, and listing what it made.
#pragma once

#include "tests/support/HostFiles.h"

#include <string>
#include <vector>

struct ToolRun {
    int ExitCode = -1; // -1: killed or not started
    std::string Output;
    std::string Errors;
};

// Runs `arguments` (the program first) with `folder` as its current directory. With
// `fromMemory` the program runs from a copy in a memory file, as a host runs a program that
// lacks its execute bit.
ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& folder,
                bool fromMemory = false);

// Every file and folder below `folder`, as "NAME" and "SUB/NAME", folders ending in '/'.
std::vector<std::string> ListTree(const std::string& folder);
