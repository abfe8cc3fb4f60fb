// unpacker: the program every member starts with. The installer writes a member out as TEMP.EXE
// in the install directory and runs "temp -d -o" there; the program unpacks the ZIP archive
// appended to its own file and writes the member's verification list ZIP<n>.VER.
#include "tools/unpacker/Unpack.h"

#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace {

void Usage(std::ostream& out) {
    out << "usage: temp [-d] [-o]\n"
           "Unpacks the archive appended to this program into the current directory, checks\n"
           "every file's CRC and writes the list ZIP<n>.VER of what it unpacked.\n"
           "  -d  recreate the folders stored in the archive; without it every file lands\n"
           "      in the current directory under its own name and folders are skipped\n"
           "  -o  replace existing files; without it an existing file stops the unpacking\n"
           "      before anything is written\n"
           "  -h, --help  show this text\n";
}

} // namespace

int main(int argc, char** argv) {
    UnpackOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            Usage(std::cout);
            return UnpackDone;
        }
        if (argument.size() < 2 || argument[0] != '-' ||
            argument.find_first_not_of("doDO", 1) != std::string::npos) {
            std::cerr << "temp: unknown argument " << argument << "\n";
            Usage(std::cerr);
            return UnpackUsage;
        }
        for (char flag : argument.substr(1)) {
            if (flag == 'd' || flag == 'D')
                options.Directories = true;
            else
                options.Overwrite = true;
        }
    }
    // The installer may run a copy of the member from memory, so the archive is read through
    // the link to the running program itself rather than through a name.
    std::error_code failure;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", failure).string();
    std::string error;
    const int code = Unpack("/proc/self/exe", ".", failure ? "" : self, options, std::cout, &error);
    if (code != UnpackDone) {
        // Under the installer the standard output goes to the log, which then tells why.
        if (!isatty(STDOUT_FILENO))
            std::cout << "temp: " << error << "\n";
        std::cout.flush();
        std::cerr << "temp: " << error << "\n";
    }
    return code;
}
