/*
 * Turns the folders of the sets a run uses into members, in two passes over the sets. The
 * unpacking program is read first, since it goes into the members and also decides which name
 * check applies. CollectSet then lists and checks a set's folders, and only when all the sets have
 * passed does BuildSet pack from those lists. The index m means the same member in Folders,
 * Entries, Summaries, Starts, Lengths and Contents, so these must grow in step. The members of a
 * set go into one work file, one after the other.
 */
#include "tools/packer/BuildSets.h"

#include "tools/packer/Diagnostics.h"
#include "tools/packer/DosNameRoom.h"
#include "tools/packer/MemberWriter.h"
#include "tools/packer/SetClash.h"
#include "tools/packer/Text.h"

#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;

namespace {

// A stub named in the options wins, then the DOS one for a DOS run. Otherwise the one beside the
// packer is taken, and the programs folder is tried only when that one does not exist. The path
// returned may lead nowhere; BuildSets finds that out when it reads the file.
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

// The working files lie on the way to the first medium written, on its file system: the members
// take as much room there as the volumes will.
std::string WorkFolderOf(const PackRequest& options) {
    // An empty Output means the current folder, but it counts only when bare volumes are asked
    // for; otherwise the list below skips its empty place.
    const std::string bare = options.Output.empty() ? "." : options.Output;
    for (const std::string& output :
         {options.BareVolumes() ? bare : "", options.Floppies, options.OneFolder, options.Cd})
        if (!output.empty())
            return ExistingFolderOf(output);
    return ExistingFolderOf(".");
}

// Names a member by its folders for messages: GAME and PATCH give "GAME + PATCH".
std::string FoldersOf(const PackedSet& set, size_t member) {
    std::string folders;
    for (const std::string& folder : set.Folders[member])
        folders += (folders.empty() ? "" : " + ") + folder;
    return folders;
}

// What the first pass hands to the second. Set is only pointed to, so the PackedSet must outlive
// this and stay where it is.
struct CollectedSet {
    PackedSet* Set;
    std::vector<std::vector<ArchiveEntry>> Entries; // of each member
    std::vector<FolderSummary> Summaries;
};

// Reads the set's folders and refuses a set that could not be installed, before a file of it is
// packed; with `dosNames`, also a member whose names UNPACKER.EXE cannot hold.
bool CollectSet(CollectedSet* collected, bool dosNames) {
    const PackedSet& set = *collected->Set;
    std::vector<MemberContent> contents;
    for (size_t m = 0; m < set.Folders.size(); ++m) {
        std::string error;
        // Both lists grow before the folders are read, so that back() is this member's own place
        // and index m fits all of them.
        collected->Entries.emplace_back();
        collected->Summaries.emplace_back();
        if (!CollectMember(set.Folders[m], &collected->Entries.back(), &collected->Summaries.back(),
                           &error))
            return Fail(MemberLine(set, m) + error);
        const std::string names =
            dosNames ? DosNameRoomFault(collected->Summaries.back().Entries) : "";
        if (!names.empty())
            return Fail(MemberLine(set, m) + set.Name + " member " + std::to_string(m + 1) + " (" +
                        FoldersOf(set, m) + ") " + names);
        // Nothing is packed yet, so the length is 0. The entries are copied, not moved, because
        // BuildSet still needs them in the summary.
        contents.push_back(MemberContent{0, collected->Summaries.back().Entries});
    }
    // Clashes between members show only when the whole set is known, hence after the loop. The
    // first one found is reported.
    const std::vector<SetClash> clashes = FindSetClashes(contents);
    if (!clashes.empty())
        return Fail(MemberLine(set, clashes[0].Member) + set.Name + " member " +
                    std::to_string(clashes[0].Member + 1) + " (" +
                    FoldersOf(set, clashes[0].Member) + "): " + ClashWords(clashes[0]));
    return true;
}

// Packs the members in order into one work file. Needs the lists CollectSet filled, and uses them
// up: a second call on the same CollectedSet would find no entries.
bool BuildSet(const std::string& stub, const DeflateSettings& settings, CollectedSet* collected) {
    PackedSet& set = *collected->Set;
    // The loop below only appends, so whatever the set held before has to go first.
    set.Members = MemberStream{};
    set.Contents.clear();
    std::string error;
    if (!OpenWorkFile(settings.WorkFolder, &set.Members.File, &error))
        return Fail(error);
    for (size_t m = 0; m < set.Folders.size(); ++m) {
        // Members are numbered from 1 for the user and for BuildMember, while the lists count from
        // 0.
        const unsigned number = static_cast<unsigned>(m + 1);
        MemberOutput output;
        output.File = set.Members.File.Descriptor;
        output.Start = set.Members.End;
        // Tells the two failures apart: a member over the limit gets advice on splitting its
        // files, any other failure the words in error.
        bool overLimit = false;
        if (!BuildMember(stub, collected->Entries[m], number, settings, &output, &overLimit,
                         &error))
            return Fail(MemberLine(set, m) +
                        (overLimit ? FoldersOf(set, m) + ": " + set.Name + " member " +
                                         std::to_string(number) + " passes the " +
                                         std::to_string(settings.Limit) +
                                         " bytes a member may have; give its files to more "
                                         "members"
                                   : set.Folders[m][0] + ": " + error));
        // what the member held in memory is gone with its deflated files
        std::vector<ArchiveEntry>().swap(collected->Entries[m]);
        set.Members.Starts.push_back(output.Start);
        set.Members.Lengths.push_back(output.Length);
        // The next member begins where this one ends: with End at 5000, a member of 300 bytes puts
        // the next at 5300.
        set.Members.End += output.Length;
        FolderSummary& summary = collected->Summaries[m];
        std::cout << set.Name << " member " << number << " (" << VerificationListName(number)
                  << "): " << FoldersOf(set, m) << ", " << Counted(summary.Files, "file") << ", "
                  << Counted(summary.Directories, "folder") << ", "
                  << Counted(summary.Bytes, "byte") << "; member " << Counted(output.Length, "byte")
                  << "\n";
        // Now the real length is known. The entries are moved out of the summary, so this must
        // stay after the last use of them.
        set.Contents.push_back(MemberContent{output.Length, std::move(summary.Entries)});
    }
    return true;
}

} // namespace

bool BuildSets(const PackRequest& options, PackedMedia* d) {
    const std::string stubPath = StubPath(options, d->ProgramsFolder);
    std::string stub;
    if (!ReadWholeFile(stubPath, &stub) || stub.empty())
        return Fail(PlaceOf(options.From, "media.stub", options.Stub) +
                    "cannot read the unpacking program " + stubPath + " (give it with --stub)");
    // Every folder is read before a file is packed, so that a name, a file or a set the
    // installer cannot take is refused at once, however large the game.
    std::vector<CollectedSet> sets;
    // The program itself is asked, not the Dos option, so a stub given with --stub gets the name
    // check that fits it.
    const bool dosNames = IsOwnDosUnpacker(stub);
    for (PackedSet* set : UsedSets(options, d))
        if (!CollectSet(&sets.emplace_back(CollectedSet{set, {}, {}}), dosNames))
            return false;
    DeflateSettings settings;
    // Level 0 stands for no level given, so it cannot be used to ask for level 0.
    settings.Level = options.Level != 0 ? options.Level : DefaultDeflateLevel;
    settings.WorkFolder = WorkFolderOf(options);
    settings.MemoryBudget = DeflateMemoryBudget;
    settings.Limit = MaxMemberLength;
    for (CollectedSet& collected : sets)
        if (!BuildSet(stub, settings, &collected))
            return false;
    return true;
}
