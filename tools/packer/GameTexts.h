// The message catalogues of a game: the shipped sources compiled with the game's name, its
// program and its sizes put in, and the manifest's own texts in place of the shipped ones.
#pragma once

#include "base/GameSettings.h"
#include "tools/packer/Distribution.h"
#include "tools/packer/Manifest.h"

#include <cstdint>
#include <string>
#include <vector>

// How the shipped texts name the game and the command that starts it.
constexpr const char* ShippedGameName = "Quarn";
constexpr const char* ShippedProgramWord = "VARLO";
// The install-type lines, of the types 1 to 3.
constexpr int FirstInstallTypeLine = 74;

struct GameTexts {
    std::string Name = ShippedGameName;
    ManifestPlace NamePlace;
    std::string Program = "varlo.exe";
    uint64_t TypeSpace[InstallTypes] = {}; // what each type's game takes once installed, bytes
    // false: the type's figure is an upper bound, its sets not built yet
    bool TypeSpaceKnown[InstallTypes] = {true, true, true};
    std::vector<ManifestText> Texts;
};

// The word that stands for a program in the texts: its path without the extension, in upper
// case ("VARLO" for varlo.exe).
std::string ProgramWord(const std::string& program);

// Puts `word` in place of each whole word `shipped` of `text`.
std::string ReplaceWord(const std::string& text, const std::string& shipped,
                        const std::string& word);

// Writes `megabytes` in place of the first number inside parentheses of an install-type line;
// a line without one stays as it is.
std::string WithSize(const std::string& text, uint64_t megabytes);

// Every source xxx.txt of `folder` compiled into INSTXXX.DIP with the catalogue compiler's
// checks. Faults name the manifest's line where a text came from the manifest.
bool CompileGameCatalogues(const std::string& folder, const GameTexts& texts,
                           std::vector<MediumFile>* catalogues, std::vector<std::string>* errors);
