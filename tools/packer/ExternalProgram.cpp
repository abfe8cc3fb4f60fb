/*
 * Starts a child program, waits for it to end and reduces the outcome to one number. Both runners
 * go through Run; RunProgramQuietly adds file actions that send the child's output to a temporary
 * file. OnPath searches PATH without starting anything, so a missing tool can be reported
 * beforehand.
 */
#include "tools/packer/ExternalProgram.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

int Run(const std::vector<std::string>& arguments, const posix_spawn_file_actions_t* actions) {
    // The pointers borrow the text of `arguments`, which needs at least the program's name:
    // argv[0] is what gets looked up.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], actions, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // A signal to the packer can interrupt the wait while the child still runs, so that case waits
    // again.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int RunProgram(const std::vector<std::string>& arguments) {
    return Run(arguments, nullptr);
}

int RunProgramQuietly(const std::vector<std::string>& arguments, std::string* said) {
    said->clear();
    // A file rather than a pipe: nothing has to read while the program runs.
    FILE* gathered = std::tmpfile();
    if (gathered == nullptr)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both streams share one open file and its position, so neither overwrites what the other
    // wrote.
    posix_spawn_file_actions_adddup2(&actions, fileno(gathered), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(gathered), 2);
    const int status = Run(arguments, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The child's writing moved the shared position to the end of its output; reading has to start
    // from the front.
    std::rewind(gathered);
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, gathered)) > 0;)
        said->append(buffer, got);
    std::fclose(gathered);
    return status;
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        // An empty entry of PATH means the current folder; "/bin:" ends in one, which the <= of
        // the loop still reaches.
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        if (access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}
