// What every fuzz target shares: a simulated machine whose faults abort (so the fuzzer sees
// them), scratch folders for the drives, and ways to cut one input into several files.
#pragma once

#include "tests/support/HostFiles.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A fresh machine and installer state, with drives A and C over empty scratch folders and C
// current. Answers the scratch folder. The folders are made once and only emptied between
// inputs, which keeps an input cheap; a target that puts back what it changed keeps them as
// they are.
std::string FreshFuzzMachine(bool keepFiles = false);

// Splits the input at the first occurrence of a separator, for targets that need two files.
void SplitInput(const uint8_t* data, size_t size, std::string* first, std::string* second);
// Splits the input at every separator into at most `most` parts; the last part keeps the rest,
// separators and all.
std::vector<std::string> SplitInputs(const uint8_t* data, size_t size, size_t most);

// The shipped English catalogue, read once.
const std::string& EnglishCatalogue();
// Makes `bytes` the installer's catalogue without a file (as start-up leaves it loaded).
void UseFuzzCatalogue(const std::string& bytes);

[[noreturn]] void FuzzFailure(const std::string& what);
