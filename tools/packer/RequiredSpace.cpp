#include "tools/packer/RequiredSpace.h"

#include "base/JournalRecord.h"
#include "tools/packer/Text.h"

#include <algorithm>
#include <map>

namespace {

// The unpacking program's log names each folder and file on a line of its own: the name and
// some thirty characters around it, and a closing line.
constexpr uint64_t LogLineBeyondName = 40;
constexpr uint64_t LogClosingLine = 80;

uint64_t Clusters(uint64_t bytes, uint32_t cluster) {
    return (bytes + cluster - 1) / cluster * cluster;
}

} // namespace

uint64_t RequiredSpace(const std::vector<MemberContent>& members, uint32_t cluster, bool rollback) {
    std::map<std::string, uint64_t> left; // by name in upper case, as DOS sees them
    uint64_t working = 0, kept = 0, records = 1;
    for (const MemberContent& member : members) {
        uint64_t log = LogClosingLine, list = 0, replaced = 0;
        records += 3 + member.Entries.size(); // TEMP.EXE, temp.log, the list
        for (const PackedEntry& entry : member.Entries) {
            log += entry.Name.size() + LogLineBeyondName;
            list += entry.Name.size() + 2; // CR LF
            const bool folder = !entry.Name.empty() && entry.Name.back() == '/';
            const uint64_t taken = folder ? cluster : Clusters(entry.Size, cluster);
            auto [at, added] = left.emplace(UpperAscii(entry.Name), taken);
            if (!added) {
                if (!folder) {
                    replaced = std::max(replaced, at->second);
                    kept += rollback ? at->second : 0;
                }
                at->second = rollback && !folder ? taken : std::max(at->second, taken);
            }
        }
        working = std::max(working, Clusters(member.Bytes, cluster) + Clusters(log, cluster) +
                                        Clusters(list, cluster) + (rollback ? 0 : replaced));
    }
    uint64_t total = working;
    if (rollback && !members.empty())
        total += kept + Clusters(records * JournalRecordSize, cluster) + cluster; // the folder
    for (const auto& [name, taken] : left)
        total += taken;
    return total;
}

uint64_t InstalledSpace(const std::vector<MemberContent>& members, uint32_t cluster) {
    std::map<std::string, uint64_t> left; // by name in upper case, as DOS sees them
    for (const MemberContent& member : members)
        for (const PackedEntry& entry : member.Entries) {
            const bool folder = !entry.Name.empty() && entry.Name.back() == '/';
            left[UpperAscii(entry.Name)] = folder ? cluster : Clusters(entry.Size, cluster);
        }
    uint64_t total = 0;
    for (const auto& [name, taken] : left)
        total += taken;
    return total;
}

uint64_t Megabytes(uint64_t bytes) {
    return std::max<uint64_t>(1, (bytes + 500000) / 1000000);
}
