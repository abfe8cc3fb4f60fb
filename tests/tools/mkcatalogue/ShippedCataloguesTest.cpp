// Every catalogue source that ships compiles, gives the same messages as English, and each
// text fits the place where the installer shows it.
#include "base/Messages.h"
#include "platform/common/Cp437.h"
#include "tests/tools/mkcatalogue/CompiledFile.h"
#include "tools/mkcatalogue/CatalogueSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum Output { OnScreen, OnStream, OnScreenAndStream };

struct Place {
    int Id;
    size_t Longest;
    size_t Shortest;
    Output Where;
    const char* What;
};

// Rows 21 to 25 are whole rows, but a text that touches both edges reads badly: 78 leaves a
// blank on either side. Boxes keep a blank between their frame and a centred text: 70 in the
// 74-wide boxes (columns 4-77), 46 in the 50-wide options frame (columns 16-65). Lines on the
// standard streams stay within a DOS screen line the same way.
const std::vector<Place>& Places() {
    static const std::vector<Place> places = {
        {MessageNoMemory, 78, 0, OnStream, "standard error (the text brings its own line break)"},
        {MessageCopying, 78, 0, OnScreen, "centred on row 24"},
        {MessageSourceLabel, 23, 0, OnScreen,
         "label at column 20, row 11, before the source letter at column 44"},
        {MessageDestinationLabel, 23, 0, OnScreen,
         "label at column 20, row 13, before the destination letter"},
        {MessagePathLabel, 23, 0, OnScreen, "label at column 20, row 15, like the labels above it"},
        {MessageSourceHelp, 78, 0, OnScreen, "status line"},
        {MessageDestinationHelp, 78, 0, OnScreen, "status line"},
        {MessageOneMoment, 78, 0, OnScreen, "status line"},
        {MessageYesNoHelp, 78, 0, OnScreen, "status line"},
        {MessageSourceUnreadable, 78, 0, OnScreen, "status line"},
        {MessageSameAsSource, 78, 0, OnScreen, "status line"},
        {MessageDestinationUnusable, 78, 0, OnScreen, "status line"},
        {MessageNoRoom, 78, 0, OnScreen, "centred on row 24 with the largest byte count"},
        {MessageConfirmFloppy, 45, 25, OnScreen,
         "at column 20, row 11, over the source label and letter (column 44), inside the frame"},
        {MessageDirectoryFailed, 78, 0, OnScreen, "centred on row 24"},
        {MessageCheckPath, 78, 0, OnScreen, "centred on row 25"},
        {MessageDriveHelp, 78, 0, OnScreen, "status line"},
        {MessageDriveNotWritable, 78, 0, OnScreen, "centred on row 25 with the drive letter"},
        {MessagePathHelp, 78, 0, OnScreen, "status line"},
        {MessageDiskNotWritable, 78, 0, OnScreen, "centred on row 24"},
        {MessageInstallQuestion, 40, 0, OnScreen,
         "question at column 20, row 19, its answer inside columns 20-61"},
        {MessageCancelled, 78, 0, OnScreen, "centred on row 24"},
        {MessageWrongDisk, 78, 0, OnScreen, "centred on row 24"},
        {MessageOptionsTitle, 46, 0, OnScreen, "title of the options frame"},
        {MessageTitle, 70, 0, OnScreen, "title banner"},
        {MessageWelcome, 70, 0, OnScreen, "welcome box"},
        {MessageWelcomeWhat, 70, 0, OnScreen, "welcome box"},
        {MessageWelcomeKeys, 70, 0, OnScreen, "welcome box"},
        {MessageInstalled, 78, 0, OnScreen, "centred on row 24"},
        {MessageFailed, 78, 0, OnScreen, "centred on row 24"},
        {MessageKeyAfterStop, 78, 0, OnScreen, "centred on row 25"},
        {MessageInsertRightDisk, 78, 0, OnScreen, "centred on row 25"},
        {MessageInsertDisk, 78, 0, OnScreen, "centred on row 25 with the largest disk number"},
        {MessageNotInstalled, 78, 0, OnScreen, "error box, row 21"},
        {MessageFileUnusable, 78, 0, OnScreen, "error box, row 22"},
        {MessageCheckDisks, 78, 0, OnScreen, "error box, row 23"},
        {MessageWindowsInBackground, 70, 0, OnScreen, "welcome box"},
        {MessageWindowsSlower, 70, 0, OnScreen, "welcome box"},
        {MessageWindowsMayStop, 70, 0, OnScreen, "welcome box"},
        {MessageWindowsAdvice, 70, 0, OnScreen, "welcome box"},
        {MessageRefusedWindows, 78, 0, OnStream, "standard output"},
        {MessageRefusedStandardMode, 78, 0, OnStream, "standard output"},
        {MessageRefusedNeedsMachine, 78, 0, OnStream, "standard output"},
        {MessageRefusedLeaveWindows, 78, 0, OnStream, "standard output"},
        {MessageRefusedTaskSwitcher, 78, 0, OnStream, "standard output"},
        {MessageRefusedLeaveSwitcher, 78, 0, OnStream, "standard output"},
        {MessageSettingsFaulty, 78, 0, OnStream, "standard output, with the file and the line"},
        {MessageSettingsUnreadable, 78, 0, OnStream, "standard output, with the file"},
        {MessageNeedsProcessor, 78, 0, OnStream, "standard output, on a processor below a 386"},
        {MessageUnpacking, 78, 0, OnScreen, "centred on row 25"},
        {MessageKeyAfterDone, 78, 0, OnScreen, "centred on row 25"},
        {MessageInstalledCd, 78, 0, OnScreenAndStream,
         "centred on row 23, then on standard output"},
        {MessageHowToPlay, 78, 0, OnScreenAndStream, "centred on row 24, then on standard output"},
        {MessageInstallTypeQuestion, 70, 0, OnScreen, "install-type box"},
        {MessageInstallTypeStandard, 70, 0, OnScreen, "install-type box"},
        {MessageInstallTypeSvga, 70, 0, OnScreen, "install-type box"},
        {MessageInstallTypeVga, 70, 0, OnScreen, "install-type box"},
        {MessageInstallTypeKeys, 70, 0, OnScreen, "install-type box"},
        {MessageUndoing, 78, 0, OnScreen, "centred on row 24"},
        {MessageEarlierRunUndone, 78, 0, OnScreen, "centred on row 24"},
        {MessageKeyAfterUndone, 78, 0, OnScreen, "centred on row 25"},
        {MessageNotAllUndone, 78, 0, OnScreen, "centred on row 24"},
        {MessageCheckAndRestart, 78, 0, OnScreen, "centred on row 25"},
    };
    return places;
}

