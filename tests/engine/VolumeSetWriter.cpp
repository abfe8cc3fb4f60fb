/*
 * Builds volume sets in memory, writes them out as numbered files and imitates the programs that
 * unpack the members. BuildVolumeSet returns one string per volume, which a test may alter before
 * WriteVolumeSet puts them in a folder. MemberData gives repeatable contents, and InstallUnpacker
 * depends on that: it recognises a member by comparing the whole of TEMP.EXE with the data it was
 * given.
 */
#include "tests/engine/VolumeSetWriter.h"

#include "platform/sim/SimMachine.h"
#include "tests/support/InstallerTest.h"

#include <cstdio>
#include <filesystem>

namespace {

// Must stay as long as the result of CountedHeaderBlock, 6 bytes, so that swapping one for the
// other moves no offset.
const std::string HeaderBlock = "HEADER";

// Lowest byte first: a length of 300, or 0x12C, becomes 2C 01 00 00.
std::string LengthField(size_t length) {
    std::string field(4, '\0');
    for (int i = 0; i < 4; ++i)
        field[static_cast<size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return field;
}

// Finds a file whatever the case of its name, since the host's file system may tell cases apart.
// Comparing the sizes first keeps the index within both names. An empty result means there is no
// such file.
std::string FindHostFile(const std::string& folder, const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string found = entry.path().filename().string();
        if (found.size() != name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size(); ++i)
            same = same && std::toupper(static_cast<unsigned char>(found[i])) ==
                               std::toupper(static_cast<unsigned char>(name[i]));
        if (same)
            return entry.path().string();
    }
    return "";
}

} // namespace

std::vector<std::string> BuildVolumeSet(const VolumeLayout& layout) {
    std::vector<std::string> volumes{std::string(1, '\x01') + HeaderBlock};
    // The space left in the current volume. The subtraction is unsigned, so a listed capacity must
    // cover what a volume starts with: 7 bytes for the first, 1 for the others.
    auto room = [&] {
        const size_t index = volumes.size() - 1;
        const size_t capacity =
            index < layout.Capacities.size() ? layout.Capacities[index] : Unlimited;
        return capacity == Unlimited ? Unlimited : capacity - volumes.back().size();
    };
    auto nextVolume = [&] {
        volumes.push_back(std::string(1, static_cast<char>(volumes.size() + 1)));
    };
    for (const std::string& member : layout.Members) {
        if (room() == 0) {
            nextVolume();
        } else if (room() < 4) {
            // The first byte is added before room() is asked again, so the fill covers just the
            // rest: with 3 bytes left, 0xFF and two fill bytes. With no space left at all, no
            // marker is written.
            volumes.back() += static_cast<char>(0xFF);
            volumes.back() += std::string(room(), static_cast<char>(layout.MarkerFill));
            nextVolume();
        }
        volumes.back() += LengthField(member.size());
        size_t at = 0;
        // The volume is changed only when there is data still to place, so an empty member at the
        // end of a volume starts no new one. With 50 bytes of room, a member of 100 is cut into 50
        // and 50.
        while (at < member.size()) {
            if (room() == 0)
                nextVolume();
            const size_t take = std::min(room(), member.size() - at);
            volumes.back() += member.substr(at, take);
            at += take;
        }
    }
    // Done last, because the number of volumes is known only once every member is placed.
    if (layout.CountedHeader)
        volumes[0].replace(1, HeaderBlock.size(),
                           CountedHeaderBlock(volumes.size(), layout.Members.size()));
    return volumes;
}

// The explicit length fixes the prefix at three bytes. The volume count takes one byte and the
// member count two, low byte first.
std::string CountedHeaderBlock(size_t volumes, size_t members) {
    return std::string("VS\x01", 3) + static_cast<char>(volumes) +
           static_cast<char>(members & 0xFF) + static_cast<char>(members >> 8);
}

void WriteVolumeSet(const std::string& folder, const std::string& baseName,
                    const std::vector<std::string>& volumes) {
    for (size_t i = 0; i < volumes.size(); ++i) {
        // Large enough for the dot, the 20 digits of the largest 64-bit number and the terminating
        // zero.
        char extension[24];
        std::snprintf(extension, sizeof extension, ".%03zu", i + 1);
        WriteHostFile(folder + "/" + baseName + extension, volumes[i]);
    }
}

// The same seed gives the same bytes on every run, and a shorter result is the beginning of a
// longer one. The top byte of the state is used because the low bits of such a generator repeat
// after a short period.
std::string MemberData(size_t length, uint8_t seed) {
    std::string data(length, '\0');
    uint32_t state = 0x9E3779B9u * (seed + 1u);
    for (size_t i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        data[i] = static_cast<char>(state >> 24);
    }
    return data;
}

PackedMember MakePackedMember(int number, size_t length,
                              std::vector<std::pair<std::string, std::string>> files) {
    PackedMember member;
    member.Data = "MEMBER " + std::to_string(number) + "\n";
    // The heading counts towards the length: for member 2 and 9000 bytes, 9 are heading and 8991
    // generated. When the length is shorter than the heading, the resize cuts it.
    member.Data += MemberData(length > member.Data.size() ? length - member.Data.size() : 0,
                              static_cast<uint8_t>(number));
    member.Data.resize(length);
    member.Files = std::move(files);
    for (const auto& [name, content] : member.Files) {
        // A file in a folder gets a line for the folder first: BIN/A.EXE lists BIN/ and then
        // BIN/A.EXE.
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos)
            member.List += name.substr(0, slash + 1) + "\r\n";
        member.List += name + "\r\n";
    }
    return member;
}

void InstallUnpacker(const std::vector<PackedMember>& members) {
    // The members are captured by value, so the hook stays valid after the caller's vector is
    // gone.
    Sim.OnCommand = [members](const SimCommand& command) {
        WriteHostFile(command.HostFolder + "/temp.log", "unpacked\r\n");
        const std::string image = FindHostFile(command.HostFolder, "TEMP.EXE");
        if (image.empty())
            return;
        const std::string data = ReadHostFile(image);
        for (size_t i = 0; i < members.size(); ++i) {
            if (members[i].Data != data)
                continue;
            for (const auto& [name, content] : members[i].Files)
                WriteHostFile(command.HostFolder + "/" + name, content);
            // The list's number is the member's place in the vector, counted from 1, not the
            // number passed to MakePackedMember.
            if (!members[i].ListMissing)
                WriteHostFile(command.HostFolder + "/ZIP" + std::to_string(i + 1) + ".VER",
                              members[i].List);
            return;
        }
    };
}
