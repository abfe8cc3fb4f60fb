// Any installer file and any game file: the stamp reads only a real trailer, and the game
// ends with exactly one trailer afterwards, its own bytes before it untouched.
#include "base/InstallState.h"
#include "flow/Stamp.h"
#include "platform/sim/SimMachine.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

bool HasTrailer(const std::string& file) {
    return file.size() > 34 && file.compare(file.size() - 34, 4, "\x76\x98\x34\x12") == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string installer, game;
    SplitInput(data, size, &installer, &game);
    const std::string root = FreshFuzzMachine();
    WriteHostFile(root + "/a/INSTALL.EXE", installer);
    WriteHostFile(root + "/c/VARLO.EXE", game);
    LoadStamp("A:\\INSTALL.EXE");
    const std::string block(reinterpret_cast<const char*>(InstallState.Stamp.Block), 30);
    if (HasTrailer(installer) ? block != installer.substr(installer.size() - 30)
                              : block != std::string(30, '\0'))
        FuzzFailure("the stamp block does not come from the installer's trailer");
    WriteStamp();
    const std::string after = ReadHostFile(root + "/c/VARLO.EXE");
    const std::string body = HasTrailer(game) ? game.substr(0, game.size() - 34) : game;
    if (after != body + std::string("\x76\x98\x34\x12", 4) + block)
        FuzzFailure("the game does not end with exactly one new trailer after its own bytes");
    if (FsOpenHandleCount() != 0)
        FuzzFailure("a handle was left open");
    return 0;
}
