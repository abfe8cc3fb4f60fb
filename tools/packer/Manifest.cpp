/*
 * Reads a game manifest in TOML into a GameManifest and names each fault with its file, line and
 * column. ReadManifest sets the manifest's file and folder first, since places and paths are made
 * from them, then parses the file and hands the tables to a Reader one after the other. The
 * Reader's methods share the manifest and one list of errors: a fault is added and the reading
 * goes on, so one run can show many. The manifest may hold refused or partial values after a
 * fault, so it is fit for use just when ReadManifest returns true. Strings and numbers are also
 * noted in Given, by which PlaceOf later finds where a value was written.
 */
#include "tools/packer/Manifest.h"

#include "base/GameSettings.h"
#include "tools/packer/MemberArchive.h"
#include "tools/packer/VolumeSet.h"

#include <toml++/toml.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>

namespace fs = std::filesystem;

namespace {

// Counted in characters, not in bytes of UTF-8.
constexpr size_t LongestGameName = 40;
constexpr int64_t SmallestCluster = 512;
constexpr int64_t LargestCluster = 65536;

// The order is that of the rows of GameManifest::Space: Space stores the value of SpaceKeys[row]
// in Space[row]. A key added here must also go into the list of known keys there.
const char* const SpaceKeys[SpaceRows] = {"set", "svga", "type1", "type2", "type3", "patch"};

// Turns the parsed tables into fields of the manifest. It owns neither of the two objects it
// points to, and Manifest->File and Manifest->Folder must be set before the first method runs.
struct Reader {
    GameManifest* Manifest;
    std::vector<std::string>* Errors;

    ManifestPlace At(const toml::source_region& region) const {
        return ManifestPlace{Manifest->File, region.begin.line, region.begin.column};
    }
    void Fail(const toml::source_region& region, const std::string& what) {
        // This just records the fault; leaving the value out or going on is up to the caller.
        Errors->push_back(Describe(At(region)) + what);
    }

    // Names every key of `table` that is not one of `known`.
    void OnlyKnownKeys(const toml::table& table, const std::string& where,
                       std::initializer_list<const char*> known) {
        // Not a structured binding: clang 14 does not let a lambda capture one.
        for (const auto& entry : table) {
            const toml::key& key = entry.first;
            // Keys are compared exactly, so Name is unknown where name is expected. An unknown key
            // is a fault, which keeps a misspelt one from being passed over in silence.
            if (std::none_of(known.begin(), known.end(),
                             [&](const char* name) { return key.str() == name; }))
                Fail(key.source(), "unknown key \"" + std::string(key.str()) + "\" in " + where);
        }
    }

    // Returns null both for a missing table and for a value of another type, but adds an error
    // just for the second, so callers can simply return on null.
    const toml::table* Table(const toml::table& parent, const char* key, const std::string& name) {
        const toml::node* node = parent.get(key);
        if (node == nullptr)
            return nullptr;
        if (!node->is_table()) {
            Fail(node->source(), name + " must be a table ([" + name + "])");
            return nullptr;
        }
        return node->as_table();
    }

    // A string, with the place of the value.
    void Text(const toml::table& table, const char* key, const std::string& where,
              std::optional<std::string>* out, ManifestPlace* place = nullptr) {
        // A missing key is no fault: out and place stay as they were, and so they do after a value
        // of the wrong type.
        const toml::node* node = table.get(key);
        if (node == nullptr)
            return;
        if (!node->is_string()) {
            Fail(node->source(), where + "." + key + " must be a string in quotes");
            return;
        }
        *out = node->as_string()->get();
        if (place != nullptr)
            *place = At(node->source());
        // The key is the full name, such as game.stamp. The value is kept beside the place so that
        // PlaceOf can tell whether a value still is the manifest's.
        Manifest->Given[where + "." + key] = GameManifest::GivenKey{At(node->source()), **out};
    }

    void Flag(const toml::table& table, const char* key, const std::string& where,
              std::optional<bool>* out) {
        // The optional stays empty when the key is missing, so a caller can tell that from a
        // written false. Flags are not noted in Given.
        const toml::node* node = table.get(key);
        if (node == nullptr)
            return;
        if (!node->is_boolean()) {
            Fail(node->source(), where + "." + key + " must be true or false");
            return;
        }
        *out = node->as_boolean()->get();
    }

