/*
 * Draws one screen by running the installer in a forked child and taking the picture from the
 * simulated adapter. DrawPreviewScreen makes a scratch folder and a pipe; the child fills the
 * folder with the medium's files and a small volume set, sets up the drives, queues the keys and
 * calls InstallerMain. Either the rendered screen or an error text comes back through the same
 * pipe, and the child's exit status tells which it is. The global Sim is set up and run only in
 * the child, so nothing of one screen reaches the next. The parent reads the pipe to its end, then
 * waits for the child, then removes the folder.
 */
#include "tools/preview/PreviewMachine.h"

#include "base/GameSettings.h"
#include "platform/Edition.h"
#include "platform/Platform.h"
#include "platform/common/DosFileSystem.h"
#include "platform/sim/SimMachine.h"
#include "tools/packer/VolumeSet.h"
#include "tools/screenshot/ScreenFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The source folder is mapped to this letter and argv[0] begins with it, so the two agree.
// PlanPreview has the same choice of its own and must change with it.
constexpr char SourceLetter = EditionCd ? 'D' : 'A';
constexpr const char* ProgramName = EditionCd ? "CDINSTAL.EXE" : "INSTALL.EXE";

// The preview's set: a first member of eight copy pieces, whose dots the copy shows, and a
// second one that begins on the second disk when the game spans disks.
constexpr size_t FirstMemberBytes = 8 * 64000;
constexpr size_t SecondMemberBytes = 100000;
// The members come to 512000 + 100000 = 612000 bytes, more than one disk of this size holds, so
// the set has to go on to a second disk.
constexpr uint32_t FirstDiskBytes = 600000;

// Free space as DOS gives it: clusters of `clusterBytes`, as many as fit in `bytes`.
DiskFreeSpace FreeSpace(uint64_t bytes, uint16_t sectorsPerCluster) {
    const uint64_t clusterBytes = 512u * sectorsPerCluster;
    // The count has 16 bits, so it is capped before the cast. With 64 sectors a cluster has 32768
    // bytes: 0xFFFFFFFF bytes would be 131071 clusters and become 65535, or 2147450880 bytes.
    const uint64_t clusters = std::min<uint64_t>(bytes / clusterBytes, 0xFFFF);
    return DiskFreeSpace{sectorsPerCluster, static_cast<uint16_t>(clusters), 512, 0xFFFF};
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    // Flushed before the test, since a write may fail only when the buffer goes out. A file that
    // could not be opened gives false as well.
    return static_cast<bool>(out.flush());
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// What the installer reads from its folder: the catalogues, the settings and the markers.
bool CopyMediumFiles(const std::string& folder, const fs::path& source, std::string* error) {
    std::error_code failure;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end;
         it.increment(failure)) {
        const std::string name = Upper(it->path().filename().string());
        // Wider than the test in Main.cpp: any three characters pass as the language here, so a
        // catalogue of an unknown code is copied along.
        const bool catalogue =
            name.size() == 11 && name.rfind("INST", 0) == 0 && name.compare(7, 4, ".DIP") == 0;
        if (!catalogue && name != "GAME.CFG" && name != "CD.TXT" && name != "SVGA.TXT" &&
            name != "PATCH.TXT")
            continue;
        // Of a file of any size, what the installer reads: whether a marker is there, one byte
        // past the most of its settings it takes.
        if (!catalogue) {
            // A marker is made as an empty file, since only its presence counts.
            const std::string read = name == "GAME.CFG" ? SettingsAsRead(it->path()) : "";
            if (!WriteFile(source / it->path().filename(), read)) {
                *error = "cannot write into " + source.string();
                return false;
            }
        } else if (!fs::copy_file(it->path(), source / it->path().filename(), failure)) {
            *error = "cannot copy " + it->path().string() + ": " + failure.message();
            return false;
        }
    }
    if (failure)
        *error = "cannot read " + folder + ": " + failure.message();
    return !failure;
}

