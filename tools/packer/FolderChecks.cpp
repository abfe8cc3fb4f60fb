/*
 * Compares folders to find out whether packing would read from where it writes, and looks up DOS
 * paths in a host folder. FoldersOverlap tests the inputs against the output folders and the disk
 * folders, and answers with the first clash as text. Its comparisons rest on Below, which resolves
 * links on both sides before it compares paths. FolderHolds stands apart: it walks real
 * directories name by name, because the host may tell upper from lower case where DOS does not.
 */
#include "tools/packer/FolderChecks.h"

#include "tools/packer/Text.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

fs::path Resolved(const std::string& path) {
    std::error_code failure;
    // The weak form accepts a path whose last parts do not exist yet, as an output folder may not
    // before the first run.
    return fs::weakly_canonical(fs::absolute(path), failure);
}

// Where `inner` lies below `outer`: empty when it does not (the same folder gives ".").
fs::path Below(const std::string& inner, const std::string& outer) {
    const fs::path relative = Resolved(inner).lexically_relative(Resolved(outer));
    // With /games/x as `outer`, /games/x/out gives "out" and is below it; /games/out gives
    // "../out" and is not.
    return relative.empty() || *relative.begin() == ".." ? fs::path() : relative;
}

bool IsDiskFolderName(const std::string& name) {
    // The size test keeps a bare "disk" out; disk1 and disk12 match, Disk1 does not.
    return name.size() > 4 && name.compare(0, 4, "disk") == 0 &&
           name.find_first_not_of("0123456789", 4) == std::string::npos;
}

// The disk folders disk<n> already below `parent`, links among them: the packer writes into
// what they lead to.
std::vector<fs::path> DiskFoldersIn(const std::string& parent) {
    std::vector<fs::path> disks;
    std::error_code failure;
    // A parent that does not exist sets `failure` and gives an empty list, not an exception.
    for (fs::directory_iterator it(parent, failure), end; !failure && it != end;
         it.increment(failure))
        if (IsDiskFolderName(it->path().filename().string()))
            disks.push_back(it->path());
    return disks;
}

} // namespace

std::string FoldersOverlap(const std::vector<std::string>& outputs,
                           const std::vector<std::string>& diskParents,
                           const std::vector<std::string>& inputs, size_t* index) {
    // On a clash `index` stays at the input concerned; when there is none it ends as
    // inputs.size(), which is no valid index.
    for (*index = 0; *index < inputs.size(); ++*index) {
        const std::string& input = inputs[*index];
        for (const std::string& output : outputs)
            if (!output.empty() && !Below(output, input).empty())
                return "the output folder " + output + " lies inside the folder " + input +
                       " that is packed: a later run would pack this set into the game; write "
                       "the media outside the game's folders";
        for (const std::string& parent : diskParents) {
            // The first name below the parent decides: with the parent /out, the input
            // /out/disk2/data gives "disk2" and is refused. An input equal to the parent gives
            // ".", which is no disk folder.
            const fs::path below = parent.empty() ? fs::path() : Below(input, parent);
            const std::string top = below.empty() ? "" : below.begin()->string();
            if (IsDiskFolderName(top))
                return "the folder " + input + " that is packed lies in " + parent + "/" + top +
                       ", where the packer writes a disk";
            // Catches what the names alone do not show: /out/disk1 may be a link to a folder
            // inside the input, and Below follows it.
            for (const fs::path& disk :
                 parent.empty() ? std::vector<fs::path>() : DiskFoldersIn(parent))
                if (!Below(disk.string(), input).empty())
                    return "the disk folder " + disk.string() + " leads into the folder " + input +
                           " that is packed (" + Resolved(disk.string()).string() +
                           "): the installer and the set would land in the game, and a later run "
                           "would pack them; remove the link or write the floppies elsewhere";
        }
    }
    return "";
}

bool IsInside(const std::string& inner, const std::string& outer) {
    return !Below(inner, outer).empty();
}

bool FolderHolds(const std::string& folder, const std::string& dosPath) {
    fs::path at = folder;
    // Takes one name of the path per turn. An empty name, from a doubled or trailing backslash,
    // matches no entry and makes the answer false.
    for (size_t start = 0; start <= dosPath.size();) {
        size_t end = dosPath.find('\\', start);
        if (end == std::string::npos)
            end = dosPath.size();
        const std::string name = LowerAscii(dosPath.substr(start, end - start));
        bool found = false;
        std::error_code failure;
        for (fs::directory_iterator it(at, failure), stop; !failure && it != stop;
             it.increment(failure)) {
            if (LowerAscii(it->path().filename().string()) == name) {
                // The search moves down into the entry found, so the loop over the old folder has
                // to stop here. Where two names differ only in case, the first one listed is
                // followed.
                at = it->path();
                found = true;
                break;
            }
        }
        if (!found)
            return false;
        start = end + 1;
    }
    std::error_code failure;
    return fs::is_regular_file(at, failure);
}
