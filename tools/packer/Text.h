// Small helpers for the packer's texts: names in one case, as DOS takes them alike, and counts
// with their noun.
#pragma once

#include <cstdint>
#include <string>

// ASCII letters only, as DOS folds names; other bytes stay.
std::string UpperAscii(std::string text);
std::string LowerAscii(std::string text);

// "1 file", "3 files".
std::string Counted(uint64_t count, const char* thing);
