// Any files may stand where the volume set should. The input is the key script's shape and up
// to twelve volume files. Call after call, ReadMember must read what a plain reference reader
// reads from the same files, never write more than the set holds, stop at every disk prompt
// the key script does not answer, and hold no handle and no block whenever it returns.
#include "base/InstallState.h"
#include "engine/InstalledFiles.h"
#include "engine/VolumeReader.h"
#include "platform/common/DosFileSystem.h"
#include "platform/sim/SimMachine.h"
#include "screen/Keyboard.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tools/packer/SetReader.h"

#include <cstdio>

namespace {

constexpr size_t MostVolumes = 12;
constexpr int MostCalls = 40;
const std::string UserFile = "USER.DAT";
const std::string UserBytes = "the user's own file";

struct KeyScript {
    int Answers;    // keys that answer a prompt, per call
    bool EndsInEsc; // then Esc; otherwise the script simply runs out
};

void TypeScript(const KeyScript& script) {
    Sim.Keys.clear();
    for (int i = 0; i < script.Answers; ++i)
        SimType(" ");
    if (script.EndsInEsc)
        SimKey(KeyEsc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const KeyScript script{data[0] & 7, (data[0] & 8) != 0};
    const std::vector<std::string> volumes = SplitInputs(data + 1, size - 1, MostVolumes);
    const std::string root = FreshFuzzMachine();
    uint64_t setBytes = 0;
    for (size_t v = 0; v < volumes.size(); ++v) {
        char name[32];
        std::snprintf(name, sizeof name, "/a/QUARN.%03u", static_cast<unsigned>(v + 1));
        WriteHostFile(root + name, volumes[v]);
        setBytes += volumes[v].size();
    }
    // The destination is C:\, which holds a file of the user's from before the installation.
    WriteHostFile(root + "/c/" + UserFile, UserBytes);
    RecordPriorFiles();
    const std::string output = root + "/c/TEMP.EXE";

    SetReader reference = ReaderOver(volumes);
    for (int call = 0; call < MostCalls; ++call) {
        std::string member, fault;
        const int promptsBefore = reference.DiskPrompts;
        const ReadResult expected = ReadNextMember(&reference, &member, &fault);
        const int prompts = reference.DiskPrompts - promptsBefore;
        const bool answered = prompts <= script.Answers;

        std::remove(output.c_str());
        TypeScript(script);
        const int beepsBefore = Sim.Beeps;
        int16_t result = 99;
        const SimOutcome outcome =
            SimRun([&result] { result = ReadMember("a:", "TEMP.EXE"); }, true);

        if (ReadHostFile(output).size() > setBytes)
            FuzzFailure("the output holds more than the whole set");
        if (ReadHostFile(root + "/c/" + UserFile) != UserBytes)
            FuzzFailure("a file that was there before the installation is gone or changed");
        if (outcome.End == SimEnd::WaitingForKey) {
            if (expected == ReadResult::Ended || (expected == ReadResult::Member && answered))
                FuzzFailure("the reader waits for a key where the set needs no more disks");
            return 0; // an abandoned run keeps its files open; the next input starts afresh
        }
        if (outcome.End != SimEnd::Returned)
            FuzzFailure("the reader ended the program");
        if (FsOpenHandleCount() != 0)
            FuzzFailure("a handle was left open");
        if (Sim.Blocks.size() != Sim.Blocks.count(PriorFiles.Names))
            FuzzFailure("a block of memory was left taken");

        switch (expected) {
        case ReadResult::Member:
            if (!answered) {
                if (result != ReadCancelled)
                    FuzzFailure("a prompt left unanswered did not end the read");
                return 0;
            }
            if (result != MemberRead || ReadHostFile(output) != member)
                FuzzFailure("the member read is not the member the set holds");
            if (InstallState.VolumeIndex != reference.VolumeIndex ||
                InstallState.ResumeOffset != reference.ResumeOffset)
                FuzzFailure("the position kept after a member is not where it ended");
            if (Sim.Beeps - beepsBefore != prompts)
                FuzzFailure("a disk prompt more or fewer than the set needs");
            break;
        case ReadResult::Ended:
            if (result != SetEnded || HostFileExists(output) || InstallState.VolumeIndex != 0)
                FuzzFailure("the end of the set is not reported as the end, or left an output");
            return 0;
        case ReadResult::Fault:
            if (result != ReadFailed && result != ReadCancelled)
                FuzzFailure("a broken set read as if it were whole: " + fault);
            return 0;
        }
    }
    return 0;
}
