// The names DOS takes for files: 8.3 names of its characters, and the devices it opens in
// place of a file of their names.
#pragma once

#include <string>

// A DOS 8.3 file name: 1 to 8 characters, optionally a dot and 1 to 3 more, of the characters
// DOS allows in names, and not a device name.
bool IsDosName(const std::string& name);

// The DOS device a name stands for, whatever its extension ("CON" for "con.voc"), or "" when it
// stands for none. For a path (names joined by \ or /), the first of its names that does.
std::string DosDeviceOf(const std::string& name);
