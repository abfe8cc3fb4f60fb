// The unpacking program, the same on Linux and DOS: run as "temp -d -o" in a directory, it
// unpacks the ZIP archive at the end of its own file there, checks each file's size and CRC,
// writes the verification list ZIP<n>.VER that the archive's comment names and prints what it
// unpacks. Every entry is checked before anything is written.
#pragma once

#include <stdint.h>

struct Message;
struct UnpackSystem;

// The exit codes.
constexpr int UnpackDone = 0;
constexpr int UnpackDamaged = 1; // no archive, a damaged one, a file that cannot be written
constexpr int UnpackUsage = 2;   // a malformed command line
constexpr int UnpackRefused = 3; // an entry that must not be unpacked, or a file in the way

struct UnpackOptions {
    bool Folders = false;   // -d: recreate the stored folders; otherwise all files go flat
    bool Overwrite = false; // -o: replace existing files; otherwise an existing one refuses all
};

// Unpacks into the system's directory; on failure `error` says why, and no file the list would
// name is left half written. Answers an exit code.
int Unpack(UnpackSystem& system, UnpackOptions options, Message& error);

// The whole program: its arguments, the unpacking, and its error on the standard error and,
// when the standard output is not a terminal (as when it goes into temp.log), there too.
int RunUnpacker(UnpackSystem& system, int argc, char** argv);