    // An integer from `lowest` to `highest`.
    bool Number(const toml::table& table, const char* key, const std::string& where, int64_t lowest,
                int64_t highest, int64_t* out) {
        // Returns true just when out was set. A missing key gives false without an error, a value
        // out of range or of another type gives false with one.
        const toml::node* node = table.get(key);
        if (node == nullptr)
            return false;
        // The type is tested first, since as_integer gives null for any other type, a float such
        // as 5.0 included.
        if (!node->is_integer() || node->as_integer()->get() < lowest ||
            node->as_integer()->get() > highest) {
            Fail(node->source(), where + "." + key + " must be a whole number from " +
                                     std::to_string(lowest) + " to " + std::to_string(highest));
            return false;
        }
        *out = node->as_integer()->get();
        Manifest->Given[where + "." + key] =
            GameManifest::GivenKey{At(node->source()), std::to_string(*out)};
        return true;
    }

    // What is wrong with a name that a check refused: the device it stands for, or `otherwise`.
    static std::string Device(const std::string& name, const std::string& otherwise) {
        const std::string device = DosDeviceOf(name);
        return device.empty() ? otherwise
                              : "names the DOS device " + device +
                                    ", which DOS opens in its place whatever the extension";
    }

    std::string Path(const std::string& relative) const {
        // Relative paths count from the manifest's folder, not from the current one: in
        // games/a.toml the path data means games/data.
        const fs::path path(relative);
        return path.is_absolute() ? relative : (fs::path(Manifest->Folder) / path).string();
    }

    void SetName(const toml::table& table, const std::string& where,
                 std::optional<std::string>* out, ManifestPlace* place) {
        // A place of its own is needed because the message below names it even when the caller
        // passes none.
        ManifestPlace at;
        Text(table, "set", where, out, &at);
        if (place != nullptr)
            *place = at;
        if (*out && !IsSettingsSetName((*out)->data(), (*out)->size())) {
            Errors->push_back(Describe(at) + where + ".set \"" + **out + "\" " +
                              Device(**out, "is not a base name for volume files: a DOS name of "
                                            "1 to 8 characters without extension"));
            // After a refused name the caller finds the same empty value as after a missing one;
            // Cd looks at the table again to tell the two apart.
            out->reset();
        }
    }

    // [[member]] folder = "..." or folders = ["...", ...]
    void Members(const toml::node* node, const std::string& where,
                 std::vector<ManifestMember>* members) {
        // A manifest without the list is no fault here; Cd checks for itself that a set has
        // members.
        if (node == nullptr)
            return;
        const toml::array* array = node->as_array();
        if (array == nullptr || !array->is_array_of_tables()) {
            Fail(node->source(), where + " must be a list of tables ([[" + where + "]])");
            return;
        }
        for (const toml::node& element : *array) {
            // Every element is a table, as tested above, so the pointer is not null.
            const toml::table& table = *element.as_table();
            OnlyKnownKeys(table, where, {"folder", "folders"});
            ManifestMember member;
            // The table's place serves until the folder's own is known, which is the more exact
            // one for later messages.
            member.Place = At(table.source());
            const toml::node* one = table.get("folder");
            const toml::node* many = table.get("folders");
            // True when both keys are missing and when both are given: a member needs exactly one
            // of them.
            if ((one == nullptr) == (many == nullptr)) {
                Fail(table.source(), "a " + where + " names its folder with folder = \"...\" " +
                                         "or its folders with folders = [\"...\", ...]");
                continue;
            }
            bool good = true;
            if (one != nullptr && one->is_string()) {
                member.Folders.push_back(Path(one->as_string()->get()));
                member.Place = At(one->source());
            } else if (many != nullptr && many->is_array() && !many->as_array()->empty() &&
                       many->as_array()->is_homogeneous(toml::node_type::string)) {
                for (const toml::node& folder : *many->as_array())
                    member.Folders.push_back(Path(folder.as_string()->get()));
                member.Place = At(many->source());
            } else {
                Fail((one != nullptr ? one : many)->source(),
                     where + ".folder must be a string, folders a list of strings");
                good = false;
            }
            // A faulty member is dropped, but the loop goes on to check the ones after it.
            if (good)
                members->push_back(std::move(member));
        }
    }

