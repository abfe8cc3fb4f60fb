/*
 * Loads one language's message file into a far memory block and hands out its texts by number. The
 * file begins with a table of 16-bit offsets, and each offset leads to a text in the same file.
 * OpenCatalogue fills the shared Catalogue state, after which GetMessage finds a text through
 * MessageAt and copies it into the MessageText buffer. Lookups before a successful load find no
 * text.
 */
#include "base/Catalogue.h"

#include "base/Format.h"
#include "base/Text.h"

const char* const LanguageTable[LanguageCount] = {"ENG", "FRE", "GER", "ITA", "SPA"};

CatalogueState Catalogue;

namespace {

// Low byte first: bytes 34 12 give 0x1234. The caller must have checked the index, because 2 *
// index wraps in 16 bits from 0x8000 on.
uint16_t EntryAt(const CatalogueState& catalogue, uint16_t index) {
    const uint16_t at = static_cast<uint16_t>(2 * index);
    return static_cast<uint16_t>(
        FarReadByte(catalogue.Block, at) |
        (FarReadByte(catalogue.Block, static_cast<uint16_t>(at + 1)) << 8));
}

bool TryLoad(const char* code) {
    const FormatArg arg = TextArg(code);
    // The file name borrows MessageText, so a load overwrites the last text GetMessage returned.
    FormatMessage(Catalogue.MessageText, sizeof Catalogue.MessageText, "INST%s.DIP", &arg, 1);
    uint16_t length = 0;
    Catalogue.Block = ReadWholeFile(Catalogue.MessageText, &length);
    Catalogue.Length = Catalogue.Block != 0 ? length : 0;
    return Catalogue.Block != 0;
}

} // namespace

FarBlock ReadWholeFile(const char* name, uint16_t* length) {
    *length = 0;
    DosHandle handle;
    if (DosOpenFile(name, OpenRead, &handle) != DosOk)
        return 0;
    uint32_t size = 0, start = 0;
    FarBlock block = 0;
    // Offsets and Length are 16 bits wide, so an empty file or one of 64 KB or more gives no
    // block.
    if (DosSeekFile(handle, SeekFromEnd, 0, &size) == DosOk && size > 0 && size < 0x10000u &&
        DosSeekFile(handle, SeekFromStart, 0, &start) == DosOk) {
        // Memory comes in 16-byte paragraphs, rounded up: 17 bytes take 2.
        block = DosAllocateMemory(static_cast<uint16_t>((size + 15) / 16));
        uint16_t done = 0;
        if (block != 0 &&
            DosReadFileFar(handle, block, 0, static_cast<uint16_t>(size), &done) != DosOk) {
            DosFreeMemory(block);
            block = 0;
        }
        *length = done;
    }
    DosCloseFile(handle);
    return block;
}

void OpenCatalogue(const char* code) {
    const char* chosen = LanguageTable[0];
    if (code != nullptr)
        for (const char* language : LanguageTable)
            if (EqualIgnoringCase(code, language)) {
                chosen = language;
                break;
            }
    if (!TryLoad(chosen) && chosen != LanguageTable[0])
        TryLoad(LanguageTable[0]);
}

// The file has no count, and entries that are never asked for may hold anything, so each lookup
// stands on its own: its entry and the offset there lie inside the file.
uint16_t MessageAt(const CatalogueState& catalogue, MessageId id) {
    if (catalogue.Block == 0 || 2u * id + 2u > catalogue.Length)
        return NoMessageText;
    const uint16_t offset = EntryAt(catalogue, id);
    return offset < catalogue.Length ? offset : NoMessageText;
}

const char* GetMessage(MessageId id) {
    const uint16_t offset = MessageAt(Catalogue, id);
    if (offset == NoMessageText)
        return nullptr;
    // The terminator, the buffer and the end of the file each end the text.
    int length = 0;
    for (uint32_t at = offset; length < MessageTextSize - 1 && at < Catalogue.Length; ++at) {
        const char c = static_cast<char>(FarReadByte(Catalogue.Block, static_cast<uint16_t>(at)));
        if (c == '\0')
            break;
        Catalogue.MessageText[length++] = c;
    }
    Catalogue.MessageText[length] = '\0';
    return Catalogue.MessageText;
}
