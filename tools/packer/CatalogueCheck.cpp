/*
 * Checks a compiled catalogue held in memory against the messages the installer requires. The size
 * is judged first; then FindText follows the table at the start of the file to each text, and
 * MessageTextProblem judges the text itself. Faults are gathered, not stopped at, so that one run
 * shows them all.
 */
#include "tools/packer/CatalogueCheck.h"

#include "tools/mkcatalogue/CatalogueSource.h"

#include <cstdint>

namespace {

struct NamedMessage {
    int Number;
    const char* Name;
};

// The list is made from Messages.def by a MESSAGE macro that keeps only the number and the name,
// so new messages there turn up here by themselves.
constexpr NamedMessage Messages[] = {
#define MESSAGE(name, number, use, arguments, room, widest) {number, #name},
#include "base/Messages.def"
#undef MESSAGE
};

std::string MessageName(int id) {
    for (const NamedMessage& message : Messages)
        if (message.Number == id)
            return "message " + std::to_string(id) + " (" + message.Name + ")";
    return "message " + std::to_string(id);
}

// Where the installer finds message `id`'s text: its entry, two bytes at 2 * id, and the offset
// there each lie inside the file; the text ends at its terminator or at the end of the file.
bool FindText(const std::string& bytes, int id, size_t* offset, std::string* problem) {
    // Message 5 has its entry in bytes 10 and 11, low byte first: 0x34 0x12 gives offset 0x1234.
    // Each byte goes through uint8_t, as a negative char would spoil the offset.
    const size_t entry = 2 * static_cast<size_t>(id);
    if (entry + 2 > bytes.size()) {
        *problem = "no text: its entry lies past the end of the file";
        return false;
    }
    *offset = static_cast<uint8_t>(bytes[entry]) | static_cast<uint8_t>(bytes[entry + 1]) << 8;
    // An offset equal to the size is refused too, as no byte lies there.
    if (*offset >= bytes.size()) {
        *problem = "no text: its entry points to offset " + std::to_string(*offset) +
                   ", past the end of the file";
        return false;
    }
    return true;
}

} // namespace

std::string CatalogueSizeFault(uint64_t size) {
    if (size != 0 && size <= LargestCatalogue)
        return "";
    return "the installer reads no catalogue of " + std::to_string(size) +
           " bytes: it must hold 1 to " + std::to_string(LargestCatalogue);
}

std::vector<std::string> CatalogueFaults(const std::string& bytes) {
    // With a wrong size this is the only fault returned; the texts are not looked at.
    if (const std::string fault = CatalogueSizeFault(bytes.size()); !fault.empty())
        return {fault};
    std::vector<std::string> faults;
    for (int id : RequiredMessages()) {
        size_t offset = 0;
        std::string problem;
        if (!FindText(bytes, id, &offset, &problem)) {
            faults.push_back("offset " + std::to_string(2 * id) + ": " + MessageName(id) + ": " +
                             problem);
            continue;
        }
        // A text at offset 10 with its terminator at 14 is the 4 characters between; without a
        // terminator it runs to the end of the file.
        const size_t end = bytes.find('\0', offset);
        const std::string text =
            bytes.substr(offset, (end == std::string::npos ? bytes.size() : end) - offset);
        // The compiler's words, which begin "message <id>", with the message's name.
        problem = MessageTextProblem(id, text);
        // MessageName already says "message 12", so those 10 characters are cut from the front of
        // the problem. This holds only while MessageTextProblem begins its words that way; substr
        // throws when they are shorter than the cut.
        if (!problem.empty())
            faults.push_back("offset " + std::to_string(offset) + ": " + MessageName(id) +
                             problem.substr(("message " + std::to_string(id)).size()));
    }
    return faults;
}

// Counts the texts that can be found, whether or not CatalogueFaults objects to their wording. The
// size is not checked here; an empty file gives 0.
size_t CatalogueTexts(const std::string& bytes) {
    size_t texts = 0;
    for (int id : RequiredMessages()) {
        size_t offset = 0;
        std::string problem;
        texts += FindText(bytes, id, &offset, &problem) ? 1 : 0;
    }
    return texts;
}