// Writes the same volumes under every set name of the settings, so the installer finds a set
// whichever of the names it picks for this edition and these markers.
bool WriteSets(const PreviewMedium& medium, const PreviewScreen& screen, const fs::path& source,
               std::string* error) {
    const std::vector<std::string> members = {std::string(FirstMemberBytes, 'm'),
                                              std::string(SecondMemberBytes, 'n')};
    // The medium's count decides only between one volume and small disks. A game of 2 volumes and
    // one of 9 get the same set here, for which PlanPreview queues a single disk key.
    const VolumeSizes sizes = medium.Volumes > 1 ? VolumeSizes{FirstDiskBytes, FirstDiskBytes}
                                                 : VolumeSizes{VolumeSizeCd, VolumeSizeCd};
    std::vector<std::string> volumes = CutVolumeSet(members, sizes, error);
    // CutVolumeSet was given `error`, so the reason goes up as it stands.
    if (volumes.empty())
        return false;
    // The first byte of a volume is its number. In a set of two the second gets 3, a number that
    // no volume of the set has.
    if (screen.WrongSecondDisk && volumes.size() > 1)
        volumes[1][0] = static_cast<char>(volumes.size() + 1);
    for (const std::string& set : medium.Sets)
        for (size_t v = 0; v < volumes.size(); ++v)
            if (!WriteFile(source / VolumeFileName(set, v), volumes[v])) {
                *error = "cannot write the preview's set into " + source.string();
                return false;
            }
    return true;
}

// The destination as the screen has it; C: unless it is the small floppy B:.
bool PrepareDestination(const PreviewMedium& medium, const PreviewScreen& screen,
                        const fs::path& scratch) {
    // C: is mapped for every screen, also when the installer is sent to B:, because the run starts
    // from the prompt of C:.
    const fs::path c = scratch / "c";
    fs::create_directories(c);
    SimMapDrive('C', c.string());
    // Drives are counted from A: as 0, so 2 is C: and 1, further down, is B:.
    DriveFaults& drive = Sim.Drives[2];
    drive.FreeSpaceFixed = true;
    drive.FreeSpace = FreeSpace(0xFFFFFFFFu, 64);
    // QUARN\TQ gives QUARN. Without a backslash find returns npos, and substr then takes the whole
    // text.
    const std::string first = medium.Directory.substr(0, medium.Directory.find('\\'));
    switch (screen.Destination) {
    case PreviewDestination::Roomy:
        break;
    // The directory is made on the host beforehand, so that the run fails at writing and not at
    // making the directory, which is another screen.
    case PreviewDestination::WriteProtected: {
        fs::path directory = c;
        // Takes the path apart at its backslashes. For QUARN\TQ the first pass ends at 5 and adds
        // QUARN; the second starts at 6, finds no backslash, ends at the size 8 and adds TQ; start
        // is then 9 and the loop is over.
        for (size_t start = 0; start <= medium.Directory.size();) {
            const size_t end =
                std::min(medium.Directory.find('\\', start), medium.Directory.size());
            directory /= medium.Directory.substr(start, end - start);
            start = end + 1;
        }
        fs::create_directories(directory);
        drive.WriteProtected = true;
        break;
    }
    case PreviewDestination::TooSmall:
        // FreeSpace rounds down to whole clusters, so the result stays below the need: for 1000000
        // bytes it is 30 clusters, 983040 bytes. A Space of 0 would wrap round to the largest
        // number; PlanPreview asks for this screen only above 0.
        drive.FreeSpace = FreeSpace(medium.Space - 1, 64);
        break;
    case PreviewDestination::DirectoryBlocked:
        // A plain file holds the name of the first directory, so no directory of that name can be
        // made.
        return WriteFile(c / first, "in the way");
    case PreviewDestination::SmallFloppy: {
        const fs::path b = scratch / "b";
        fs::create_directories(b);
        SimMapDrive('B', b.string());
        Sim.Drives[1].FreeSpaceFixed = true;
        // Clusters of one sector keep the room close to the need, and adding 511 rounds it up:
        // 1000 bytes give 2 sectors, 1024 bytes. The lower bound of 512 leaves one free sector
        // even when the game needs no room.
        Sim.Drives[1].FreeSpace = FreeSpace(std::max<uint64_t>(medium.Space + 511, 512), 1);
        break;
    }
    }
    return true;
}

