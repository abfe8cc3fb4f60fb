#include "platform/host/CommandInterpreter.h"

#include "platform/common/Cp437.h"
#include "platform/common/DosFileSystem.h"
#include "platform/common/RegularFile.h"
#include "platform/host/ChildProcess.h"
#include "platform/host/CommandLine.h"
#include "platform/host/ConsoleOutput.h"
#include "platform/host/HostScreen.h"
#include "platform/host/ProgramLookup.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Report(const std::string& text) {
    WriteHostText(2, "command interpreter: " + text + "\n");
}

// Gives CON for C:\DEV\CON.TXT. Without a separator find_last_of answers npos, and adding 1 wraps
// it to 0, so the whole name is kept.
std::string DeviceBase(const std::string& dosPath) {
    std::string name = dosPath.substr(dosPath.find_last_of("\\:/") + 1);
    return name.substr(0, name.find('.'));
}

// The host descriptor of a redirection, ChildConsole for output to CON, or -1 after a report.
int OpenRedirection(const std::string& dosPath, bool output, bool append) {
    if (FsIsDeviceName(dosPath.c_str())) {
        if (output && strcasecmp(DeviceBase(dosPath).c_str(), "CON") == 0)
            return ChildConsole;
        // NUL, the keyboard (which a child never reads from), and the printer and serial ports
        // that this machine does not have
        return open("/dev/null", (output ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    }
    std::string host;
    const DosError error = output ? FsResolveForCreate(dosPath.c_str(), &host)
                                  : FsResolveExisting(dosPath.c_str(), &host);
    int fd = -1;
    if (error == DosOk) {
        const int flags = output ? O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC) : O_RDONLY;
        struct stat info;
        const int looked = FsLstatResolved(host, &info);
        const PathSeen seen = looked == 0 && S_ISREG(info.st_mode) ? PathSeen::RegularFile
                              : looked != 0 && errno == ENOENT     ? PathSeen::Nothing
                                                                   : PathSeen::Unknown;
        fd = OpenRegularFile(host.c_str(), flags | O_CLOEXEC, 0666, nullptr, seen);
    }
    if (fd < 0)
        Report(Cp437TextToUtf8(dosPath) + ": " + (output ? "cannot be written" : "file not found"));
    return fd;
}

std::string WorkingDirectory() {
    return FsHostCurrentDirectory(FsCurrentDisk());
}

} // namespace

DosError RunOwnInterpreter(const std::string& line) {
    ParsedCommand command;
    std::string error;
    if (!ParseCommandLine(line, &command, &error)) {
        Report(error);
        return DosOk;
    }
    // This comes before the redirections are opened, so a line without a program leaves no output
    // file behind.
    if (command.Program.empty())
        return DosOk;
    const char* path = std::getenv("PATH");
    ChildLaunch launch;
    launch.Program = FindProgram(command.Program, path != nullptr ? path : "");
    if (launch.Program.empty()) {
        Report(Cp437TextToUtf8(command.Program) + ": program not found");
        return DosOk;
    }
    for (const std::string& argument : command.Arguments)
        launch.Arguments.push_back(Cp437TextToUtf8(argument));
    launch.WorkingDirectory = WorkingDirectory();
    if (launch.WorkingDirectory.empty()) {
        Report("the current drive cannot be read");
        return DosOk;
    }
    // Input is opened first: if it is missing, the output file is neither created nor truncated.
    bool ready = true;
    if (!command.InputFile.empty()) {
        launch.Input = OpenRedirection(command.InputFile, false, false);
        ready = launch.Input >= 0;
    }
    if (ready && !command.OutputFile.empty()) {
        launch.Output = OpenRedirection(command.OutputFile, true, command.AppendOutput);
        // ChildConsole is -2, a valid answer although negative, so testing for 0 and above alone
        // would refuse output to CON.
        ready = launch.Output >= 0 || launch.Output == ChildConsole;
    }
    // RunChild answers whether the program started, so a program that ran and failed is not
    // reported here.
    if (ready && RunChild(launch) != 0)
        Report(Cp437TextToUtf8(command.Program) + ": cannot be run");
    // Reached also when a redirection failed, so an input already opened is closed then too. The
    // negative values are not descriptors and are skipped.
    if (launch.Input >= 0)
        close(launch.Input);
    if (launch.Output >= 0)
        close(launch.Output);
    return DosOk;
}

DosError RunNamedInterpreter(const std::string& comspec, const std::string& line) {
    ChildLaunch launch;
    if (comspec.find('/') != std::string::npos) {
        launch.Program = comspec; // a host path
    } else {
        const char* path = std::getenv("PATH");
        launch.Program = FindProgram(comspec, path != nullptr ? path : "");
    }
    // The line stays a single argument: COPY A B arrives as /C and "COPY A B", and splitting it is
    // left to the interpreter.
    launch.Arguments = {"/C", Cp437TextToUtf8(line)};
    launch.WorkingDirectory = WorkingDirectory();
    if (launch.Program.empty() || launch.WorkingDirectory.empty() || RunChild(launch) != 0)
        return DosErrorFileNotFound;
    return DosOk;
}

// The child has no way to the terminal (no controlling one, no descriptor of it, its outputs
// held), so the screen is as it was and needs no repaint afterwards.
DosError DosRunCommandLine(const char* commandLine) {
    PresentScreen();
    const char* comspec = std::getenv("COMSPEC");
    // An empty COMSPEC counts as unset.
    const DosError result = comspec != nullptr && *comspec != '\0'
                                ? RunNamedInterpreter(comspec, commandLine)
                                : RunOwnInterpreter(commandLine);
    PresentScreen();
    return result;
}
