/*
 * Fills a PackedMedia step by step from the request and an optional manifest, each step answering
 * false when something does not hold. SettleSets comes first, since it stores the manifest pointer
 * and the sets that the other two read. SettleInstaller then adds the programs, the markers and
 * the folder of catalogue sources, from which SettleGameFiles makes the settings file and the
 * catalogues. That last step can run with provisional figures and again once the sets have their
 * Contents. Errors go through Fail, prefixed with a place in the manifest where the bad value can
 * be traced to one.
 */
#include "tools/packer/Settle.h"

#include "tools/packer/CdImage.h"
#include "tools/packer/Diagnostics.h"
#include "tools/packer/FolderChecks.h"
#include "tools/packer/GameTexts.h"
#include "tools/packer/MemberArchive.h"
#include "tools/packer/SettingsWriter.h"
#include "tools/packer/StampTrailer.h"
#include "tools/packer/Text.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <tuple>

namespace fs = std::filesystem;

namespace {

// A folder the packer writes must not be one it packs: the next run would pack the set into
// the game. Nor may it pack a folder it writes a disk into.
bool CheckFoldersApart(const PackRequest& options, const std::vector<std::string>& inputs,
                       const std::vector<std::string>& lines) {
    std::vector<std::string> outputs = {options.Floppies, options.OneFolder, options.Cd,
                                        options.Iso};
    // Bare volume files go into Output, or into the current folder when none is named, so that
    // folder counts as written to as well.
    if (options.BareVolumes())
        outputs.push_back(options.Output.empty() ? "." : options.Output);
    std::vector<std::string> diskParents = {options.Floppies};
    if (options.DiskFolders)
        diskParents.push_back(options.Output.empty() ? "." : options.Output);
    size_t input = 0;
    // FoldersOverlap reports the offending folder by its index in inputs. The same index picks its
    // line for the message, so inputs and lines must have the same length and order.
    const std::string problem = FoldersOverlap(outputs, diskParents, inputs, &input);
    return problem.empty() || Fail(lines[input] + problem);
}

// The game's settings from the manifest and the sets' computed spaces; `provisional` puts the
// largest figures in, for the room a settings file can take before the members are packed.
bool SettleSettings(const PackRequest& options, PackedMedia* d, bool provisional,
                    GameSettings* settings) {
    const GameManifest& m = *d->Game;
    DefaultGameSettings(settings);
    // string::copy writes no terminating zero, so it is added by hand; the text must leave one
    // byte of the field for it.
    const auto copy = [](char* field, const std::string& text) {
        text.copy(field, text.size());
        field[text.size()] = '\0';
    };
    // Without a given name the set names from DefaultGameSettings stay in force; the fallback name
    // that SettleSets put into Plain.Name is not copied over them.
    if (d->NameGiven) {
        copy(settings->FloppySet, options.Name);
        copy(settings->CdSet, options.Name);
    }
    for (size_t type = 0; type < d->Types.size(); ++type)
        copy(settings->TypeSet[type], d->Types[type].Name);
    if (m.Directory)
        copy(settings->Directory, *m.Directory);
    if (m.Program)
        copy(settings->Program, *m.Program);
    if (m.CdLetter)
        copy(settings->CdLetter, *m.CdLetter);
    settings->Rollback = m.Rollback.value_or(true);

    constexpr uint64_t Largest = 0xFFFFFFFF;
    const uint32_t cluster = m.Cluster.value_or(DefaultClusterBytes);
    // A set without Contents has nothing to add up, so it gets the largest figure rather than a
    // figure that is too small.
    const auto needs = [&](const PackedSet& set) -> uint64_t {
        return provisional || set.Contents.empty()
                   ? Largest
                   : RequiredSpace(set.Contents, cluster, settings->Rollback);
    };
    // A plain set that was not packed starts at 0 instead of Largest, or it would drown the types'
    // figures in the maximum. If the types need 5, 9 and 7 million bytes, largest ends at 9
    // million, and plain then takes that figure, so the rows fed from it still cover the biggest
    // install.
    uint64_t plain = d->Plain.Contents.empty() && !provisional ? 0 : needs(d->Plain);
    uint64_t types[InstallTypes] = {};
    uint64_t largest = plain;
    for (size_t type = 0; type < d->Types.size(); ++type) {
        types[type] = needs(d->Types[type]);
        largest = std::max(largest, types[type]);
    }
    if (plain == 0)
        plain = largest;
    // A figure the manifest does not replace must be one the installer can find free.
    for (PackedSet* set : provisional ? std::vector<PackedSet*>() : UsedSets(options, d)) {
        // This check is left out of the provisional pass, whose figures say nothing yet about the
        // real members.
        const uint64_t space = needs(*set);
        // The plain set's figure feeds two rows, so it only counts as replaced when the manifest
        // gives both. Any other set points into Types, and the pointer difference is its index:
        // the second type set gives 1 and so the row SpaceType1 + 1.
        const bool replaced = set == &d->Plain
                                  ? m.Space[SpaceNoMarker] && m.Space[SpaceSvga]
                                  : m.Space[SpaceType1 + (set - d->Types.data())].has_value();
        if (space > LargestFreeSpaceReported && !replaced)
            return Fail("the set " + set->Name + " needs " + Counted(space, "byte") +
                        " on the destination, more than the installer can ever find free: "
                        "DOS's free-space call reports at most " +
                        std::to_string(LargestFreeSpaceReported) +
                        " bytes, however large the disk");
    }
    // A figure from the manifest wins over the computed one. The computed one is 64 bits wide and
    // is capped at 0xFFFFFFFF before the cast, which would otherwise drop the high bits and turn a
    // huge need into a small one.
    const auto figure = [&](SpaceRow row, uint64_t computed) {
        return m.Space[row] ? *m.Space[row]
                            : static_cast<uint32_t>(std::min<uint64_t>(computed, Largest));
    };
    settings->Space = figure(SpaceNoMarker, plain);
    settings->SvgaSpace = figure(SpaceSvga, plain);
    // Without type sets all install types read the plain set, so their rows repeat its figure.
    for (int type = 0; type < InstallTypes; ++type) {
        settings->TypeSpace[type] = figure(static_cast<SpaceRow>(SpaceType1 + type),
                                           d->Types.empty() ? plain : types[type]);
    }
    // The patch row has no set of its own here and takes the largest need among the plain set and
    // the types.
    settings->PatchSpace = figure(SpacePatch, largest);
    return true;
}

// What the game of each install type takes once installed, for the install-type lines; the
// largest figure while the members are not packed yet, as for the settings.
void SettleInstalledSizes(const PackedMedia& d, bool provisional,
                          uint64_t installed[InstallTypes]) {
    const uint32_t cluster = d.Game->Cluster.value_or(DefaultClusterBytes);
    for (int type = 0; type < InstallTypes; ++type) {
        // Types must be empty or hold an entry for every install type, since it is indexed by each
        // of them in turn.
        const PackedSet& set = d.Types.empty() ? d.Plain : d.Types[static_cast<size_t>(type)];
        // The manifest's own figure is used in both passes; only without one does the provisional
        // pass, or a set without Contents, fall back to the largest figure.
        installed[type] = d.Game->Installed[type] ? *d.Game->Installed[type]
                          : provisional || set.Contents.empty()
                              ? 0xFFFFFFFF
                              : InstalledSpace(set.Contents, cluster);
    }
}

// A patch CD with the shipped install-type lines would offer a player the sample's full
// installs, SVGA and VGA, in each language it carries: each of its lines must be the game's own.
bool CheckPatchTexts(const PackedMedia& d) {
    if (std::none_of(d.Markers.begin(), d.Markers.end(),
                     [](const MediumFile& marker) { return marker.Name == "patch.txt"; }))
        return true;
    std::string missing;
    for (const MediumFile& catalogue : d.Catalogues) {
        // The language is the fifth to seventh character of the catalogue's file name. It is
        // compared with the manifest's language in upper case, so the file name must carry it in
        // upper case too.
        const std::string language = catalogue.Name.substr(4, 3);
        std::string lines;
        for (int id = FirstInstallTypeLine; id < FirstInstallTypeLine + InstallTypes; ++id)
            if (std::none_of(d.Game->Texts.begin(), d.Game->Texts.end(),
                             [&](const ManifestText& text) {
                                 return text.Id == id && UpperAscii(text.Language) == language;
                             }))
                lines += (lines.empty() ? "" : ", ") + std::to_string(id);
        // Each language adds one group to the message. If the first id were 40 and ENG lacked the
        // first two lines, the group would read "[text.ENG] 40, 41"; groups are joined by "; ", so
        // one run names all the gaps.
        if (!lines.empty())
            missing += (missing.empty() ? "" : "; ") + ("[text." + language + "] " + lines);
    }
    return missing.empty() ||
           Fail(Describe(d.Game->MarkersPlace.File.empty() ? ManifestPlace{d.Game->File}
                                                           : d.Game->MarkersPlace) +
                "the CD carries patch.txt, but its install-type lines are the shipped ones, which "
                "offer a full game's installs (SVGA and VGA graphics): give the patch's own in "
                "each language the CD carries, " +
                missing);
}

// The images' label, and the CD image's place: not in the folder it is made of.
bool SettleCdImage(const PackRequest& options, PackedMedia* d) {
    // The label counts as the manifest's when the two are equal, and only then does the error
    // point at a place in the manifest.
    const bool fromManifest = d->Game != nullptr && d->Game->Label == options.Label;
    d->Label = options.Label.empty() ? DefaultCdLabel(d->Plain.Name) : UpperAscii(options.Label);
    if (!options.Label.empty() && !IsCdLabel(options.Label))
        return Fail((fromManifest ? Describe(d->Game->LabelPlace) : std::string()) +
                    "the label \"" + options.Label +
                    "\" is not a volume label: 1 to 11 letters, digits and _");
    // The CD folder is the image's source, so an image written inside it would lie among its own
    // input. The test needs both paths and is skipped when either is not given.
    if (!options.Iso.empty() && !options.Cd.empty() && IsInside(options.Iso, options.Cd))
        return Fail("the image " + options.Iso + " lies in the CD folder " + options.Cd +
                    " it is made of: write it beside the folder");
    return true;
}

// Appends to d->Markers in the order given. With type sets CD.txt is needed whether or not it was
// asked for, so it is put in front unless the list already has it, in upper or lower case and with
// or without its extension.
bool SettleMarkers(const PackRequest& options, PackedMedia* d) {
    std::vector<std::string> names = options.Markers;
    const bool typeSets = !d->Types.empty();
    if (typeSets && std::none_of(names.begin(), names.end(), [](const std::string& name) {
            return LowerAscii(name) == "cd.txt" || LowerAscii(name) == "cd";
        }))
        names.insert(names.begin(), "CD.txt");
    for (const std::string& name : names) {
        MediumFile marker;
        if (!FindMarker(name, &marker))
            return Fail((d->Game != nullptr && options.Markers == d->Game->Markers
                             ? Describe(d->Game->MarkersPlace)
                             : std::string()) +
                        "\"" + name + "\" is not a marker: give CD.txt, svga.txt or patch.txt");
        // Only a manifest's run is refused here. Without a manifest the installer falls back on
        // its own set names for CD.txt (INSTCD, INSTVGA, INSTSVGA), so the marker can stand
        // without type sets.
        if (d->Game != nullptr && marker.Name == "CD.txt" && !typeSets)
            return Fail(Describe(d->Game->MarkersPlace) +
                        "CD.txt makes the installer read a set for each install type: give "
                        "them as [cd.type1], [cd.type2] and [cd.type3]");
        // It goes to the players: it names the game's own sets, never the sample's.
        if (marker.Name == "CD.txt" && typeSets)
            marker.Bytes = "This CD holds the sets " + d->Types[0].Name + ", " + d->Types[1].Name +
                           " and " + d->Types[2].Name +
                           ", one for each install type (1, 2 and 3).\r\n";
        d->Markers.push_back(marker);
    }
    return true;
}

} // namespace

