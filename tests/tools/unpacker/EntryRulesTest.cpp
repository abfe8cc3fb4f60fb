// The unpacking rules both programs share, on their own: where an entry lands or why it must
// not, what of a name is shown raw, and which comment names a list.
#include "tools/unpacker/common/EntryNames.h"
#include "tools/unpacker/common/Message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A row expects either Target or Reason: the test branches on a null Target. Name is a std::string
// so that a row can hold a zero byte.
struct NameCase {
    std::string Name;
    bool KeepFolders;
    const char* Target; // nullptr: refused
    const char* Reason; // with a refusal
    bool Directory = false;
};

// Passes the length with the bytes, so a zero byte inside the name is shown as a code and does not
// end it.
std::string Printable(const std::string& name) {
    Message shown;
    AppendShown(shown, name.data(), static_cast<uint16_t>(name.size()));
    return shown.Text;
}

TEST(EntryRules, NameWhereAnEntryLandsOrWhyItMustNot) {
    // 3000 folders of two characters and a name of five make 6005. The limit of 255 is on the name
    // as it comes, so it is refused without folders too.
    const std::string deep = [] {
        std::string name;
        for (int i = 0; i < 3000; ++i)
            name += "D/";
        return name + "X.TXT";
    }();
    // One character over the limit of 98, which is on the path where the entry lands: without
    // folders the same name becomes B.TXT and passes.
    const std::string longest = std::string(93, 'A') + "/B.TXT"; // 99 characters
    // The longest path that passes, 98 characters. It needs a variable of its own because its row
    // keeps a pointer to its characters as Target.
    const std::string fits = longest.substr(1);
    const NameCase cases[] = {
        {"A.TXT", true, "A.TXT", nullptr},
        {"A/B.TXT", true, "A/B.TXT", nullptr},
        {"A\\B.TXT", true, "A/B.TXT", nullptr},
        {"A/B/", true, "A/B", nullptr, true},
        {"A\\B\\", true, "A/B", nullptr, true},
        {"A/B.TXT", false, "B.TXT", nullptr},
        {"A..B.TXT", true, "A..B.TXT", nullptr},
        {"\xC5\x9B.TXT", true, "\xC5\x9B.TXT", nullptr}, // a letter whose UTF-8 holds 0x9B
        {"", true, nullptr, "has no name"},
        {"/ABS.TXT", true, nullptr, "has an absolute path"},
        {"\\ABS.TXT", true, nullptr, "has an absolute path"},
        {"C:EVIL.TXT", true, nullptr, "names a drive or a device"},
        {"C:\\EVIL.TXT", true, nullptr, "names a drive or a device"},
        {"NUL:", true, nullptr, "names a drive or a device"},
        {"../EVIL.TXT", true, nullptr, "would land outside the directory"},
        {"A\\..\\..\\EVIL.TXT", false, nullptr, "would land outside the directory"},
        {"A//B.TXT", true, nullptr, "is not a plain relative name"},
        {"./B.TXT", true, nullptr, "is not a plain relative name"},
        {"A\r\nB.TXT", true, nullptr, "has a control character in its name"},
        {"DATA/X\tY.DAT", true, nullptr, "has a control character in its name"},
        {std::string("NUL\0.TXT", 8), true, nullptr, "has a control character in its name"},
        {"DEL\x7F", true, nullptr, "has a control character in its name"},
        {"\x1B]2;title\a.TXT", true, nullptr, "has a control character in its name"},
        {"CSI\xC2\x9B.TXT", true, nullptr, "has a control character in its name"},
        {"CSI\x9B.TXT", true, nullptr, "has a control character in its name"},
        {"NEL\xC2\x85", true, nullptr, "has a control character in its name"},
        {fits, true, fits.c_str(), nullptr},
        {longest, true, nullptr, "has a path too long for its list (over 98 characters)"},
        {longest, false, "B.TXT", nullptr},
        {deep, true, nullptr, "has a name too long (over 255 characters)"},
        {deep, false, nullptr, "has a name too long (over 255 characters)"},
    };
    for (const NameCase& c : cases) {
        // A failing name goes to the terminal through Printable, so its control characters arrive
        // as codes.
        SCOPED_TRACE(Printable(c.Name) + (c.KeepFolders ? " with folders" : " flat"));
        EntryTarget target;
        const char* reason = CheckEntryName(c.Name.data(), static_cast<uint16_t>(c.Name.size()),
                                            c.KeepFolders, &target);
        if (c.Target == nullptr) {
            ASSERT_NE(reason, nullptr);
            EXPECT_STREQ(reason, c.Reason);
            continue;
        }
        ASSERT_EQ(reason, nullptr) << reason;
        // Length and the ending zero must agree: this line reads the path by its length, the next
        // one up to the zero.
        EXPECT_EQ(std::string(target.Path, target.Length), c.Target);
        EXPECT_STREQ(target.Path, c.Target);
        EXPECT_EQ(target.Directory, c.Directory);
        const std::string path = c.Target;
        // FolderLength leaves out the last slash: A/B.TXT gives 1, B.TXT gives 0, and the
        // directory A/B gives 1 as well, since only its parent counts.
        const size_t slash = path.rfind('/');
        EXPECT_EQ(target.FolderLength, slash == std::string::npos ? 0 : slash);
    }
}

