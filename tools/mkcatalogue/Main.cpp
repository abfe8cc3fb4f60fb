// mkcatalogue: compiles a message catalogue source into the catalogue file the installer reads.
#include "tools/mkcatalogue/CatalogueSource.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

std::string Program = "mkcatalogue"; // as it was called

void Usage(std::ostream& out) {
    out << "usage: " << Program
        << " SOURCE OUTPUT\n"
           "Compiles a message catalogue source (UTF-8, one \"number text\" line per message,\n"
           "# starts a comment) into the installer's catalogue file, for example INSTENG.DIP.\n"
           "Refuses a source with a missing or repeated message, a text of 200 characters or\n"
           "more, a character that code page 437 lacks, or a format whose placeholders do not\n"
           "fit the installer's arguments; each refusal names its line.\n"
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
    const std::string temporary = std::string(argv[2]) + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(build.File.data()),
              static_cast<std::streamsize>(build.File.size()));
    out.close();
    if (!out || std::rename(temporary.c_str(), argv[2]) != 0) {
        std::remove(temporary.c_str());
        std::cerr << Program << ": cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
