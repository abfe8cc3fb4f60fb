// A member read back from a set: the unpacking program at its front, the ZIP archive after it
// with the files it unpacks and the name of its verification list in the archive's comment, and
// with `verify` every file's data against its size and CRC, as the unpacking program checks
// them before it names the file in its list. The names of the list and of the entries are held
// to the unpacking program's own rules.
#pragma once

#include "tools/packer/MemberArchive.h"
#include "tools/packer/MemberBytes.h"

#include <cstdint>
#include <string>
#include <vector>

enum class StubKind { Unknown, Linux, Dos };

struct MemberListing {
    StubKind Stub = StubKind::Unknown;
    std::string Comment;       // as the archive holds it
    unsigned ListNumber = 0;   // n of the ZIP<n>.VER the comment names, 0 when it names none
    FolderSummary Summary;     // its files and folders, in the archive's order
    uint64_t ArchiveStart = 0; // where the archive's first entry begins: the program's size
};

// A fault of a member, at an offset in it where one is known: that of the entry it concerns,
// or where the archive's entries break off.
struct MemberFault {
    bool Located = false;
    uint64_t Offset = 0;
    std::string Entry; // the file or folder, or empty for the archive as a whole
    std::string What;
    bool Directory = false; // the entries lead to a central directory that does not read
};

// Reads the member's archive; answers false when it is no archive the unpacking program reads
// (one fault then says why and, where it can, where its entries break off), and puts every
// damaged file into `faults`.
bool ReadMemberContents(const MemberBytes& member, bool verify, MemberListing* listing,
                        std::vector<MemberFault>* faults);

// "a Linux program", "a DOS program", ...
const char* StubKindName(StubKind kind);
