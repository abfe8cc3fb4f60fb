// What the tests of the distribution tools share: running a tool as a program in a folder of
// its own, listing what it made, and bytes to pack that do not compress.
#pragma once

#include "tests/support/HostFiles.h"

#include <cstddef>
#include <cstdint>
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

// `size` bytes that do not compress, the same for the same `seed`, so that members span volumes
// as the cases expect.
std::string Noise(size_t size, uint32_t seed);
