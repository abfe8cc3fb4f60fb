// Unpacking a member: the ZIP archive appended to this program, written out into a directory
// together with the member's verification list.
#pragma once

#include <ostream>
#include <string>

constexpr int UnpackDone = 0;
constexpr int UnpackDamaged = 1; // no archive, a damaged one, or a file that cannot be written
constexpr int UnpackUsage = 2;
constexpr int UnpackRefused = 3; // an entry that must not be unpacked, or a file in the way

struct UnpackOptions {
    bool Directories = false; // -d: recreate the stored folders; otherwise all files go flat
    bool Overwrite = false;   // -o: replace existing files; otherwise an existing one refuses all
};

// Where an entry lands, relative to the directory, with '/' between folders and no trailing
// '/'; or why it must not land anywhere. A name that ends in '/' or '\' is a folder.
bool EntryTarget(const std::string& name, bool keepDirectories, std::string* target,
                 bool* directory, std::string* reason);

// Unpacks the archive that `archivePath` carries at its end into `directory`, naming what it
// unpacks on `out`. `ownPath` is the running program's file, which no entry may replace ("" when
// it runs from a copy in memory).
// Answers an exit code; on failure `error` says why, and no file the list would name is left
// half written.
int Unpack(const std::string& archivePath, const std::string& directory, const std::string& ownPath,
           UnpackOptions options, std::ostream& out, std::string* error);
