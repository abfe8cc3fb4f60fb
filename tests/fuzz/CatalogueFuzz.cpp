// Any file may stand where the catalogue should: every lookup and every format of every text
// stays inside the installer's buffers.
#include "flow/Catalogue.h"
#include "flow/Format.h"
#include "platform/sim/SimMachine.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstring>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string root = FreshFuzzMachine();
    std::ofstream(root + "/c/INSTENG.DIP", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    OpenCatalogue(nullptr);
    if ((size == 0 || size >= 0x10000) != (Catalogue.Block == 0))
        FuzzFailure("a catalogue of this size should load exactly when it has 1 to 65535 bytes");
    const FormatArg args[] = {LongArg(uint32_t{22600000}), CharArg('D'), IntArg(-7),
                              TextArg("QUARN")};
    for (MessageId id = 0; id < 400; ++id) {
        const char* text = GetMessage(id);
        if (text == nullptr)
            continue;
        if (std::strlen(text) >= MessageTextSize)
            FuzzFailure("a text longer than its buffer");
        char line[82];
        std::memset(line, 0x55, sizeof line);
        for (int first = 0; first < 4; ++first) {
            const size_t length = FormatMessage(line, sizeof line, text, args + first, 4 - first);
            if (length >= sizeof line || line[length] != '\0' || std::strlen(line) != length)
                FuzzFailure("a formatted line that is not what its length says");
        }
    }
    return 0;
}
