// The Linux unpacking program's system: its own file through /proc/self/exe, the directory
// through a descriptor, zlib's inflate, the kernel's calls and nothing of a C library, so that
// every member starts small and fast.
#pragma once

#include "tools/unpacker/common/Unpacking.h"

struct Message;

// The program: unpacks into the current directory what its own file carries.
int UnpackerMain(int argc, char** argv);

// Unpacks the archive that `archivePath` carries at its end into `directory`, naming what it
// unpacks on `output` (a descriptor). `ownPath` is the running program's file, which no entry
// may replace ("" when there is none). Answers an exit code, with `error` on failure.
int UnpackArchiveFile(const char* archivePath, const char* directory, const char* ownPath,
                      UnpackOptions options, int output, Message& error);
