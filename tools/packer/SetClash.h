// Members of one set that cannot all be installed one after the other: a later member that puts
// a folder where an earlier one put a file of the same name, or a file where one put a folder
// (names compared as DOS compares them, without regard to case). The unpacking program cannot
// replace the one with the other, on DOS or on Linux, and the installation stops there.
#pragma once

#include "tools/packer/RequiredSpace.h"

#include <string>
#include <vector>

struct SetClash {
    size_t Member = 0;       // the index of the member that cannot be unpacked
    size_t Earlier = 0;      // that of the member that put the other there; the same for a member
                             // that holds a file and a folder of one name
    std::string Name;        // as the member holds it; a folder's ends in '/'
    std::string EarlierName; // as the earlier member holds it
};

// Every clash of the set's members, in the order of the members that meet them.
std::vector<SetClash> FindSetClashes(const std::vector<MemberContent>& members);

// "its file "MAPS" stands where member 1 put the folder "MAPS/"", with members numbered from 1.
std::string ClashWords(const SetClash& clash);

// Whether a member of the set puts a file at `dosPath` ("BIN\GAME.EXE"), compared as DOS
// compares names.
bool SetHoldsFile(const std::vector<MemberContent>& members, const std::string& dosPath);
// The fault of a full set none of whose members holds the program the settings file `settings`
// names, which then never receives its stamp. A patch may leave the program the game has
// already; the packer holds a full set to it.
std::string UnstampedWords(const std::string& settings, const std::string& program,
                           const std::string& set);
