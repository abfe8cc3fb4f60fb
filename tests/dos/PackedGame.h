// What the tests that install a game under DOSBox share: the game's bytes, the installer's
// trailer, whether the programs to pack and install it are there, and readers of what a run left.
#pragma once

#include "base/Messages.h"
#include "platform/common/VideoModel.h"
#include "tests/support/InstallerTest.h"

#include <cstddef>
#include <map>
#include <string>

struct DosBoxResult;

std::string RandomBytes(size_t count, unsigned seed);

// The trailer the tests put at the end of INSTALL.COM, which it stamps onto the game.
std::string InstallerTrailer();

// Puts INSTALL.COM with that trailer and the English catalogue into a floppy's folder.
void PutFloppyInstaller(const std::string& folder);

// Empty when DOSBox, INSTALL.COM, UNPACKER.EXE and the packer are there, else what is missing.
std::string PackedInstallUnavailable();

// Copies a folder of a built medium, so that no run can change the build's media.
void CopyFolder(const std::string& from, const std::string& to);
// Every file below `folder` by its relative name, with its bytes.
std::map<std::string, std::string> FilesUnder(const std::string& folder);
// `installed` holds the files of `expected`, byte for byte, and no others.
void ExpectFiles(const std::map<std::string, std::string>& installed,
                 const std::map<std::string, std::string>& expected);
// Every key of the run's script was read, and no more; every disk change went through.
void ExpectScriptRan(const DosBoxResult& result);
// A row of a captured screen (1 to 25) without the blanks around its text.
std::string Row(const VideoModel& screen, int row);
// What the sample's game program prints under `title` for a trailer, with DOS line ends.
std::string StampedGameOutput(const std::string& title, const std::string& trailer);

// A test that installs a game from the media the build packed for DOS (below `media`): drive C:
// and the trailer the packer gave the medium's installer, which the installed game shows.
class PackedMediaTest : public InstallerTest {
  protected:
    // Skips the test when DOSBox is missing or the media were not built (`what` says which);
    // makes drive C:.
    void SetUpMedia(const std::string& media, const std::string& what);
    // A copy of the built medium `medium` in the folder of drive `letter`; keeps the trailer of
    // its installer `program`.
    std::string Medium(char letter, const std::string& medium, const std::string& program);
    static std::string Text(MessageId id);

    std::string Media, C, Trailer;
};
