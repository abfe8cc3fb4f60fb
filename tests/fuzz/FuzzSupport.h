// What every fuzz target shares: a simulated machine whose faults abort (so the fuzzer sees
// them), and a scratch folder for the drives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A fresh machine and installer state, with drives A and C over empty scratch folders and C
// current. Answers the scratch folder.
std::string FreshFuzzMachine();

// Splits the input at the first occurrence of a separator, for targets that need two files.
void SplitInput(const uint8_t* data, size_t size, std::string* first, std::string* second);

[[noreturn]] void FuzzFailure(const std::string& what);
