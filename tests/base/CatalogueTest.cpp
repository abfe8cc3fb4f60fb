// Lookups in the message catalogue. The file has no count and the entries the installer never
// asks for may hold anything, so each lookup stands on its own: its entry and its offset lie
// inside the file, and the terminator, the 199 characters of the buffer and the end of the file
// end the text.
#include "base/Catalogue.h"
#include "platform/Edition.h"
#include "tests/support/InstallerTest.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace {

uint16_t EntryOf(const std::string& file, size_t id) {
    return static_cast<uint16_t>(static_cast<uint8_t>(file[2 * id]) |
                                 static_cast<uint8_t>(file[2 * id + 1]) << 8);
}

void SetEntry(std::string& file, size_t id, uint16_t offset) {
    file[2 * id] = static_cast<char>(offset & 0xFF);
    file[2 * id + 1] = static_cast<char>(offset >> 8);
}

// What a lookup of the text at `offset` gives, worked out from the bytes themselves.
std::string TextAt(const std::string& file, size_t offset) {
    const size_t end = std::min(file.find('\0', offset), file.size());
    return file.substr(offset, std::min<size_t>(end - offset, MessageTextSize - 1));
}

std::optional<std::string> LookUp(MessageId id) {
    const char* text = GetMessage(id);
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

class CatalogueLookup : public InstallerTest {
  protected:
    void Use(const std::string& file) {
        const std::string path = Root + "/INSTENG.DIP";
        WriteHostFile(path, file);
        UseCatalogue(path);
    }
};

TEST_F(CatalogueLookup, EntriesNeverAskedForMayHoldAnything) {
    std::set<MessageId> unused = {0, 2, 11, 14, 15, 31, 33, 39, 40, 49, 50, 67, 68, 69};
    for (MessageId id = 19; id <= 27; ++id)
        unused.insert(id);
    if (!EditionCd)
        for (MessageId id = 71; id <= 77; ++id)
            unused.insert(id);
    const MessageId entries = EditionCd ? 78 : 71;

    const std::string english = ReadHostFile(std::string(TEST_DIST_DIR) + "/INSTENG.DIP");
    ASSERT_GT(english.size(), 2u * entries);
    std::map<MessageId, std::string> asked;
    for (MessageId id = 0; id < entries; ++id)
        if (!unused.count(id))
            asked[id] = TextAt(english, EntryOf(english, id));
    ASSERT_FALSE(asked[42].empty());

    const int size = static_cast<int>(english.size());
    // Into the table (where the first text would seem to begin), inside a text, at the last
    // byte, just past the end, far past it.
    const std::vector<int> hostile = {0,        1,        2,    16,       78,     156,    157,
                                      size / 2, size - 1, size, size + 1, 0x8000, 0xFFFE, 0xFFFF};
    for (const int value : hostile) {
        SCOPED_TRACE("every unused entry " + std::to_string(value));
        std::string file = english;
        for (MessageId id : unused)
            if (id < entries)
                SetEntry(file, id, static_cast<uint16_t>(value));
        Use(file);
        for (const auto& [id, text] : asked)
            ASSERT_EQ(LookUp(id), text) << "message " << id;
    }
}

TEST_F(CatalogueLookup, EachLookupIsBoundedByTheFileTheBufferAndTheTerminator) {
    // Five entries, a short text, a long one and a last one without its terminator; the file's
    // length is odd, so the last entry there would be cut.
    std::string file(10, '\0');
    file += std::string("first") + '\0';  // at 10
    file += std::string(250, 'x') + '\0'; // at 16
    file += "tail";                       // at 267, the end of the file
    const uint16_t size = static_cast<uint16_t>(file.size());
    ASSERT_EQ(size % 2, 1);
    for (const auto& [id, offset] :
         std::map<int, uint16_t>{{0, 10}, {1, 0xFFFF}, {2, size}, {3, 16}, {4, 267}})
        SetEntry(file, static_cast<size_t>(id), offset);
    Use(file);

    struct Case {
        MessageId Id;
        std::optional<std::string> Expected;
    };
    const Case cases[] = {
        {0, "first"},
        {1, std::nullopt},          // an offset far past the file
        {2, std::nullopt},          // just past it
        {3, std::string(199, 'x')}, // cut at the buffer
        {4, "tail"},                // ended by the end of the file
        {5, std::nullopt},          // the entry's bytes are "fi": an offset past the file
        {static_cast<MessageId>(size / 2),
         std::nullopt},        // an entry of which only one byte is in the file
        {40000, std::nullopt}, // an entry past the file
    };
    for (const Case& c : cases)
        EXPECT_EQ(LookUp(c.Id), c.Expected) << "message " << c.Id;

    // An offset into the table is inside the file: the text is what the bytes there hold.
    SetEntry(file, 0, 2);
    Use(file);
    EXPECT_EQ(LookUp(0), TextAt(file, 2));
    EXPECT_EQ(LookUp(0)->size(), 5u);
}

TEST_F(CatalogueLookup, WithoutACatalogueThereIsNoText) {
    EXPECT_EQ(LookUp(42), std::nullopt);
}

} // namespace
