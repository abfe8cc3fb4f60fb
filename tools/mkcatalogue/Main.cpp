// mkcatalogue: compiles a message catalogue source into the catalogue file the installer reads.
#include "tools/mkcatalogue/CatalogueSource.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Program = "mkcatalogue"; // as it was called

void Usage(std::ostream& out) {
    out << "usage: " << Program
        << " SOURCE OUTPUT\n"
           "Compiles a message catalogue source (UTF-8, one \"number text\" line per message,\n"
           "# starts a comment) into the installer's catalogue file, for example INSTENG.DIP.\n"
           "Refuses a source with a missing or repeated message, a text for a number the\n"
           "installer has no message of, a text of 200 characters or more, a character that\n"
           "code page 437 lacks, a format whose placeholders do not fit the installer's\n"
           "arguments, or a message shown as it stands that holds %% or a bare placeholder\n"
           "(%d), which the player would see as written; each refusal names its line. The\n"
           "output is never written over the source.\n"
           "  -h, --help  show this text\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 0 && argv[0] != nullptr)
        Program = std::filesystem::path(argv[0]).filename().string();
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(std::cout);
        return 0;
    }
    if (argc != 3) {
        Usage(std::cerr);
        return 2;
    }
    // The output must not be the source under another name, through a link or as itself:
    // replacing it would lose the texts being compiled.
    std::error_code unknown;
    if (std::filesystem::equivalent(argv[1], argv[2], unknown)) {
        std::cerr << Program << ": the output " << argv[2] << " is the source " << argv[1]
                  << "; nothing written\n";
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << Program << ": cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream source;
    source << in.rdbuf();
    const CatalogueBuild build = CompileCatalogue(source.str(), argv[1]);
    if (!build.Errors.empty()) {
        for (const std::string& error : build.Errors)
            std::cerr << error << "\n";
        return 1;
    }
    // A temporary of a new name beside the output, so that it replaces no file either; it
    // gets the mode a newly created file would have.
    std::string temporary = std::string(argv[2]) + ".XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    const mode_t mask = umask(0);
    umask(mask);
    bool written = descriptor >= 0 && fchmod(descriptor, 0666 & ~mask) == 0;
    for (size_t at = 0; written && at < build.File.size();) {
        const ssize_t done = write(descriptor, build.File.data() + at, build.File.size() - at);
        written = done > 0;
        at += written ? static_cast<size_t>(done) : 0;
    }
    if (descriptor >= 0 && close(descriptor) != 0)
        written = false;
    if (!written || std::rename(temporary.c_str(), argv[2]) != 0) {
        if (descriptor >= 0)
            std::remove(temporary.c_str());
        std::cerr << Program << ": cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
