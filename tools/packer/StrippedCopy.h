// The programs the packer copies onto a medium go there without their symbols and debugging
// sections: a build's debug installer is megabytes larger than the program that runs.
#pragma once

#include <string>

// Whether a 64-bit ELF program carries a symbol table or debugging sections.
bool HasSymbols(const std::string& program);

// The program stripped of them by binutils' strip, with the stamp trailer it had kept at its
// end; a program without them (or not ELF, as the DOS programs) comes back as it is.
bool StrippedProgram(const std::string& program, std::string* stripped, std::string* error);
