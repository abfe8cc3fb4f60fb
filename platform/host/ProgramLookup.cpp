#include "platform/host/ProgramLookup.h"

#include "platform/common/Cp437.h"
#include "platform/common/DosFileSystem.h"

#include <sys/stat.h>

namespace {

const char* const Extensions[] = {".COM", ".EXE", ".BAT", ""};

bool IsRegularFile(const std::string& hostPath) {
    struct stat info;
    return stat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A program file of a host folder named `wanted` without regard to case, as the DOS drives
// look names up.
std::string FindInHostFolder(const std::string& folder, const std::string& wanted) {
    std::string found;
    if (!FsFindHostEntry(folder, wanted, &found))
        return "";
    const std::string path = folder + "/" + found;
    return IsRegularFile(path) ? path : "";
}

std::string FindOnDosDrive(const std::string& name) {
    for (const char* extension : Extensions) {
        std::string host;
        if (FsResolveExisting((name + extension).c_str(), &host) == DosOk && IsRegularFile(host))
            return host;
    }
    return "";
}

} // namespace

std::string FindProgram(const std::string& name, const std::string& searchPath) {
    if (name.empty() || FsIsDeviceName(name.c_str()))
        return "";
    const std::string found = FindOnDosDrive(name);
    const bool dosPath =
        name.find('\\') != std::string::npos || name.find(':') != std::string::npos;
    if (!found.empty() || dosPath)
        return found;
    const std::string hostName = Cp437TextToUtf8(name);
    size_t start = 0;
    while (start <= searchPath.size()) {
        size_t end = searchPath.find(':', start);
        if (end == std::string::npos)
            end = searchPath.size();
        const std::string folder = searchPath.substr(start, end - start);
        start = end + 1;
        if (folder.empty())
            continue; // an empty entry would mean the host's working directory, not a DOS one
        for (const char* extension : Extensions) {
            const std::string path = FindInHostFolder(folder, hostName + extension);
            if (!path.empty())
                return path;
        }
    }
    return "";
}
