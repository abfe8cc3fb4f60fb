// What the tests that install a game of their own under DOSBox share: the game's bytes, the
// installer's trailer, and whether the programs to pack and install it are there.
#pragma once

#include <cstddef>
#include <string>

std::string RandomBytes(size_t count, unsigned seed);

// The trailer the tests put at the end of INSTALL.COM, which it stamps onto the game.
std::string InstallerTrailer();

// Puts INSTALL.COM with that trailer and the English catalogue into a floppy's folder.
void PutFloppyInstaller(const std::string& folder);

// Empty when DOSBox, INSTALL.COM, UNPACKER.EXE and the packer are there, else what is missing.
std::string PackedInstallUnavailable();
