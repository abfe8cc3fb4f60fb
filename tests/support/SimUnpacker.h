// The unpacking program inside the simulated machine: the rules both real programs share
// (tools/unpacker/common/), the rollback journal's part among them, over the machine's own DOS
// calls, as UNPACKER.EXE makes them. Every call it makes can fail or stop the machine like the
// installer's own, so a test can cut a run anywhere, inside a member too.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A member as the packer makes one: a stub with the ZIP archive of `files` appended (relative
// names with '/'; a name that ends in '/' is a folder), its list ZIP<number>.VER.
std::string MakeUnpackingMember(int number,
                                const std::vector<std::pair<std::string, std::string>>& files);

// Makes the command interpreter run "temp.exe -d -o > temp.log" with the shared rules: temp.log
// takes what they print, and TEMP.EXE in the current directory is the member.
void InstallSimUnpacker();