// Runs in the screen's own process: the machine, the run, the screen as a file.
bool RunScreen(const PreviewMedium& medium, const PreviewScreen& screen,
               const std::string& language, const fs::path& scratch, std::string* out) {
    // On failure `out` carries the error text in place of the screen; the caller tells them apart
    // by the result.
    const fs::path source = scratch / "source";
    fs::create_directories(source);
    if (!CopyMediumFiles(medium.Folder, source, out) || !WriteSets(medium, screen, source, out))
        return false;
    if (!WriteFile(source / ProgramName, "MZ the installer")) {
        *out = "cannot write into " + source.string();
        return false;
    }
    // The machine is reset before drives are mapped, hooks set and keys queued; each of these
    // belongs to the run that follows.
    SimReset();
    SimMapDrive(SourceLetter, source.string());
    if (!PrepareDestination(medium, screen, scratch)) {
        *out = "cannot write into " + scratch.string();
        return false;
    }
    FsSelectDisk(2); // started from the prompt of C:
    if (screen.Windows)
        Sim.Multiplex = [](MachineRegisters* r) {
            // AX=1600h is the check for enhanced-mode Windows. The answer holds the major version
            // in AL and the minor in AH, here 3 and 0; other multiplex calls leave the registers
            // as they were.
            if (r->Ax == 0x1600)
                r->Ax = 0x0003; // enhanced mode, in the background
        };

    // Stands in for each member's unpacking program: its list, and nothing it would unpack.
    std::optional<VideoModel> copying, unpacking, lastClose;
    int members = 0;
    // Keeps the screen as it was at the latest close of a file. When the first unpacking command
    // arrives, that is the screen from before the unpacking line was put up, with the dots of the
    // copy.
    Sim.OnCall = [&](const char* call) {
        if (std::string(call) == "close")
            lastClose = Sim.Video;
    };
    Sim.OnCommand = [&](const SimCommand& command) {
        // Only command lines that begin with "temp" count as a member's program; others must not
        // move the count, which also names the list files.
        if (command.Line.rfind("temp", 0) != 0)
            return;
        // Both pictures of the copy come from the first member; later ones only raise the count.
        if (++members == 1) {
            copying = lastClose;
            unpacking = Sim.Video;
        }
        // The lists are ZIP1.VER, ZIP2.VER and so on, empty, in the folder the command runs in.
        // Leaving out ZIP2.VER is what brings the installer to its error box.
        if (!(screen.SecondListMissing && members == 2))
            WriteFile(fs::path(command.HostFolder) / ("ZIP" + std::to_string(members) + ".VER"),
                      "");
    };
    // All keys are queued before the run. Once they are used up, the next wait for a key ends the
    // run, and that is the moment a KeyWait screen is taken.
    for (uint16_t key : screen.Keys)
        SimKey(key);
    // A:\INSTALL.EXE or D:\CDINSTAL.EXE. Both strings are locals of this function because argv
    // points into them for the whole run.
    std::string arg0 = std::string(1, SourceLetter) + ":\\" + ProgramName;
    std::string code = language;
    char* argv[] = {arg0.data(), code.data(), nullptr};
    const SimOutcome outcome =
        SimRun([&argv] { DosTerminate(static_cast<uint8_t>(InstallerMain(2, argv))); }, true);

    // Empty for a KeyWait screen, and also when the run ended before the moment asked for, which
    // leads to the error below.
    const std::optional<VideoModel>& shot = screen.Shot == PreviewShot::Copying     ? copying
                                            : screen.Shot == PreviewShot::Unpacking ? unpacking
                                                                                    : std::nullopt;
    // A run that ended by itself does not count, even if it had shown the screen on its way. The
    // pictures of the copy were saved during the run, so for them the way it ended does not
    // matter.
    if (screen.Shot == PreviewShot::KeyWait && outcome.End == SimEnd::WaitingForKey) {
        *out = RenderScreen(Sim.Video);
        return true;
    }
    if (shot) {
        *out = RenderScreen(*shot);
        return true;
    }
    *out = "the installer never showed this screen (it ended with exit code " +
           std::to_string(outcome.ExitCode) + ")";
    return false;
}

} // namespace

