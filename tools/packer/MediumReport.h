// packer --list and --check: a laid-out medium, or a folder of volumes, read back as the
// installer would read it, without installing anything.
#pragma once

#include <ostream>
#include <string>

// Lists what the folder holds: the installer, its settings and catalogues, each set with its
// volumes, each member with its files and sizes, and the room each set needs. Answers the exit
// code: 0, or 1 when the folder holds no medium or a set cannot be read to its end.
int ListMedium(const std::string& folder, std::ostream& out);

// Checks everything the installer relies on: the volumes' numbers and the set's header, the
// members' boundaries across the volumes, each member's archive, CRCs and list name, the
// settings and the catalogues. Ends with one line that says all is good, or what is wrong and
// where; answers 0, or 1 on any fault.
int CheckMedium(const std::string& folder, std::ostream& out);
