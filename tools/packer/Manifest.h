// The game manifest: one TOML file in which a publisher describes the game (its name, install
// directory, sets, program, stamp, members, texts, spaces) and its media. The packer builds
// everything from it; its command-line options override what the manifest says.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Where a key's value stands in the manifest, to name it in a message: "game.toml:4:13".
struct ManifestPlace {
    std::string File;
    unsigned Line = 0;
    unsigned Column = 0;
};

std::string Describe(const ManifestPlace& place); // "file:line:column: " (or "file: ")

// A member: one folder, or several whose files go together (a later one's replacing an
// earlier one's of the same name).
struct ManifestMember {
    std::vector<std::string> Folders; // as paths the packer opens
    ManifestPlace Place;
};

struct ManifestSet {
    std::string Name;
    std::vector<ManifestMember> Members;
    ManifestPlace Place;
};

// A replacement of a shipped text: message `Id` of language `Language` (ENG, FRE, ...).
struct ManifestText {
    std::string Language;
    int Id = 0;
    std::string Text; // UTF-8, as the catalogue sources are
    ManifestPlace Place;
};

// The required spaces the manifest sets in place of the computed ones, by the row of the
// installer's table they stand for.
enum SpaceRow {
    SpaceNoMarker,
    SpaceSvga,
    SpaceType1,
    SpaceType2,
    SpaceType3,
    SpacePatch,
    SpaceRows
};

struct GameManifest {
    std::string File;
    std::string Folder; // relative paths in the manifest start here

    // [game]
    std::optional<std::string> Name;
    std::optional<std::string> Directory;
    std::optional<std::string> Set;
    std::optional<std::string> Program;
    std::optional<std::string> Stamp;
    std::optional<std::string> CdLetter; // empty: the CD edition runs no tool
    std::optional<bool> Rollback;        // the installer's rollback; on unless false
    ManifestPlace NamePlace, DirectoryPlace, ProgramPlace, StampPlace;
    std::vector<ManifestMember> Members; // [[member]]

    // [cd]: the sets of the install types 1 to 3, which come with the marker CD.txt
    std::vector<ManifestSet> TypeSets; // none or all three
    std::vector<std::string> Markers;
    ManifestPlace MarkersPlace;

    // [space]
    std::optional<uint32_t> Space[SpaceRows];
    std::optional<uint32_t> Cluster;
    // What each install type's game takes once installed, as its line (74 to 76) shows it.
    std::optional<uint32_t> Installed[3];

    // [media]
    std::optional<std::string> Output, Floppies, OneFolder, Cd, Image, Iso, Label, Size, FirstSize,
        Stub, Programs, Catalogues, Preview;
    std::vector<std::string> FloppyExtras, CdExtras; // extra: as paths the packer opens
    std::optional<bool> DiskFolders, Dos;
    std::optional<int> Level;
    std::optional<int> MaxDisks; // the most floppies the floppy set may need
    ManifestPlace SizePlace, ImagePlace, LabelPlace, ExtraPlace;

    std::vector<ManifestText> Texts; // [text.XXX]

    // Where each key the manifest gives stands ("media.stub"), with its value as the run takes
    // it (a folder as the path the packer opens), so that a fault of that value names its line.
    struct GivenKey {
        ManifestPlace Place;
        std::string Value;
    };
    std::map<std::string, GivenKey> Given;
};

// "game.toml:12:8: " when the run's `value` of `key` ("media.size") is the one the manifest
// gives there; "" when it came from the command line or there is no manifest.
std::string PlaceOf(const GameManifest* manifest, const std::string& key, const std::string& value);

// Reads and checks the manifest at `path`. Every fault found is one line of `errors`, naming
// the line and column of the manifest.
bool ReadManifest(const std::string& path, GameManifest* manifest,
                  std::vector<std::string>* errors);

// A name the packer takes for a manifest: an existing file that ends in .toml.
bool LooksLikeManifest(const std::string& argument);
