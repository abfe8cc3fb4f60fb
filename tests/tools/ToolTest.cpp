/*
 * Runs a tool as a child process and collects its exit code and both output streams, and supplies
 * helpers for the files around such runs. RunTool sends the output to temporary files rather than
 * pipes, so the child can write any amount while the parent just waits. It reads and removes those
 * files once the child has ended.
 */
#include "tests/tools/ToolTest.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Returns only on failure, as a successful fexecve replaces the process. The caller then ends the
// child with 127.
void ExecuteFromMemory(const char* path, char* const* argv) {
    const int source = open(path, O_RDONLY | O_CLOEXEC);
    const int copy = memfd_create("program", MFD_CLOEXEC);
    if (source < 0 || copy < 0)
        return;
    char buffer[65536];
    for (ssize_t count; (count = read(source, buffer, sizeof buffer)) > 0;)
        if (write(copy, buffer, static_cast<size_t>(count)) != count)
            return;
    fexecve(copy, argv, environ);
}

} // namespace

ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& folder,
                bool fromMemory) {
    ToolRun run;
    char outName[] = "/tmp/tool-out-XXXXXX";
    char errName[] = "/tmp/tool-err-XXXXXX";
    const int out = mkstemp(outName);
    const int err = mkstemp(errName);
    const pid_t child = fork();
    if (child == 0) {
        // From here the child must leave through an exec or _exit, or it would carry on as a
        // second copy of the test program. A folder that cannot be entered gives 127, as a failed
        // exec does.
        if (chdir(folder.c_str()) != 0)
            _exit(127);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (fromMemory)
            ExecuteFromMemory(argv[0], argv.data());
        else
            execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    // A failed fork or a child ended by a signal leaves ExitCode at -1.
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.ExitCode = WEXITSTATUS(status);
    close(out);
    close(err);
    run.Output = ReadHostFile(outName);
    run.Errors = ReadHostFile(errName);
    unlink(outName);
    unlink(errName);
    return run;
}

std::vector<std::string> ListTree(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = fs::relative(entry.path(), folder).generic_string();
        // A link to a folder gets no slash, as the iterator does not go into it either.
        if (entry.is_directory() && !entry.is_symlink())
            name += "/";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Noise(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after few steps.
        // The unsigned product wraps at 32 bits, which keeps the sequence the same everywhere.
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}
