/*
 * Prepares the host folders that serve as DOS drives for an installation under DOSBox, and checks
 * what the run left in them. A fixture calls SetUpMedia first, since Medium copies from the Media
 * path it stores. Medium also keeps the end of the installer in Trailer, from which
 * StampedGameOutput builds the text the installed game should print. FilesUnder reads an installed
 * folder back into the map that ExpectFiles compares.
 */
#include "tests/dos/PackedGame.h"

#include "base/Catalogue.h"
#include "tests/dos/DosBox.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include <gtest/gtest.h>

std::string RandomBytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes;
    // The generator's sequence is fixed by the standard, so a seed gives the same bytes on every
    // host.
    for (size_t i = 0; i < count; ++i)
        bytes += static_cast<char>(random() & 0xFF);
    return bytes;
}

std::string InstallerTrailer() {
    std::string trailer = "\x76\x98\x34\x12";
    // Thirty letters, a to z and then a to d, bring the trailer to 34 bytes with the four before
    // them.
    for (int i = 0; i < 30; ++i)
        trailer += static_cast<char>('a' + i % 26);
    return trailer;
}

void PutFloppyInstaller(const std::string& folder) {
    std::filesystem::copy_file(std::string(TEST_DIST_DIR) + "/INSTENG.DIP",
                               folder + "/INSTENG.DIP");
    WriteHostFile(folder + "/INSTALL.COM",
                  ReadHostFile(DosProgramPath("INSTALL.COM")) + InstallerTrailer());
}

std::string PackedInstallUnavailable() {
    std::string missing = DosBoxUnavailable();
    // Each check runs only while nothing is missing, so the first gap found is the one reported.
    if (missing.empty() && DosProgramPath("INSTALL.COM").empty())
        missing = "INSTALL.COM was not built";
    if (missing.empty() && DosProgramPath("UNPACKER.EXE").empty())
        missing = "UNPACKER.EXE was not built";
    if (missing.empty() && !std::filesystem::exists(INSTALLER_PACKER))
        missing = "the packer " INSTALLER_PACKER " was not built";
    return missing;
}

void CopyFolder(const std::string& from, const std::string& to) {
    std::filesystem::create_directories(to);
    std::filesystem::copy(from, to,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
}

std::map<std::string, std::string> FilesUnder(const std::string& folder) {
    std::map<std::string, std::string> files;
    // A folder that does not exist gives an empty map, just as an empty one does; subdirectories
    // without files leave no trace either.
    if (std::filesystem::exists(folder))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files[std::filesystem::relative(entry.path(), folder).string()] =
                    ReadHostFile(entry.path().string());
    return files;
}

std::string Row(const VideoModel& screen, int row) {
    std::string text;
    // Rows count from 1 but cells from 0: row 2 starts at index VideoColumns.
    for (int column = 0; column < VideoColumns; ++column)
        text += static_cast<char>(screen.Cells[(row - 1) * VideoColumns + column].Character);
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string StampedGameOutput(const std::string& title, const std::string& trailer) {
    // The trailer must hold at least 30 bytes: with fewer the subtraction wraps around and substr
    // throws.
    const std::string block = trailer.substr(trailer.size() - 30);
    std::string out = title + "\r\nstamp:";
    static const char Digits[] = "0123456789ABCDEF";
    // Unsigned, so that bytes from 0x80 up still index Digits within 0 to 15; 'a' (0x61) gives "
    // 61".
    for (unsigned char c : block)
        out += std::string(" ") + Digits[c >> 4] + Digits[c & 0x0F];
    out += "\r\nstamp text: \"";
    for (unsigned char c : block)
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    return out + "\"\r\n";
}

void PackedMediaTest::SetUpMedia(const std::string& media, const std::string& what) {
    Media = media;
    std::string missing = DosBoxUnavailable();
    if (missing.empty() && !std::filesystem::exists(media + "/floppy/disk1"))
        missing = what + " " + media + " were not built";
    // The skip returns from this method only, leaving C empty, so a caller must check IsSkipped()
    // before going on.
    if (!missing.empty())
        GTEST_SKIP() << missing;
    C = MakeDrive('C');
}

std::string PackedMediaTest::Medium(char letter, const std::string& medium,
                                    const std::string& program) {
    const std::string folder = MakeDrive(letter);
    CopyFolder(Media + "/" + medium, folder);
    const std::string bytes = ReadHostFile(folder + "/" + program);
    constexpr size_t TrailerSize = 34;
    EXPECT_GT(bytes.size(), TrailerSize);
    // The expectation above does not stop the test, so the min keeps a shorter file from wrapping
    // the offset. A later call replaces the trailer.
    Trailer = bytes.substr(bytes.size() - std::min(bytes.size(), TrailerSize));
    EXPECT_EQ(Trailer.substr(0, 4), "\x76\x98\x34\x12") << "the packer stamped " << program;
    return folder;
}

void ExpectScriptRan(const DosBoxResult& result) {
    EXPECT_EQ(result.WordsUsed, result.ScriptWords) << "keys left over";
    EXPECT_EQ(result.ReadsPastEnd, 0) << "the program asked for more keys than the script has";
    EXPECT_EQ(result.DiskChangesFailed, 0);
}

void ExpectFiles(const std::map<std::string, std::string>& installed,
                 const std::map<std::string, std::string>& expected) {
    std::set<std::string> names, expectedNames;
    for (const auto& [name, bytes] : installed)
        names.insert(name);
    for (const auto& [name, bytes] : expected)
        expectedNames.insert(name);
    EXPECT_EQ(names, expectedNames);
    for (const auto& [name, bytes] : expected) {
        const auto found = installed.find(name);
        // A missing file has already failed the comparison of names.
        if (found != installed.end()) {
            // Comparing inside EXPECT_TRUE keeps the files' bytes out of the failure message.
            EXPECT_TRUE(found->second == bytes) << name << " differs";
        }
    }
}

std::string PackedMediaTest::Text(MessageId id) {
    return GetMessage(id);
}
