/*
 * Gives back a program without its symbols and debug sections, and with its stamp trailer kept.
 * HasSymbols reads the ELF section table to see whether there is anything to remove; if not, the
 * program is handed back as it is. Otherwise StrippedProgram runs strip on scratch files, which
 * their destructors delete on every way out.
 */
#include "tools/packer/StrippedCopy.h"

#include "tools/packer/ExternalProgram.h"
#include "tools/packer/MemberArchive.h"
#include "tools/packer/StampTrailer.h"
#include "tools/packer/WorkFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

constexpr uint32_t SectionSymbolTable = 2; // SHT_SYMTAB
constexpr size_t SectionHeaderSize = 64;

// Goes from the last byte to the first, so 34 12 gives 0x1234. The caller must have checked that
// the bytes are there.
uint64_t Little(const std::string& bytes, size_t at, size_t size) {
    uint64_t value = 0;
    for (size_t i = size; i-- > 0;)
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// A scratch file that goes away with the object.
struct ScratchFile {
    ScratchFile() {
        std::string pattern = ScratchFolder() + "/packer-strip-XXXXXX";
        // mkstemp creates the file and writes its name over the X's. Path stays empty on failure,
        // which is how StrippedProgram notices.
        const int handle = mkstemp(pattern.data());
        if (handle >= 0) {
            close(handle);
            Path = pattern;
        }
    }
    ~ScratchFile() {
        if (!Path.empty())
            std::remove(Path.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    std::string Path;
};

} // namespace

bool HasSymbols(const std::string& program) {
    if (program.size() < 0x40 ||
        program.compare(0, 4,
                        "\x7F"
                        "ELF") != 0 ||
        program[4] != 2 || program[5] != 1)
        return false; // not a 64-bit little-endian ELF file
    const uint64_t table = Little(program, 0x28, 8);
    const uint64_t entrySize = Little(program, 0x3A, 2);
    const uint64_t count = Little(program, 0x3C, 2);
    const uint64_t namesIndex = Little(program, 0x3E, 2);
    // The table's start is tested before the subtraction, which could otherwise wrap around. The
    // product cannot overflow, as both factors come from 16-bit fields.
    if (entrySize != SectionHeaderSize || namesIndex >= count || table > program.size() ||
        count * entrySize > program.size() - table)
        return false;
    const size_t namesHeader = static_cast<size_t>(table + namesIndex * entrySize);
    const uint64_t names = Little(program, namesHeader + 0x18, 8);
    const uint64_t namesSize = Little(program, namesHeader + 0x20, 8);
    if (names > program.size() || namesSize > program.size() - names)
        return false;
    for (uint64_t s = 0; s < count; ++s) {
        const size_t header = static_cast<size_t>(table + s * entrySize);
        const uint64_t name = Little(program, header, 4);
        if (Little(program, header + 4, 4) == SectionSymbolTable)
            return true;
        // Six characters are compared, so ".debug_info" and ".debug_line" both match.
        if (name < namesSize &&
            program.compare(static_cast<size_t>(names + name), 6, ".debug") == 0)
            return true;
    }
    return false;
}

bool StrippedProgram(const std::string& program, std::string* stripped, std::string* error) {
    if (!HasSymbols(program)) {
        *stripped = program;
        return true;
    }
    if (!OnPath("strip")) {
        *error = "strip (Debian's binutils) is not installed";
        return false;
    }
    // The trailer lies behind the ELF data and strip need not carry it over, so it is held back
    // from the input and appended to the result.
    const bool stamped = HasStampTrailer(program);
    ScratchFile in, out;
    if (in.Path.empty() || out.Path.empty()) {
        *error = "cannot make a scratch file in " + ScratchFolder();
        return false;
    }
    {
        // The inner block closes the stream, and so flushes it, before strip opens the file.
        std::ofstream file(in.Path, std::ios::binary | std::ios::trunc);
        file.write(program.data(),
                   static_cast<std::streamsize>(program.size() - (stamped ? StampTrailerSize : 0)));
        if (!file) {
            *error = "cannot write the scratch file " + in.Path;
            return false;
        }
    }
    if (RunProgram({"strip", "--strip-all", "-o", out.Path, in.Path}) != 0 ||
        !ReadWholeFile(out.Path, stripped) || stripped->empty()) {
        *error = "strip could not strip a copy";
        return false;
    }
    if (stamped)
        *stripped += program.substr(program.size() - StampTrailerSize);
    return true;
}
