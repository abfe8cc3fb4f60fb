// A compiled message catalogue INST*.DIP checked as the installer reads it: every message the
// installer shows has a text there, within the installer's 199 characters, with the
// placeholders the message's use allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The installer reads a catalogue of less than 64 KB whole, and none larger.
constexpr size_t LargestCatalogue = 0xFFFF;

// What is wrong with a catalogue of `size` bytes before a byte of it is read: one too large, or
// empty, whose texts the installer never reads; empty when the size is one it reads.
std::string CatalogueSizeFault(uint64_t size);

// What is wrong with the catalogue's bytes, each fault naming the message and the offset in the
// file; empty when the installer can show every message from it.
std::vector<std::string> CatalogueFaults(const std::string& bytes);

// The texts the catalogue holds for the installer's messages.
size_t CatalogueTexts(const std::string& bytes);
