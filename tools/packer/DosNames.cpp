/*
 * Judges names by DOS's rules: IsDosName checks the shape and characters of a single 8.3 name and
 * then hands its base to DosDeviceOf, which compares it with the device list whatever its case.
 */
#include "tools/packer/DosNames.h"

#include "tools/packer/Text.h"

#include <cstring>

namespace {

constexpr const char* DosNameSpecials = "!#$%&'()-@^_`{}~";
constexpr const char* DosDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                      "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};

bool IsDosNameCharacter(char c) {
    // strchr also finds the zero that ends the list, so a NUL in the name has to be ruled out
    // first.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr(DosNameSpecials, c) != nullptr);
}

} // namespace

bool IsDosName(const std::string& name) {
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3)
        return false;
    if (dot != std::string::npos && extension.empty())
        return false;
    // A second dot lands in the extension and fails here, since a dot is not a name character:
    // A.B.C has the extension B.C, short enough but refused.
    for (char c : base + extension)
        if (!IsDosNameCharacter(c))
            return false;
    return DosDeviceOf(base).empty();
}

std::string DosDeviceOf(const std::string& name) {
    for (size_t start = 0; start <= name.size();) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        const std::string base = UpperAscii(part.substr(0, part.find('.')));
        for (const char* device : DosDevices)
            if (base == device)
                return device;
        start = end + 1;
    }
    return "";
}