// The manifest is kept by pointer and must outlive the media. Members are appended to the sets, so
// the media should come in with empty ones.
bool SettleSets(const PackRequest& options, const GameManifest* m, PackedMedia* d) {
    d->Game = m;
    d->Plain.Name = options.Name.empty() ? "QUARN" : options.Name;
    d->NameGiven = !options.Name.empty();
    // Each folder on the command line is a member of its own. It has no place in a manifest, but
    // an empty one is added all the same, because Folders and Places are read by the same member
    // index.
    for (const std::string& folder : options.Folders) {
        d->Plain.Folders.push_back({folder});
        d->Plain.Places.emplace_back();
    }
    const auto take = [](const std::vector<ManifestMember>& members, PackedSet* set) {
        for (const ManifestMember& member : members) {
            set->Folders.push_back(member.Folders);
            set->Places.push_back(member.Place);
        }
    };
    // Folders on the command line replace the manifest's plain members altogether, with no
    // merging. The type sets below come from the manifest in either case.
    if (m != nullptr && options.Folders.empty())
        take(m->Members, &d->Plain);
    if (m != nullptr)
        for (const ManifestSet& type : m->TypeSets) {
            PackedSet set;
            set.Name = type.Name;
            take(type.Members, &set);
            d->Types.push_back(std::move(set));
        }
    // An empty plain set is only an error when this run uses it: a run that needs just the type
    // sets may leave it without members.
    if (d->Plain.Folders.empty() && PlainSetUsed(options, *d))
        return Fail(m == nullptr ? "no folders given: name one folder for each member (" +
                                       ProgramName() + " --help)"
                                 : Describe(ManifestPlace{m->File}) +
                                       "no members: give the game's folders as [[member]] "
                                       "folder = \"...\", or on the command line");
    // The dot is looked for separately because volume files get their own extensions: "GAME.1" is
    // refused even if it is a valid DOS name. The name is checked even when the plain set goes
    // unused.
    if (!IsDosName(d->Plain.Name) || d->Plain.Name.find('.') != std::string::npos)
        return Fail("\"" + d->Plain.Name + "\" " +
                    (DosDeviceOf(d->Plain.Name).empty()
                         ? "is not a base name for volume files: a DOS name of 1 to 8 characters "
                           "without extension"
                         : "is the DOS device " + DosDeviceOf(d->Plain.Name) +
                               ", which DOS opens in place of the volume files"));
    // These two lists grow together, one entry per folder, so that CheckFoldersApart can name the
    // member a clashing folder came from.
    std::vector<std::string> inputs, lines;
    for (PackedSet* set : UsedSets(options, d))
        for (size_t member = 0; member < set->Folders.size(); ++member)
            for (const std::string& folder : set->Folders[member]) {
                // With an error code is_directory does not throw; a path that cannot be examined
                // is reported like a missing folder.
                std::error_code failure;
                if (!fs::is_directory(folder, failure))
                    return Fail(MemberLine(*set, member) + "folder " + folder +
                                " does not exist or is not a folder");
                inputs.push_back(folder);
                lines.push_back(MemberLine(*set, member));
            }
    if (!CheckFoldersApart(options, inputs, lines))
        return false;
    // This is only a note and the run goes on: the volumes are still packed under the given name,
    // though an installer without settings would look for others.
    if (m == nullptr && d->NameGiven) {
        const std::string name = LowerAscii(d->Plain.Name);
        if (name != "quarn" && name != "instcd" && name != "instvga" && name != "instsvga")
            std::cerr << ProgramName() << ": note: without a manifest the installer reads the set "
                      << "QUARN (INSTCD, INSTVGA, INSTSVGA with CD.txt), not " << d->Plain.Name
                      << "; pack from a manifest to name the game's set\n";
    }
    if (m == nullptr || !m->Program)
        return true;
    // Each used set is installed by itself, so each must bring the program along. One folder of
    // any of its members is enough.
    for (PackedSet* set : UsedSets(options, d)) {
        bool held = false;
        for (const std::vector<std::string>& folders : set->Folders)
            for (const std::string& folder : folders)
                held = held || FolderHolds(folder, *m->Program);
        if (!held)
            return Fail(Describe(m->ProgramPlace) + "game.program \"" + *m->Program +
                        "\", which receives the stamp, is in no member of the set " + set->Name);
    }
    return true;
}

