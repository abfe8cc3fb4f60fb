// Any file may stand where a member's verification list should. VerifyFileList must answer
// what the list's lines say (read as a DOS program reads a text file: CR LF one line end,
// Ctrl-Z its end, at most 99 characters a line), and change nothing but the destination
// directory: when the list passes only the list goes, when it fails only the files placed there
// since the installation began, never a file below it, outside it or from before.
#include "base/Text.h"
#include "engine/FileList.h"
#include "engine/InstalledFiles.h"
#include "platform/common/DosFileSystem.h"
#include "platform/sim/SimMachine.h"
#include "tests/fuzz/FuzzSupport.h"

#include <filesystem>
#include <map>

namespace {

using Tree = std::map<std::string, std::string>;

// Every file below `folder`, by its path relative to it, with its bytes.
Tree FilesBelow(const std::string& folder) {
    Tree files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(folder).string()] =
                ReadHostFile(entry.path().string());
    return files;
}

// The lines as the installer takes them, each up to its first zero byte.
std::vector<std::string> ListLines(const std::string& bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size() && bytes[i] != '\x1A'; ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        text += bytes[i];
    }
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = at;
        while (end < text.size() && end - at < 99 && (end == at || text[end - 1] != '\n'))
            ++end;
        const std::string line = text.substr(at, end - at);
        lines.push_back(line.substr(0, line.find('\0')));
        at = end;
    }
    return lines;
}

// Whether every name the list gives opens, asked of the file system directly.
bool EveryNameOpens(const std::string& bytes) {
    for (const std::string& line : ListLines(bytes)) {
        if (line.size() >= 2 && line[line.size() - 2] == '/')
            continue;
        const std::string name = line.empty() ? line : line.substr(0, line.size() - 1);
        DosHandle handle;
        if (FsOpenFile(name.c_str(), OpenRead, &handle) != DosOk)
            return false;
        FsCloseFile(handle);
    }
    return true;
}

// The destination as the installation leaves it before a list is checked: the user's file from
// before, the files placed since, and files beside it and on the source. Only what the last
// input removed is written again.
void Arrange(const std::string& root, const std::string& list) {
    static bool arranged = false;
    const std::string install = root + "/c/QUARN/TQ";
    if (!arranged) {
        FreshFuzzMachine();
        std::filesystem::create_directories(install + "/DATA");
        WriteHostFile(root + "/c/OUTSIDE.TXT", "beside the destination");
        WriteHostFile(root + "/a/SETUP.INI", "on the source");
        WriteHostFile(install + "/USER.CFG", "the user's, from before");
        WriteHostFile(install + "/DATA/LEVEL1.DAT", "installed DATA/LEVEL1.DAT");
        arranged = true;
    }
    if (FsChangeDirectory("C:\\QUARN\\TQ") != DosOk)
        FuzzFailure("the destination cannot be entered");
    // What RecordPriorFiles noted when the destination was entered, before anything was placed.
    PriorFiles = PriorFilesState{};
    PriorFiles.Recorded = true;
    PriorFiles.Names = DosAllocateMemory(1);
    const char noted[PriorNameSize] = "USER.CFG";
    FarCopyFromNear(PriorFiles.Names, 0, noted, PriorNameSize);
    PriorFiles.Count = 1;
    for (const char* placed : {"VARLO.EXE", "TEMP.EXE", "temp.log"})
        if (!HostFileExists(install + "/" + placed))
            WriteHostFile(install + "/" + placed, std::string("installed ") + placed);
    WriteHostFile(install + "/ZIP1.VER", list);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string list(reinterpret_cast<const char*>(data), size);
    const std::string root = FreshFuzzMachine(true);
    Arrange(root, list);

    const bool opens = EveryNameOpens(list);
    const Tree before = FilesBelow(root);
    int16_t result = -1;
    SimRun([&result] { result = VerifyFileList(1); });
    if (FsOpenHandleCount() != 0)
        FuzzFailure("a handle was left open");
    if (Sim.Blocks.size() != Sim.Blocks.count(PriorFiles.Names))
        FuzzFailure("a block of memory was left taken");
    if (result != (opens ? 1 : 0))
        FuzzFailure(opens ? "a list whose every file opens failed"
                          : "a list naming a file that does not open passed");

    Tree expected = before;
    expected.erase("c/QUARN/TQ/ZIP1.VER");
    if (result == 0)
        for (const char* placed : {"VARLO.EXE", "TEMP.EXE", "temp.log"})
            expected.erase(std::string("c/QUARN/TQ/") + placed);
    if (FilesBelow(root) != expected)
        FuzzFailure(result == 1 ? "a passing list changed more than its own file"
                                : "a failing list removed more or less than the installation's "
                                  "files in the destination");
    return 0;
}
