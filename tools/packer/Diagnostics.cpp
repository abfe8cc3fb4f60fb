/*
 * Keeps the program's name in a function's static, ready at first use, and puts it before each
 * message; a null or empty argv[0] changes nothing.
 */
#include "tools/packer/Diagnostics.h"

#include <filesystem>
#include <iostream>

namespace {

std::string& Name() {
    static std::string name = "packer";
    return name;
}

} // namespace

void SetProgramName(const char* argv0) {
    if (argv0 != nullptr && *argv0 != '\0')
        Name() = std::filesystem::path(argv0).filename().string();
}

const std::string& ProgramName() {
    return Name();
}

bool Fail(const std::string& message) {
    std::cerr << Name() << ": " << message << "\n";
    return false;
}