    void Game(const toml::table& root) {
        const toml::table* game = Table(root, "game", "game");
        if (game == nullptr)
            return;
        OnlyKnownKeys(*game, "[game]",
                      {"name", "directory", "set", "program", "stamp", "cd-letter", "rollback"});
        GameManifest& m = *Manifest;
        Text(*game, "name", "game", &m.Name, &m.NamePlace);
        if (m.Name) {
            const std::string& name = *m.Name;
            size_t characters = 0;
            // Counts the bytes that begin a character: in UTF-8 each further byte has the form
            // 10xxxxxx. A name such as Café has five bytes and counts as four characters.
            for (unsigned char c : name)
                characters += (c & 0xC0) != 0x80;
            // Without the cast, the bytes of letters outside ASCII would be negative where char is
            // signed and would count as control characters.
            if (name.empty() || characters > LongestGameName ||
                std::any_of(name.begin(), name.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
                Errors->push_back(Describe(m.NamePlace) + "game.name must be 1 to " +
                                  std::to_string(LongestGameName) +
                                  " characters without control characters");
        }
        Text(*game, "directory", "game", &m.Directory, &m.DirectoryPlace);
        // The refused value stays in the manifest, unlike a set name, which SetName takes out; the
        // error alone keeps it from being used.
        if (m.Directory && !IsSettingsDirectory(m.Directory->data(), m.Directory->size()))
            Errors->push_back(
                Describe(m.DirectoryPlace) + "game.directory \"" + *m.Directory + "\" " +
                Device(*m.Directory, "is not one the path field takes: 8.3 names of letters, "
                                     "digits and _ joined by \\, at most 40 characters"));
        SetName(*game, "game", &m.Set, nullptr);
        Text(*game, "program", "game", &m.Program, &m.ProgramPlace);
        if (m.Program && !IsSettingsProgram(m.Program->data(), m.Program->size()))
            Errors->push_back(Describe(m.ProgramPlace) + "game.program \"" + *m.Program + "\" " +
                              Device(*m.Program, "is not a DOS 8.3 name (or such names joined by "
                                                 "\\, at most 40 characters)"));
        // Here the stamp just has to be a string; its form is not looked at.
        Text(*game, "stamp", "game", &m.Stamp, &m.StampPlace);
        // The field has three states: unset when the key is missing, empty for false, and
        // otherwise the command. The value true has no meaning and is refused with the other
        // types.
        if (const toml::node* tool = game->get("cd-letter")) {
            if (tool->is_boolean() && !tool->as_boolean()->get()) {
                m.CdLetter = "";
            } else if (tool->is_string()) {
                m.CdLetter = tool->as_string()->get();
                if (!IsSettingsCdLetter(m.CdLetter->data(), m.CdLetter->size()))
                    Fail(tool->source(),
                         "game.cd-letter must be a command of at most 80 characters of plain "
                         "ASCII with at most one %c for the drive letter (%% for a %)");
            } else {
                Fail(tool->source(), "game.cd-letter must be a command in quotes, or false");
            }
        }
        if (const toml::node* rollback = game->get("rollback")) {
            if (rollback->is_boolean())
                m.Rollback = rollback->as_boolean()->get();
            else
                Fail(rollback->source(), "game.rollback must be true or false");
        }
    }

    void Cd(const toml::table& root) {
        const toml::table* cd = Table(root, "cd", "cd");
        if (cd == nullptr)
            return;
        OnlyKnownKeys(*cd, "[cd]", {"markers", "type1", "type2", "type3"});
        GameManifest& m = *Manifest;
        if (const toml::node* markers = cd->get("markers")) {
            // Set before the value is checked, so the place is known even when the list is
            // refused.
            m.MarkersPlace = At(markers->source());
            if (!markers->is_array() ||
                !markers->as_array()->is_homogeneous(toml::node_type::string)) {
                Fail(markers->source(), "cd.markers must be a list of names in quotes");
            } else {
                for (const toml::node& name : *markers->as_array())
                    m.Markers.push_back(name.as_string()->get());
            }
        }
        // Counts the tables that are there, good or not: a fault inside one of the three must not
        // also bring the message that one is missing.
        int given = 0;
        for (int type = 1; type <= 3; ++type) {
            const std::string key = "type" + std::to_string(type);
            const toml::table* table = Table(*cd, key.c_str(), "cd." + key);
            if (table == nullptr)
                continue;
            ++given;
            OnlyKnownKeys(*table, "[cd." + key + "]", {"set", "member"});
            ManifestSet set;
            // SetName replaces this with the place of the name. When it finds no name the place is
            // lost, but then the set is dropped as well.
            set.Place = At(table->source());
            std::optional<std::string> name;
            SetName(*table, "cd." + key, &name, &set.Place);
            if (!name) {
                // Just the missing key is named here, since SetName has already reported a name of
                // the wrong type or form.
                if (table->get("set") == nullptr)
                    Fail(table->source(), "[cd." + key + "] needs set = \"NAME\"");
                continue;
            }
            set.Name = *name;
            Members(table->get("member"), "cd." + key + ".member", &set.Members);
            // Also true when each member given was faulty and dropped; the set then gets this
            // message besides those of its members.
            if (set.Members.empty())
                Fail(table->source(), "[cd." + key + "] needs its members ([[cd." + key +
                                          ".member]] folder = \"...\")");
            // The sets go in by ascending type, so TypeSets[0] is that of type1. A set dropped
            // above would move the later ones down, but it has also left an error, so after a
            // successful reading the list is empty or holds all three in order.
            m.TypeSets.push_back(std::move(set));
        }
        if (given != 0 && given != 3)
            Fail(cd->source(), "the CD edition reads a set for each install type: give all of "
                               "[cd.type1], [cd.type2] and [cd.type3], or none");
    }

    void Space(const toml::table& root) {
        const toml::table* space = Table(root, "space", "space");
        if (space == nullptr)
            return;
        OnlyKnownKeys(*space, "[space]",
                      {"set", "svga", "type1", "type2", "type3", "patch", "cluster",
                       "type1-installed", "type2-installed", "type3-installed"});
        for (int type = 0; type < 3; ++type) {
            int64_t value = 0;
            const std::string key = "type" + std::to_string(type + 1) + "-installed";
            // The upper limit is the largest value of 32 bits, so the cast loses nothing.
            if (Number(*space, key.c_str(), "space", 0, 0xFFFFFFFFll, &value))
                Manifest->Installed[type] = static_cast<uint32_t>(value);
        }
        for (int row = 0; row < SpaceRows; ++row) {
            int64_t value = 0;
            if (!Number(*space, SpaceKeys[row], "space", 0, 0xFFFFFFFFll, &value))
                continue;
            // A second limit, apart from the one in Number, so that the message can tell why a
            // figure that fits the field is still too large.
            if (value > LargestFreeSpaceReported)
                Fail(space->get(SpaceKeys[row])->source(),
                     std::string("space.") + SpaceKeys[row] + " = " + std::to_string(value) +
                         " is more than the installer can ever find free: DOS's free-space call "
                         "reports at most " +
                         std::to_string(LargestFreeSpaceReported) +
                         " bytes, however large the disk");
            else
                Manifest->Space[row] = static_cast<uint32_t>(value);
        }
        int64_t cluster = 0;
        if (Number(*space, "cluster", "space", SmallestCluster, LargestCluster, &cluster)) {
            // A power of two has a single bit set, which the subtraction clears: 4096 & 4095 is 0,
            // while 3000 & 2999 is 2992. Zero would pass as well, but the lower limit of Number
            // has ruled it out.
            if ((cluster & (cluster - 1)) != 0)
                Fail(space->get("cluster")->source(), "space.cluster must be a power of two");
            else
                Manifest->Cluster = static_cast<uint32_t>(cluster);
        }
    }

    void Media(const toml::table& root) {
        const toml::table* media = Table(root, "media", "media");
        if (media == nullptr)
            return;
        OnlyKnownKeys(*media, "[media]",
                      {"output", "disk-folders", "floppies", "image", "one-folder", "cd", "iso",
                       "label", "extra", "size", "first-size", "stub", "programs", "catalogues",
                       "dos", "level", "max-disks", "preview"});
        GameManifest& m = *Manifest;
        // These values are paths and are all joined to the manifest's folder. The image and the
        // label further down are kept as written.
        for (const auto& [key, field] :
             {std::pair{"output", &m.Output}, std::pair{"floppies", &m.Floppies},
              std::pair{"one-folder", &m.OneFolder}, std::pair{"cd", &m.Cd},
              std::pair{"iso", &m.Iso}, std::pair{"stub", &m.Stub},
              std::pair{"programs", &m.Programs}, std::pair{"catalogues", &m.Catalogues},
              std::pair{"preview", &m.Preview}}) {
            Text(*media, key, "media", field);
            if (*field) {
                *field = Path(**field);
                // Text noted the path as it was written. The joined one must replace it, since
                // PlaceOf compares with the value in the field; the place stays.
                Manifest->Given[std::string("media.") + key].Value = **field;
            }
        }
        Text(*media, "image", "media", &m.Image, &m.ImagePlace);
        Text(*media, "label", "media", &m.Label, &m.LabelPlace);
        Extras(*media);
        // A size may be a number of bytes or a preset's name.
        for (const auto& [key, field] :
             {std::pair{"size", &m.Size}, std::pair{"first-size", &m.FirstSize}}) {
            // Handled apart from Text and Number because both types are allowed. Whether a string
            // is the name of a preset is not checked here; a number of 0 or less falls through to
            // the error.
            const toml::node* node = media->get(key);
            if (node != nullptr && node->is_integer() && node->as_integer()->get() > 0) {
                *field = std::to_string(node->as_integer()->get());
            } else if (node != nullptr && node->is_string()) {
                *field = node->as_string()->get();
            } else if (node != nullptr) {
                Fail(node->source(), std::string("media.") + key +
                                         " must be a number of bytes or one of \"360k\", "
                                         "\"720k\", \"1.2m\", \"1.44m\", \"cd\"");
            }
            if (node != nullptr && std::string(key) == "size")
                m.SizePlace = At(node->source());
            // The field was empty before, so it has a value just when node is not null, and node
            // can be used here.
            if (*field)
                m.Given[std::string("media.") + key] =
                    GameManifest::GivenKey{At(node->source()), **field};
        }
        Flag(*media, "disk-folders", "media", &m.DiskFolders);
        Flag(*media, "dos", "media", &m.Dos);
        int64_t level = 0;
        if (Number(*media, "level", "media", 1, 9, &level))
            m.Level = static_cast<int>(level);
        int64_t disks = 0;
        if (Number(*media, "max-disks", "media", 1, MaxVolumes, &disks))
            m.MaxDisks = static_cast<int>(disks);
    }

    // A list of files: its paths, or false after naming the fault.
    bool Files(const toml::node& node, const std::string& where, std::vector<std::string>* out) {
        const toml::array* array = node.as_array();
        // The whole list is tested before the first path is added, so a refused list leaves out
        // untouched.
        if (array == nullptr || !array->is_homogeneous(toml::node_type::string)) {
            Fail(node.source(), where + " must be a list of files in quotes");
            return false;
        }
        for (const toml::node& file : *array)
            out->push_back(Path(file.as_string()->get()));
        return true;
    }

    // extra = ["README.TXT", ...] for every medium, or extra = { floppies = [...], cd = [...] }.
    void Extras(const toml::table& media) {
        const toml::node* node = media.get("extra");
        if (node == nullptr)
            return;
        GameManifest& m = *Manifest;
        m.ExtraPlace = At(node->source());
        // In the table form each medium has its own list, and one that is not named gets no extra
        // files.
        if (const toml::table* each = node->as_table()) {
            OnlyKnownKeys(*each, "media.extra", {"floppies", "cd"});
            if (const toml::node* floppies = each->get("floppies"))
                Files(*floppies, "media.extra.floppies", &m.FloppyExtras);
            if (const toml::node* cd = each->get("cd"))
                Files(*cd, "media.extra.cd", &m.CdExtras);
        } else if (!node->is_array()) {
            Fail(node->source(), "media.extra must be a list of files in quotes, or a table of "
                                 "such lists by medium: { floppies = [...], cd = [...] }");
        } else if (Files(*node, "media.extra", &m.FloppyExtras)) {
            // One plain list serves both kinds of media; the copy is made after Files has accepted
            // it.
            m.CdExtras = m.FloppyExtras;
        }
    }

    void Texts(const toml::table& root) {
        const toml::table* texts = Table(root, "text", "text");
        if (texts == nullptr)
            return;
        for (const auto& [language, node] : *texts) {
            // The code is kept as written, in any case. Whether the installer has a catalogue of
            // that language is settled later, in CompileGameCatalogues.
            const std::string code(language.str());
            if (!node.is_table()) {
                Fail(language.source(), "text." + code +
                                            " must be a table of texts by number "
                                            "([text." +
                                            code + "])");
                continue;
            }
            for (const auto& [number, text] : *node.as_table()) {
                // TOML takes a bare 74 before the equals sign as a string, so the number has to be
                // checked and converted here.
                const std::string digits(number.str());
                // Four digits at most keep std::stoi within its range. Leading zeros are allowed,
                // so 074 and 74 are the same message.
                if (digits.empty() || digits.size() > 4 ||
                    digits.find_first_not_of("0123456789") != std::string::npos) {
                    Fail(number.source(),
                         "text." + code + ": \"" + digits + "\" is not a message number");
                    continue;
                }
                if (!text.is_string()) {
                    Fail(text.source(), "text." + code + "." + digits + " must be a string");
                    continue;
                }
                Manifest->Texts.push_back(ManifestText{code, std::stoi(digits),
                                                       text.as_string()->get(), At(text.source())});
            }
        }
    }
};

} // namespace

std::string PlaceOf(const GameManifest* manifest, const std::string& key,
                    const std::string& value) {
    if (manifest == nullptr)
        return "";
    // The place is given just when the value asked for equals the one noted: a value that came
    // from elsewhere gives an empty string, so that no message points at a line that does not hold
    // it. The result can be put in front of a message in both cases.
    const auto given = manifest->Given.find(key);
    return given != manifest->Given.end() && given->second.Value == value
               ? Describe(given->second.Place)
               : "";
}

std::string Describe(const ManifestPlace& place) {
    if (place.Line == 0)
        return place.File + ": ";
    return place.File + ":" + std::to_string(place.Line) + ":" + std::to_string(place.Column) +
           ": ";
}

bool ReadManifest(const std::string& path, GameManifest* manifest,
                  std::vector<std::string>* errors) {
    *manifest = GameManifest{};
    manifest->File = path;
    manifest->Folder = fs::path(path).parent_path().string();
    // A bare file name such as game.toml has no parent path; the current folder takes its place,
    // and data becomes ./data.
    if (manifest->Folder.empty())
        manifest->Folder = ".";
    errors->clear();
    toml::table root;
    try {
        root = toml::parse_file(path);
    } catch (const toml::parse_error& error) {
        const toml::source_region& region = error.source();
        errors->push_back(Describe(ManifestPlace{path, region.begin.line, region.begin.column}) +
                          std::string(error.description()));
        return false;
    }
    Reader reader{manifest, errors};
    // Checks the names at the top level; each method below checks those within its own table.
    reader.OnlyKnownKeys(root, "the manifest", {"game", "member", "cd", "space", "media", "text"});
    reader.Game(root);
    reader.Members(root.get("member"), "member", &manifest->Members);
    reader.Cd(root);
    reader.Space(root);
    reader.Media(root);
    reader.Texts(root);
    return errors->empty();
}

bool LooksLikeManifest(const std::string& argument) {
    std::error_code failure;
    // A name that is nothing but the extension does not count, nor does .TOML in capitals or a
    // folder with such a name. The error code keeps a path that cannot be looked up from throwing;
    // it simply gives false. The main program tells by this whether the last argument of --preview
    // is a manifest to pack or a medium to show.
    return argument.size() > 5 && argument.compare(argument.size() - 5, 5, ".toml") == 0 &&
           fs::is_regular_file(argument, failure);
}
