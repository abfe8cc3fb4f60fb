#include "tools/packer/BuildSets.h"

#include "tools/packer/Diagnostics.h"
#include "tools/packer/MemberArchive.h"
#include "tools/packer/SetClash.h"
#include "tools/packer/Text.h"

#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;

namespace {

std::string StubPath(const PackRequest& options, const std::string& programs) {
    if (!options.Stub.empty())
        return options.Stub;
    if (options.Dos)
        return (fs::path(programs) / "dos" / "UNPACKER.EXE").string();
    const std::string beside = (fs::path(PackerFolder()) / "unpacker").string();
    std::error_code failure;
    if (!fs::exists(beside, failure) && !programs.empty())
        return (fs::path(programs) / "unpacker").string();
    return beside;
}

std::string FoldersOf(const PackedSet& set, size_t member) {
    std::string folders;
    for (const std::string& folder : set.Folders[member])
        folders += (folders.empty() ? "" : " + ") + folder;
    return folders;
}

bool BuildSet(const std::string& stub, int level, PackedSet* set) {
    set->Members.clear();
    set->Contents.clear();
    for (size_t m = 0; m < set->Folders.size(); ++m) {
        std::string member, error;
        FolderSummary summary;
        const unsigned number = static_cast<unsigned>(m + 1);
        if (!BuildMember(stub, set->Folders[m], number, level, &member, &summary, &error))
            return Fail(MemberLine(*set, m) + error);
        const std::string folders = FoldersOf(*set, m);
        std::cout << set->Name << " member " << number << " (" << VerificationListName(number)
                  << "): " << folders << ", " << Counted(summary.Files, "file") << ", "
                  << Counted(summary.Directories, "folder") << ", "
                  << Counted(summary.Bytes, "byte") << "; member " << Counted(member.size(), "byte")
                  << "\n";
        set->Contents.push_back(MemberContent{member.size(), std::move(summary.Entries)});
        set->Members.push_back(std::move(member));
    }
    const std::vector<SetClash> clashes = FindSetClashes(set->Contents);
    if (!clashes.empty())
        return Fail(MemberLine(*set, clashes[0].Member) + set->Name + " member " +
                    std::to_string(clashes[0].Member + 1) + " (" +
                    FoldersOf(*set, clashes[0].Member) + "): " + ClashWords(clashes[0]));
    return true;
}

} // namespace

bool BuildSets(const PackRequest& options, PackedMedia* d) {
    const std::string stubPath = StubPath(options, d->ProgramsFolder);
    std::string stub;
    if (!ReadWholeFile(stubPath, &stub) || stub.empty())
        return Fail(PlaceOf(options.From, "media.stub", options.Stub) +
                    "cannot read the unpacking program " + stubPath + " (give it with --stub)");
    const int level = options.Level != 0 ? options.Level : DefaultDeflateLevel;
    for (PackedSet* set : UsedSets(options, d))
        if (!BuildSet(stub, level, set))
            return false;
    return true;
}
