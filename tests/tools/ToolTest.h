// What the tests of the distribution tools share: temporary folders, files, and running a tool
// as a program in a folder of its own.
#pragma once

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

// A folder under /tmp that goes away with the object.
struct TempFolder {
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string Path;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes); // makes the parent folders
bool FileExists(const std::string& path);
// Every file and folder below `folder`, as "NAME" and "SUB/NAME", folders ending in '/'.
std::vector<std::string> ListTree(const std::string& folder);
