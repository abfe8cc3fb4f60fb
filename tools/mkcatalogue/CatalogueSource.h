// Reading a catalogue source and building the catalogue file the installer reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CatalogueBuild {
    std::vector<uint8_t> File;       // the compiled catalogue
    std::vector<std::string> Errors; // "source:line: what is wrong"
    int Texts = 0;
};

// The numbers of every message the installer shows (base/Messages.def), in ascending order: the
// ones a source must give.
const std::vector<int>& RequiredMessages();

// Compiles UTF-8 source text (one "number text" line per message) into code page 437.
CatalogueBuild CompileCatalogue(const std::string& source, const std::string& sourceName);
