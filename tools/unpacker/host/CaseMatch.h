// Names as DOS and the installer's drives match them, without regard to case, over a Linux
// directory that tells them apart.
#pragma once

#include "tools/unpacker/common/EntryNames.h"

#include <stdint.h>

// `target`, relative to the open `directory`, as the directory holds it: a folder or file that
// is there under the same name in another case is taken under its own, so that "README.TXT"
// replaces the "readme.txt" an earlier member unpacked, as DOS, which has one name for both, and
// the installer's drives do. `path` has room for TargetMax + 1 characters.
void OnDisk(int directory, const char* target, char* path);