// The widest argument each format is given: a 32-bit byte count, a drive letter, a disk
// number, which the volume files hold in one byte, and the settings file's name with the last
// line a file of 2048 bytes can have.
const std::map<int, std::vector<std::string>>& WidestArguments() {
    static const std::map<int, std::vector<std::string>> widest = {
        {MessageNoRoom, {"4294967295"}},           {MessageDriveNotWritable, {"Z"}},
        {MessageInsertDisk, {"255", "Z"}},         {MessageSettingsFaulty, {"GAME.CFG", "2048"}},
        {MessageSettingsUnreadable, {"GAME.CFG"}},
    };
    return widest;
}

// The placeholders of a format, as written ("%lu", "%c", ...).
std::vector<std::string> Placeholders(const std::string& text) {
    std::vector<std::string> found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() && (text[end] == 'l' || (text[end] >= '0' && text[end] <= '9')))
            ++end;
        found.push_back(text.substr(i, end + 1 - i));
        i = end;
    }
    return found;
}

// The text as the installer shows it with the widest arguments.
std::string Widest(int id, const std::string& text) {
    auto arguments = WidestArguments().find(id);
    if (arguments == WidestArguments().end())
        return text;
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t end = i + 1;
        size_t width = 0;
        for (; end < text.size() && text[end] >= '0' && text[end] <= '9'; ++end)
            width = width * 10 + static_cast<size_t>(text[end] - '0');
        while (end < text.size() && text[end] == 'l')
            ++end;
        const std::string value = next < arguments->second.size() ? arguments->second[next++] : "";
        out += std::string(width > value.size() ? width - value.size() : 0, ' ') + value;
        i = end;
    }
    return out;
}

std::string ToUtf8(const std::string& codePageText) {
    std::string out;
    for (char c : codePageText) {
        char bytes[4];
        const uint16_t codePoint = static_cast<unsigned char>(c) < 0x20
                                       ? static_cast<unsigned char>(c)
                                       : Cp437ToUnicode(static_cast<uint8_t>(c));
        out.append(bytes, static_cast<size_t>(EncodeUtf8(codePoint, bytes)));
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else if (c != '\r')
            lines.back() += c;
    }
    if (lines.size() > 1 && lines.back().empty())
        lines.pop_back();
    return lines;
}

