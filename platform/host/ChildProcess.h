// A program started by the command interpreter: its own session and process group, without a
// controlling terminal (so that it cannot stop on the installer's terminal, and the installer's
// end takes it along), its standard descriptors, its working directory, and the wait for it.
#pragma once

#include <string>
#include <vector>

// The child's standard output or error goes where the installer's own does: straight to the
// descriptor, or held while the screen covers the terminal (see ConsoleOutput.h), so that it
// never scribbles over the screen.
constexpr int ChildConsole = -2;

struct ChildLaunch {
    std::string Program;                // host path
    std::vector<std::string> Arguments; // argv[1] on, host text
    std::string WorkingDirectory;
    int Input = -1; // descriptors for the child; ChildConsole for the outputs; -1 input: none
    int Output = ChildConsole;
    int Error = ChildConsole;
};

// Runs the program and waits for it to end; one that stops is killed, as if it had failed.
// Answers 0 when it was started, else the errno of the failure. A file without execute permission
// runs all the same, from a copy, since DOS knows no such permission; a script with a "#!" line
// runs through its interpreter, as the kernel starts it.
int RunChild(const ChildLaunch& launch);
// Kills the running child and its group at once. Safe in a signal handler.
void KillChildren();
