// The volume files of a packed set, read whole: BASE.001, BASE.002, ... in one folder, or each
// in its disk folder disk1/, disk2/, ...
#pragma once

#include "tests/support/HostFiles.h"
#include "tools/packer/VolumeSet.h"

#include <string>
#include <vector>

inline std::vector<std::string> ReadVolumes(const std::string& folder, const std::string& base,
                                            bool diskFolders) {
    std::vector<std::string> volumes;
    for (size_t v = 0;; ++v) {
        const std::string path = folder + (diskFolders ? "/disk" + std::to_string(v + 1) : "") +
                                 "/" + VolumeFileName(base, v);
        if (!HostFileExists(path))
            return volumes;
        volumes.push_back(ReadHostFile(path));
    }
}
