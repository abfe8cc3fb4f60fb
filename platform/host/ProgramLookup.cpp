#include "platform/host/ProgramLookup.h"

#include "platform/common/Cp437.h"
#include "platform/common/DosFileSystem.h"

#include <sys/stat.h>

#include <vector>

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

// The names to try for `name`: with .COM, .EXE and .BAT, then as it stands; a name with an
// extension only as it stands, as DOS's interpreter does, so that "temp.exe" never finds a
// "temp.exe.com".
std::vector<std::string> Candidates(const std::string& name) {
    const size_t last = name.find_last_of("\\:");
    if (name.find('.', last == std::string::npos ? 0 : last + 1) != std::string::npos)
        return {name};
    std::vector<std::string> names;
    for (const char* extension : Extensions)
        names.push_back(name + extension);
    return names;
}

std::string FindOnDosDrive(const std::string& name) {
    for (const std::string& candidate : Candidates(name)) {
        std::string host;
        struct stat info;
        if (FsResolveExisting(candidate.c_str(), &host) != DosOk)
            continue;
        // The resolution has looked at the entry already; only a link is looked through.
        if (FsLstatResolved(host, &info) == 0 && !S_ISLNK(info.st_mode)) {
            if (S_ISREG(info.st_mode))
                return host;
        } else if (IsRegularFile(host)) {
            return host;
        }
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
        for (const std::string& candidate : Candidates(hostName)) {
            const std::string path = FindInHostFolder(folder, candidate);
            if (!path.empty())
                return path;
        }
    }
    return "";
}