bool SettleInstaller(const PackRequest& options, PackedMedia* d) {
    if (!options.Image.empty()) {
        // The lookup is made in lower case, so "1.44M" is looked up as "1.44m", while the message
        // shows the text as it was given.
        d->Image = FindFloppyFormat(LowerAscii(options.Image));
        if (d->Image == nullptr)
            return Fail((d->Game != nullptr && d->Game->Image == options.Image
                             ? Describe(d->Game->ImagePlace)
                             : std::string()) +
                        "\"" + options.Image +
                        "\" is not a floppy image's format: give 1.44m, 720k, 1.2m or 360k");
        // mtools is looked for only when images are wanted, and before any work that would be lost
        // without it.
        const std::string missing = MtoolsMissing();
        if (!missing.empty())
            return Fail("the images need mtools: " + missing);
    }
    if (!SettleCdImage(options, d))
        return false;
    InstallerSource source;
    std::string programsLine;
    source.Dos = options.Dos;
    // The flag is set only without a manifest; a manifest's run that lays out media has its
    // catalogues compiled in SettleGameFiles instead.
    source.Catalogues = d->Game == nullptr;
    std::string error;
    if (options.StampGiven && !StampBlockFromText(options.StampText, &source.StampBlock, &error))
        return Fail((d->Game != nullptr && d->Game->Stamp == options.StampText
                         ? Describe(d->Game->StampPlace)
                         : std::string()) +
                    error);
    // This writes the same block as the text form above and runs after it, so with both given the
    // hexadecimal one remains.
    if (options.StampHexGiven && !StampBlockFromHex(options.StampHex, &source.StampBlock, &error))
        return Fail(error);
    // The programs folder is needed only for laying out media or for the DOS programs; otherwise
    // source.Folder stays empty.
    if (options.Layout() || options.Dos) {
        source.Folder =
            options.Programs.empty() ? FindProgramsFolder(PackerFolder()) : options.Programs;
        programsLine = PlaceOf(options.From, "media.programs", options.Programs);
        if (source.Folder.empty())
            return Fail("cannot find the installer programs beside the packer: name their "
                        "folder with --programs");
    }
    std::vector<MediumFile> files;
    // Each wanted edition puts its program first in files and any catalogues after it. When both
    // are wanted, the CD's catalogues replace the floppy's in d->Catalogues.
    for (const auto& [wanted, edition, program] :
         {std::tuple{options.FloppyLayout(), Edition::Floppy, &d->FloppyProgram},
          std::tuple{!options.Cd.empty(), Edition::Cd, &d->CdProgram}}) {
        if (!wanted)
            continue;
        if (!LoadInstallerFiles(source, edition, &files, &error))
            return Fail(programsLine + error);
        *program = files[0];
        d->Catalogues.assign(files.begin() + 1, files.end());
    }
    // The markers must be settled before SettleGameFiles, whose patch check looks for patch.txt
    // among them.
    if (!options.Cd.empty() && !SettleMarkers(options, d))
        return false;
    d->ProgramsFolder = source.Folder;
    if (d->Game != nullptr && options.Layout()) {
        d->CatalogueSources = options.Catalogues.empty()
                                  ? (fs::path(source.Folder) / "catalogue").string()
                                  : options.Catalogues;
        // eng.txt serves as the probe for the whole folder, so a wrong path is reported here and
        // not in the middle of compiling.
        std::error_code failure;
        if (!fs::is_regular_file(fs::path(d->CatalogueSources) / "eng.txt", failure))
            return Fail((options.Catalogues.empty()
                             ? programsLine
                             : PlaceOf(options.From, "media.catalogues", options.Catalogues)) +
                        "cannot find the catalogue sources (eng.txt, ...) in " +
                        d->CatalogueSources + ": name their folder with --catalogues");
    }
    return true;
}

