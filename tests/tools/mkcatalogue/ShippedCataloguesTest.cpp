// Every catalogue source that ships compiles (so each text fits the room the message list
// gives it), gives the same messages as English, and keeps a margin inside each room.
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

// The room of each message, from the message list.
const MessageRoom* RoomOfMessage(int id) {
    struct Entry {
        int Number;
        const MessageRoom* Room;
    };
    static constexpr Entry entries[] = {
#define MESSAGE(name, number, use, arguments, room, widest) {number, &room},
#include "base/Messages.def"
#undef MESSAGE
    };
    for (const Entry& entry : entries)
        if (entry.Number == id)
            return entry.Room;
    return nullptr;
}

// The compiler refuses a text longer than its room; the shipped texts keep a margin inside it
// as well, since a text that touches both edges reads badly: a blank on either side of a centred
// text (78 on a row, 70 in the 74-wide boxes, 46 in the options frame), a blank before the drive
// letter after a label, a column to spare on a line of the standard output.
size_t ShippedMargin(const MessageRoom* room) {
    if (room == &RoomRow || room == &RoomBox || room == &RoomOptionsTitle)
        return 2;
    if (room == &RoomDriveLabel || room == &RoomStream || room == &RoomRowAndStream)
        return 1;
    return 0;
}

// The placeholders of a format, as written ("%lu", "%c", ...).
std::vector<std::string> Placeholders(const std::string& text) {
    std::vector<std::string> found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        // A doubled percent sign is a literal one. Both characters are passed over, or the second
        // would be taken for the start of a placeholder: "5%% %c" gives just "%c".
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t end = i + 1;
        // Stops at the conversion letter, past any width and length modifier. For "%lu" at
        // position 0, end stops at 2 and the three characters from 0 are kept.
        while (end < text.size() && (text[end] == 'l' || (text[end] >= '0' && text[end] <= '9')))
            ++end;
        // A percent sign that ends the text leaves end at text.size(); substr then cuts the count
        // to what is there and records a lone "%", so a broken format differs from a sound one
        // instead of being lost.
        found.push_back(text.substr(i, end + 1 - i));
        i = end;
    }
    return found;
}

// Makes code page text readable in failure messages. Lengths must be taken before this conversion,
// because a character above 0x7F grows to several bytes here.
std::string ToUtf8(const std::string& codePageText) {
    std::string out;
    for (char c : codePageText) {
        char bytes[4];
        // Control characters keep their own value, so a line break stays a line break in the
        // message. The cast to unsigned char matters where char is signed: 0x82 would be negative
        // there and pass for a control character.
        const uint16_t codePoint = static_cast<unsigned char>(c) < 0x20
                                       ? static_cast<unsigned char>(c)
                                       : Cp437ToUnicode(static_cast<uint8_t>(c));
        out.append(bytes, static_cast<size_t>(EncodeUtf8(codePoint, bytes)));
    }
    return out;
}

// Splits at line feeds and drops carriage returns, so neither counts towards a line's length. An
// empty text gives one empty line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else if (c != '\r')
            lines.back() += c;
    }
    // A break at the end closes the last line and does not open another: "ab\r\n" gives one line.
    // Just one empty line is dropped, so "a\n\n" still gives "a" and an empty line.
    if (lines.size() > 1 && lines.back().empty())
        lines.pop_back();
    return lines;
}

// Picks the .txt files whose stem has three characters and passes over everything else in the
// folder. Directory order is unspecified, so the paths are sorted; the test parameters and the
// list of languages both depend on that. It also runs while the parameterised tests are being
// registered, before any of them starts.
std::vector<fs::path> CatalogueSources() {
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(CATALOGUE_SOURCE_DIR))
        if (entry.path().extension() == ".txt" && entry.path().stem().string().size() == 3)
            sources.push_back(entry.path());
    std::sort(sources.begin(), sources.end());
    return sources;
}

// When the compiler returns no file, Ids stays empty, so a test must check Build.File before it
// draws anything from Ids.
struct Compiled {
    CatalogueBuild Build;
    std::set<int> Ids; // the numbers that have a text of their own
};

Compiled Compile(const fs::path& source) {
    // Binary mode hands the compiler the bytes as they lie on the disk, line ends included.
    std::ifstream in(source, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    Compiled compiled{CompileCatalogue(text, source.filename().string()), {}};
    const std::vector<uint8_t>& file = compiled.Build.File;
    if (!file.empty()) {
        const int entries = TableEntries(file);
        // An offset equal to the size of the table names the first byte behind it. With 3 entries
        // the table fills bytes 0 to 5, so an entry that holds 6 has no text of its own and its id
        // is left out of Ids.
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
    // Sets make the order of the required list irrelevant, and equality checks both directions: no
    // required number without a text and no text under another number.
    EXPECT_EQ(english.Ids, std::set<int>(RequiredMessages().begin(), RequiredMessages().end()));
}

class ShippedCatalogue : public ::testing::TestWithParam<fs::path> {};

TEST_P(ShippedCatalogue, Compiles) {
    const Compiled compiled = Compile(GetParam());
    std::string errors;
    // All errors are gathered into one failure, so a translator sees every faulty line of the
    // source in a single run.
    for (const std::string& error : compiled.Build.Errors)
        errors += "\n  " + error;
    EXPECT_TRUE(compiled.Build.Errors.empty()) << errors;
}

// English is the reference and also one of the parameters, so it is compared with itself as well.
// Placeholders must agree in spelling and order: a translation that swaps "%d" and "%c" fails,
// because arguments are matched by position.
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
    // The size check comes first because size() - 2 would wrap round on a shorter text and compare
    // would throw.
    EXPECT_TRUE(memory.size() >= 2 && memory.compare(memory.size() - 2, 2, "\r\n") == 0)
        << ToUtf8(memory);
}

TEST_P(ShippedCatalogue, EachTextKeepsAMarginInsideItsRoom) {
    const Compiled compiled = Compile(GetParam());
    ASSERT_FALSE(compiled.Build.File.empty());
    for (int id : RequiredMessages()) {
        const MessageRoom* room = RoomOfMessage(id);
        ASSERT_NE(room, nullptr);
        const std::string text = WidestShown(id, TextOf(compiled.Build.File, id));
        for (const std::string& line : Lines(text))
            EXPECT_LE(line.size(), room->Characters - ShippedMargin(room))
                << "message " << id << ", " << room->Where << ": \"" << ToUtf8(line) << "\"";
    }
}

// The confirmation is written over the source label and its drive letter, and what lies beyond
// its end stays on the screen: it must cover both (columns 20 to 44).
TEST_P(ShippedCatalogue, TheConfirmationCoversTheSourceLabelAndLetter) {
    const Compiled compiled = Compile(GetParam());
    ASSERT_FALSE(compiled.Build.File.empty());
    const std::string text = TextOf(compiled.Build.File, MessageConfirmFloppy);
    EXPECT_GE(text.size(), RoomOf(MessageSourceLabel) + 1u) << ToUtf8(text);
}

// One run of each ShippedCatalogue test per source. The stem becomes the end of the test's name,
// for example Compiles/eng; the full file name would not do, since gtest allows no dot there.
INSTANTIATE_TEST_SUITE_P(Sources, ShippedCatalogue, ::testing::ValuesIn(CatalogueSources()),
                         [](const ::testing::TestParamInfo<fs::path>& source) {
                             return source.param.stem().string();
                         });

} // namespace