std::string SettingsAsRead(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string read(SettingsFileLargest + 1, '\0');
    in.read(read.data(), static_cast<std::streamsize>(read.size()));
    // Cut to what was really read; a file that cannot be opened gives an empty string.
    read.resize(static_cast<size_t>(in.gcount()));
    return read;
}

// Called when the simulated machine cannot go on. _exit runs no destructors and flushes no
// streams, hence the flush by hand. In a screen's child nothing has gone into the pipe by then, so
// the parent reports that the run failed and the reason stands on stderr.
void SimReportFailure(const std::string& what) {
    std::fprintf(stderr, "the simulated machine stopped the preview: %s\n", what.c_str());
    std::fflush(stderr);
    _exit(3);
}

bool DrawPreviewScreen(const PreviewMedium& medium, const PreviewScreen& screen,
                       const std::string& language, std::string* screenFile, std::string* error) {
    std::string pattern = (fs::temp_directory_path() / "game-installer-preview-XXXXXX").string();
    // mkdtemp writes the real name over the X's, so `pattern` is the folder's path only after this
    // call.
    if (mkdtemp(pattern.data()) == nullptr) {
        *error = "cannot make a temporary folder: " + std::string(std::strerror(errno));
        return false;
    }
    const fs::path scratch = pattern;
    int pipe[2];
    if (::pipe(pipe) != 0) {
        *error = "cannot make a pipe: " + std::string(std::strerror(errno));
        fs::remove_all(scratch);
        return false;
    }
    // Output still buffered at the fork would exist in both processes, and a flush in the child
    // could print it a second time.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe[0]);
        std::string out;
        const bool drawn = RunScreen(medium, screen, language, scratch, &out);
        // A pipe may take fewer bytes than offered, so the rest is offered again until all is
        // written or the write fails.
        for (size_t at = 0; at < out.size();) {
            const ssize_t done = write(pipe[1], out.data() + at, out.size() - at);
            if (done <= 0)
                break;
            at += static_cast<size_t>(done);
        }
        // Leaves without the parent's destructors and exit handlers, of which the child holds
        // copies.
        _exit(drawn ? 0 : 1);
    }
    // The parent's own writing end must go before the loop: while it is open, read would wait for
    // more instead of returning 0. After a failed fork this leaves no writer, so the loop ends at
    // once.
    close(pipe[1]);
    // Read to the end before waiting. A child whose output is larger than the pipe's buffer blocks
    // in write until it is read, and waiting for it first would hang both.
    std::string received;
    char buffer[8192];
    for (ssize_t done; (done = read(pipe[0], buffer, sizeof buffer)) != 0;) {
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            break;
        received.append(buffer, static_cast<size_t>(done));
    }
    close(pipe[0]);
    int status = 0;
    // A failed fork gives -1, which waitpid would take to mean any child, so it is not called
    // then.
    const bool waited = child > 0 && waitpid(child, &status, 0) == child;
    // Only after the child has ended, since its drives are folders in here.
    fs::remove_all(scratch);
    if (waited && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        *screenFile = received;
        return true;
    }
    *error = child < 0           ? "cannot start a process: " + std::string(std::strerror(errno))
             : !received.empty() ? received
             : WIFSIGNALED(status)
                 ? "the installer's run was ended by signal " + std::to_string(WTERMSIG(status))
                 : "the installer's run failed";
    return false;
}
