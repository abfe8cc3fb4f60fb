/*
 * Finds names that stand for a file in one place of a set and for a folder in another, and puts
 * such faults into words. FindSetClashes walks the members in order and keeps one map of the paths
 * placed so far, the folders on the way among them; ClashWords turns one of its results into a
 * message. SetHoldsFile searches the same entry lists for a single file.
 */
#include "tools/packer/SetClash.h"

#include "tools/packer/Text.h"

#include <map>

namespace {

// What first claimed a path: emplace leaves it unchanged when the path comes again, so a clash
// names the earliest member.
struct Placed {
    bool Folder = false;
    size_t Member = 0;
    std::string Name;
};

} // namespace

std::vector<SetClash> FindSetClashes(const std::vector<MemberContent>& members) {
    std::vector<SetClash> clashes;
    std::map<std::string, Placed> placed; // by the path in upper case, without a closing '/'
    for (size_t m = 0; m < members.size(); ++m) {
        for (const PackedEntry& entry : members[m].Entries) {
            const bool folder = !entry.Name.empty() && entry.Name.back() == '/';
            const std::string path =
                folder ? entry.Name.substr(0, entry.Name.size() - 1) : entry.Name;
            // The folders on the way are folders of the member too, listed or not.
            for (size_t from = 0;;) {
                // "MAPS/A.DAT" gives the part "MAPS", a folder, and then the whole path, a file.
                const size_t end = path.find('/', from);
                const bool last = end == std::string::npos;
                const std::string part = last ? path : path.substr(0, end);
                const bool isFolder = !last || folder;
                const std::string shown = isFolder ? part + "/" : part;
                auto [at, added] = placed.emplace(UpperAscii(part), Placed{isFolder, m, shown});
                if (!added && at->second.Folder != isFolder) {
                    clashes.push_back(SetClash{m, at->second.Member, shown, at->second.Name});
                    // Nothing below a clashing part is recorded, so an entry reports one clash at
                    // most.
                    break;
                }
                if (last)
                    break;
                from = end + 1;
            }
        }
    }
    return clashes;
}

std::string ClashWords(const SetClash& clash) {
    // Name must not be empty; its closing '/', which FindSetClashes adds to folders, tells the
    // kind.
    const bool folder = clash.Name.back() == '/';
    const std::string kind = folder ? "folder" : "file";
    const std::string other = folder ? "file" : "folder";
    if (clash.Member == clash.Earlier)
        return "it holds \"" + clash.Name + "\" as a " + kind + " and \"" + clash.EarlierName +
               "\" as a " + other + ", which the unpacking program refuses";
    return "its " + kind + " \"" + clash.Name + "\" stands where member " +
           std::to_string(clash.Earlier + 1) + " put the " + other + " \"" + clash.EarlierName +
           "\": the unpacking program cannot put one in the other's place, and the installation "
           "would stop there";
}

std::string UnstampedWords(const std::string& settings, const std::string& program,
                           const std::string& set) {
    return settings + " names the program " + program +
           ", which receives the stamp, but no member of " + set +
           " puts it in the install directory";
}

bool SetHoldsFile(const std::vector<MemberContent>& members, const std::string& dosPath) {
    std::string wanted = UpperAscii(dosPath);
    // Entries separate folders with '/', so "BIN\GAME.EXE" is sought as "BIN/GAME.EXE".
    for (char& c : wanted)
        if (c == '\\')
            c = '/';
    for (const MemberContent& member : members)
        for (const PackedEntry& entry : member.Entries)
            if (UpperAscii(entry.Name) == wanted)
                return true;
    return false;
}