TEST(EntryRules, ShowControlCharactersAsCodesAndTheRestAsItIs) {
    // Some literals are split after \x9B because a hex escape takes in every hex digit that
    // follows, and the 2 of 2J would become part of it.
    const struct {
        std::string Bytes;
        const char* Shown;
    } cases[] = {
        {"PLAIN.TXT", "PLAIN.TXT"},
        {"..\\EVIL.TXT", "..\\EVIL.TXT"},
        {"\x1B]2;owned\a.TXT", "\\x1B]2;owned\\x07.TXT"},
        {"A\r\nB", "A\\x0D\\x0AB"},
        {"CSI\xC2\x9B"
         "2J",
         "CSI\\xC2\\x9B2J"},
        {"CSI\x9B"
         "2J",
         "CSI\\x9B2J"},
        {"\xC5\x9B\xC3\xA9", "\xC5\x9B\xC3\xA9"}, // letters stay letters
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},         // so does a sign of three bytes
        {"\xE2\x82", "\xE2\\x82"}, // cut short: no sequence, and only 0x82 is a command
        {"\xA9\xFF", "\xA9\xFF"},  // bytes that are no command
        {std::string("\0", 1), "\\x00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Printable(c.Bytes), c.Shown) << c.Shown;
}

TEST(EntryRules, ShowALongNameCutWithinTheLine) {
    Message shown;
    Append(shown, "refused entry \"");
    // 2000 bytes of four shown characters each would need 8000, so the text has to be cut.
    const std::string name(2000, '\x1B');
    AppendShown(shown, name.data(), static_cast<uint16_t>(name.size()));
    EXPECT_EQ(shown.Length, std::string(shown.Text).size());
    EXPECT_LE(shown.Length, MessageMax);
    const std::string text = shown.Text;
    // Four characters of code and three dots: the cut falls between two codes and leaves no half
    // code before the dots.
    EXPECT_EQ(text.substr(text.size() - 7), "\\x1B...");
    EXPECT_EQ(text.find('\x1B'), std::string::npos);
}

TEST(EntryRules, NumberTheListFromTheComment) {
    // A Number of 0 means that the comment names no list. Cut to 16 bits, 123456 would come out as
    // 57920, so its row shows that an overflow is refused and does not wrap.
    const struct {
        const char* Comment;
        uint16_t Number;
    } cases[] = {{"ZIP1.VER", 1},  {"ZIP10.VER", 10}, {"ZIP65535.VER", 65535}, {"ZIP65536.VER", 0},
                 {"ZIP0.VER", 0},  {"ZIP01.VER", 0},  {"ZIP.VER", 0},          {"zip1.ver", 0},
                 {"ZIP1.VERX", 0}, {"ZIP1X.VER", 0},  {"ZIP123456.VER", 0},    {"", 0}};
    for (const auto& c : cases) {
        const std::string comment = c.Comment;
        EXPECT_EQ(ListNumber(comment.data(), static_cast<uint16_t>(comment.size())), c.Number)
            << comment;
        if (c.Number == 0)
            continue;
        // The longest name, ZIP65535.VER, has 12 characters, and the ending zero makes 13.
        char name[13];
        ListName(c.Number, name);
        EXPECT_STREQ(name, c.Comment);
    }
}

} // namespace