std::vector<fs::path> CatalogueSources() {
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(CATALOGUE_SOURCE_DIR))
        if (entry.path().extension() == ".txt" && entry.path().stem().string().size() == 3)
            sources.push_back(entry.path());
    std::sort(sources.begin(), sources.end());
    return sources;
}

struct Compiled {
    CatalogueBuild Build;
    std::set<int> Ids; // the numbers that have a text of their own
};

Compiled Compile(const fs::path& source) {
    std::ifstream in(source, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    Compiled compiled{CompileCatalogue(text, source.filename().string()), {}};
    const std::vector<uint8_t>& file = compiled.Build.File;
    if (!file.empty()) {
        const int entries = TableEntries(file);
        const size_t none = 2 * static_cast<size_t>(entries); // the shared empty text
        for (int id = 0; id < entries; ++id)
            if (EntryOf(file, id) != none)
                compiled.Ids.insert(id);
    }
    return compiled;
}

TEST(ShippedCatalogues, AreTheFiveLanguagesOfTheInstaller) {
    std::vector<std::string> names;
    for (const fs::path& source : CatalogueSources())
        names.push_back(source.filename().string());
    EXPECT_EQ(names,
              (std::vector<std::string>{"eng.txt", "fre.txt", "ger.txt", "ita.txt", "spa.txt"}));
}

TEST(ShippedCatalogues, EnglishGivesTheMessagesOfTheListAndNoOthers) {
    const Compiled english = Compile(fs::path(CATALOGUE_SOURCE_DIR) / "eng.txt");
    ASSERT_FALSE(english.Build.File.empty());
    EXPECT_EQ(english.Ids, std::set<int>(RequiredMessages().begin(), RequiredMessages().end()));
}

TEST(ShippedCatalogues, EveryMessageHasAPlaceToFit) {
    for (int id : RequiredMessages())
        EXPECT_TRUE(std::any_of(Places().begin(), Places().end(),
                                [id](const Place& place) { return place.Id == id; }))
            << "message " << id << " has no place in the table";
}

class ShippedCatalogue : public ::testing::TestWithParam<fs::path> {};

TEST_P(ShippedCatalogue, Compiles) {
    const Compiled compiled = Compile(GetParam());
    std::string errors;
    for (const std::string& error : compiled.Build.Errors)
        errors += "\n  " + error;
    EXPECT_TRUE(compiled.Build.Errors.empty()) << errors;
}

TEST_P(ShippedCatalogue, GivesTheMessagesAndPlaceholdersOfEnglish) {
    const Compiled english = Compile(fs::path(CATALOGUE_SOURCE_DIR) / "eng.txt");
    const Compiled compiled = Compile(GetParam());
    ASSERT_FALSE(english.Build.File.empty());
    ASSERT_FALSE(compiled.Build.File.empty());
    EXPECT_EQ(compiled.Ids, english.Ids);
    for (int id : english.Ids)
        EXPECT_EQ(Placeholders(TextOf(compiled.Build.File, id)),
                  Placeholders(TextOf(english.Build.File, id)))
            << "message " << id << ": " << ToUtf8(TextOf(compiled.Build.File, id));
    // Nothing adds a line break after the memory message, so the text brings its own.
    const std::string memory = TextOf(compiled.Build.File, MessageNoMemory);
    EXPECT_TRUE(memory.size() >= 2 && memory.compare(memory.size() - 2, 2, "\r\n") == 0)
        << ToUtf8(memory);
}

TEST_P(ShippedCatalogue, EachTextFitsWhereItIsShown) {
    const Compiled compiled = Compile(GetParam());
    ASSERT_FALSE(compiled.Build.File.empty());
    for (const Place& place : Places()) {
        const std::string text = Widest(place.Id, TextOf(compiled.Build.File, place.Id));
        const std::string shown = "message " + std::to_string(place.Id) + ", " + place.What +
                                  ": \"" + ToUtf8(text) + "\"";
        if (place.Where != OnStream) {
            // On the screen a control character is a glyph, not a line break.
            EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x20;
            })) << shown;
            EXPECT_LE(text.size(), place.Longest) << shown;
            EXPECT_GE(text.size(), place.Shortest) << shown;
        } else {
            for (const std::string& line : Lines(text))
                EXPECT_LE(line.size(), place.Longest) << shown;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ShippedCatalogue, ::testing::ValuesIn(CatalogueSources()),
                         [](const ::testing::TestParamInfo<fs::path>& source) {
                             return source.param.stem().string();
                         });

} // namespace
