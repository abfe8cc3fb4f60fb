// Any volume sizes, as the packer's command line gives them, and any member lengths: the plan
// of the set keeps every rule of the volume format (or says why it cannot), and a set small
// enough to write out reads back member for member, through the reference reader and through
// the installer's own reader, with one disk prompt for each volume change.
#include "base/InstallState.h"
#include "engine/VolumeReader.h"
#include "platform/common/DosFileSystem.h"
#include "platform/sim/SimMachine.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/tools/packer/RoundTripCases.h"
#include "tools/packer/SetReader.h"
#include "tools/packer/VolumeSet.h"

#include <cstring>

namespace {

// Bounds the member bytes of a set that is really written out. A single length can reach
// 2147483647, so larger sets have only their plan checked.
constexpr uint64_t MostBytesReadBack = 400000;
constexpr size_t MostMembers = 40;

// A size from the command line, or one from the text's bytes when the packer refuses it.
uint32_t VolumeSizeOf(const std::string& text) {
    uint32_t size = 0;
    std::string error;
    if (ParseVolumeSize(text, &size, &error)) {
        // An accepted size must also leave the error text empty, just as a refused one must fill
        // it.
        if (size > MaxVolumeSize || !error.empty())
            FuzzFailure("a volume size taken beyond its limit: " + text);
        return size;
    }
    if (error.empty())
        FuzzFailure("a volume size refused without a reason: " + text);
    // A refused text still yields a size, the same one each time, so the rest of the input is not
    // wasted. Texts of even length give 0 to 299, which forces tiny volumes, and odd ones 0 to
    // 199999. A refused "x" gives 7 * 31 + 120 = 337.
    uint32_t hash = 7;
    for (unsigned char c : text)
        hash = hash * 31 + c;
    return text.size() % 2 == 0 ? hash % 300 : hash % 200000;
}

// Recounts the plan from its pieces alone, walking them in set order. `covered` holds how far each
// member's data has come and `members` how many length fields have passed, and both carry over
// from volume to volume because a member may span several.
void CheckPlan(const SetPlan& plan, const std::vector<uint64_t>& lengths, VolumeSizes sizes) {
    if (!plan.Error.empty()) {
        if (!plan.Volumes.empty())
            FuzzFailure("a refused plan with volumes");
        return;
    }
    if (plan.Volumes.empty() || plan.Volumes.size() > MaxVolumes)
        FuzzFailure("a plan of no volumes or more than 127");
    std::vector<uint64_t> covered(lengths.size(), 0);
    size_t members = 0; // length fields seen
    for (size_t v = 0; v < plan.Volumes.size(); ++v) {
        const VolumePlan& volume = plan.Volumes[v];
        const bool last = v + 1 == plan.Volumes.size();
        // The count starts at one byte that no piece lists, so pieces of 4 and 95 bytes make a
        // volume of 100.
        uint64_t bytes = 1;
        for (size_t p = 0; p < volume.Pieces.size(); ++p) {
            const VolumePiece& piece = volume.Pieces[p];
            bytes += piece.Size;
            switch (piece.Kind) {
            case PieceKind::Header:
                if (v != 0 || p != 0 || piece.Size != SetHeaderSize)
                    FuzzFailure("a header anywhere but at the start of the first volume");
                break;
            case PieceKind::EndMarker:
                // An end marker says that another volume follows, so the last volume may not hold
                // one.
                if (piece.Size < 1 || piece.Size > 3 || p + 1 != volume.Pieces.size() || last)
                    FuzzFailure("an end marker that is not 1 to 3 bytes at the end of a volume");
                break;
            case PieceKind::Length:
                if (piece.Size != 4 || piece.Member != members)
                    FuzzFailure("a length field cut, or out of the members' order");
                ++members;
                break;
            case PieceKind::Data:
                // The test for no members comes first, as `members - 1` would wrap round at zero.
                // Data belongs to the latest length field and goes on without gap or overlap: with
                // 3000 of 5000 bytes covered, the next piece starts at offset 3000 and holds 1 to
                // 2000 bytes.
                if (members == 0 || piece.Member != members - 1 || piece.Size == 0 ||
                    piece.Offset != covered[piece.Member] ||
                    piece.Offset + piece.Size > lengths[piece.Member])
                    FuzzFailure("member data out of place");
                covered[piece.Member] += piece.Size;
                break;
            }
        }
        if (bytes != volume.Bytes || bytes > (v == 0 ? sizes.First : sizes.Other))
            FuzzFailure("a volume larger than its disk, or not the size the plan says");
        // A closing marker makes the last piece something other than data, so this catches only a
        // volume whose final data piece completes its member.
        if (!last && !volume.Pieces.empty() && volume.Pieces.back().Kind == PieceKind::Data &&
            covered[volume.Pieces.back().Member] == lengths[volume.Pieces.back().Member])
            FuzzFailure("a volume other than the last ends where a member ends");
    }
    if (members != lengths.size())
        FuzzFailure("a member without its length field");
    // A member of length zero passes with no data piece at all.
    for (size_t m = 0; m < lengths.size(); ++m)
        if (covered[m] != lengths[m])
            FuzzFailure("a member's data not all in the set");
}

// The set on drive A:, read with ReadMember into C:\TEMP.EXE.
void ReadBackThroughTheInstaller(const std::vector<std::string>& volumes,
                                 const std::vector<std::string>& members) {
    const std::string root = FreshFuzzMachine();
    for (size_t v = 0; v < volumes.size(); ++v)
        WriteHostFile(root + "/a/" + VolumeFileName("QUARN", v), volumes[v]);
    SetReader reference = ReaderOver(volumes);
    // One turn more than there are members, because the end of the set has to be read as well.
    for (size_t m = 0; m <= members.size(); ++m) {
        const int before = reference.DiskPrompts;
        std::string expected, fault;
        const ReadResult want = ReadNextMember(&reference, &expected, &fault);
        if (want == ReadResult::Fault)
            FuzzFailure("the reference reader finds a fault in the set: " + fault);
        // The reference reader goes first and shows how many disk prompts this member costs. If
        // its count goes from 1 to 3, two spaces are typed. A key left over afterwards means the
        // installer asked less often.
        SimType(std::string(static_cast<size_t>(reference.DiskPrompts - before), ' '));
        int16_t result = 99;
        if (SimRun([&result] { result = ReadMember("A:", "TEMP.EXE"); }, true).End !=
                SimEnd::Returned ||
            !Sim.Keys.empty())
            FuzzFailure("the installer asks for other disks than the set needs");
        if (want == ReadResult::Ended) {
            if (result != SetEnded || m != members.size())
                FuzzFailure("the installer reads another number of members");
            return;
        }
        if (result != MemberRead || ReadHostFile(root + "/c/TEMP.EXE") != members[m])
            FuzzFailure("the installer reads another member than was packed");
    }
    FuzzFailure("the set does not end after its last member");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The parts are the size of the later volumes, the size of the first, and the member lengths.
    // The third keeps any further separators, since they may be bytes of a length.
    const std::vector<std::string> parts = SplitInputs(data, size, 3);
    VolumeSizes sizes;
    sizes.Other = VolumeSizeOf(parts[0]);
    sizes.First = parts.size() > 1 ? VolumeSizeOf(parts[1]) : sizes.Other;
    std::vector<uint64_t> lengths;
    const std::string counts = parts.size() > 2 ? parts[2] : "";
    uint64_t total = 0;
    // One to three bytes left at the end make no length and are dropped.
    for (size_t at = 0; at + 4 <= counts.size() && lengths.size() < MostMembers; at += 4) {
        uint32_t length;
        std::memcpy(&length, counts.data() + at, 4);
        // Mostly small members, so that sets get written out; now and then any length.
        lengths.push_back(length >> 31 ? length & 0x7FFFFFFFu : length % 5000);
        total += lengths.back();
    }
    const SetPlan plan = PlanVolumeSet(lengths, sizes);
    CheckPlan(plan, lengths, sizes);
    // Volumes are limited as well as bytes, because tiny disks cut even a small set into many
    // files.
    if (!plan.Error.empty() || total > MostBytesReadBack || plan.Volumes.size() > 60)
        return 0;

    const std::vector<std::string> members = MakeMembers(lengths);
    std::string error;
    const std::vector<std::string> volumes = CutVolumeSet(members, sizes, &error);
    std::vector<std::string> read;
    // Reading starts only if cutting gave no error, so the message carries the error of the step
    // that failed.
    if (!error.empty() || !ReadWholeSet(volumes, &read, &error) || read != members)
        FuzzFailure("the set does not read back as packed: " + error);
    ReadBackThroughTheInstaller(volumes, members);
    return 0;
}
