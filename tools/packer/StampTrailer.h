// The stamp trailer the installer carries at the end of its own file and passes on to the game:
// the bytes 76 98 34 12 and a 30-byte block the installer copies without looking inside.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t StampBlockSize = 30;
constexpr size_t StampTrailerSize = 4 + StampBlockSize;

// A block from UTF-8 text: in code page 437, as DOS shows it, padded with blanks to 30 bytes;
// longer text, or a character code page 437 lacks, is refused.
bool StampBlockFromText(const std::string& text, std::string* block, std::string* error);
// A block from 60 hexadecimal digits; blanks and colons between the bytes are allowed.
bool StampBlockFromHex(const std::string& hex, std::string* block, std::string* error);

// Longer than the trailer, with the signature where the trailer would begin.
bool HasStampTrailer(const std::string& program);
// The program with `block` in a trailer at its end, in place of the trailer it had.
std::string WithStampTrailer(const std::string& program, const std::string& block);

// The stamp a program carries, as a person reads it: its text, or its bytes in hexadecimal, or
// "no stamp".
std::string StampShown(const std::string& program);
