#include "platform/host/ProgramLookup.h"

#include "platform/common/Cp437.h"
#include "platform/common/DosFileSystem.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

const char* const Extensions[] = {".COM", ".EXE", ".BAT", ""};

bool IsRegularFile(const std::string& hostPath) {
    struct stat info;
    return stat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Utf8Of(const std::string& dosText) {
    std::string out;
    char bytes[4];
    for (unsigned char c : dosText) {
        const int n = EncodeUtf8(c < 0x80 ? c : Cp437ToUnicode(c), bytes);
        out.append(bytes, static_cast<size_t>(n));
    }
    return out;
}

// The entry of a host folder named `wanted` without regard to (ASCII) case: an exact match
// wins, else the first in name order, as the DOS drives choose.
std::string FindInHostFolder(const std::string& folder, const std::string& wanted) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return "";
    std::string best;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == wanted) {
            best = name;
            break;
        }
        if (strcasecmp(name.c_str(), wanted.c_str()) == 0 && (best.empty() || name < best))
            best = name;
    }
    closedir(dir);
    if (best.empty())
        return "";
    const std::string path = folder + "/" + best;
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
    const std::string hostName = Utf8Of(name);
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