// Needs SettleSets and SettleInstaller to have run. The final pass must come after packing, when
// the sets' Contents are there to be measured; it overwrites the settings of the provisional pass.
bool SettleGameFiles(const PackRequest& options, PackedMedia* d, bool provisional) {
    if (d->Game == nullptr || !options.Layout())
        return true;
    GameSettings settings;
    GameTexts texts;
    if (!SettleSettings(options, d, provisional, &settings))
        return false;
    // The install-type lines show what each type's game takes once installed.
    SettleInstalledSizes(*d, provisional, texts.TypeSpace);
    // In the provisional pass a size is known only if the manifest states it. The flag tells the
    // texts which of the figures above are real.
    for (int type = 0; type < InstallTypes; ++type)
        texts.TypeSpaceKnown[type] = !provisional || d->Game->Installed[type].has_value();
    d->Settings = MediumFile{GAME_SETTINGS_FILE_NAME, WriteGameSettings(settings), false};
    const GameManifest& m = *d->Game;
    if (m.Name) {
        texts.Name = *m.Name;
        texts.NamePlace = m.NamePlace;
    }
    if (m.Program)
        texts.Program = *m.Program;
    texts.Texts = m.Texts;
    std::vector<std::string> errors;
    if (!CompileGameCatalogues(d->CatalogueSources, texts, &d->Catalogues, &errors)) {
        // All the errors the compile collected are shown before giving up, so that they can be
        // mended in one go.
        for (const std::string& error : errors)
            Fail(error);
        return false;
    }
    // This has to follow the compile, since it takes the CD's languages from the names in
    // d->Catalogues.
    if (!CheckPatchTexts(*d))
        return false;
    // The summary waits for the final pass, as the provisional figures would mislead the reader.
    if (!provisional) {
        std::cout << "settings " << GAME_SETTINGS_FILE_NAME << ": set " << settings.FloppySet
                  << ", directory " << settings.Directory << ", program " << settings.Program
                  << ", " << settings.Space << " bytes needed";
        if (!d->Types.empty())
            std::cout << " (install types: " << settings.TypeSpace[0] << ", "
                      << settings.TypeSpace[1] << ", " << settings.TypeSpace[2] << ")";
        std::cout << "\n";
    }
    return true;
}
