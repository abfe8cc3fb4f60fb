// The simulated machine behind the tests: the same cell buffer and drives over folders as the
// host, with scripted keys, a tick clock that moves on every read, recorded beeps and commands,
// configurable answers of the machine's probes, drives that do what a folder cannot (no medium,
// a write-protect tab, less room), and faults that can be injected into any DOS call.
//
// Without a critical-error handler the machine asks DOS's own question ("Abort, Retry, Fail?")
// on the screen and takes its answer from the key script, as DOS does under its command
// interpreter.
#pragma once

#include "platform/Platform.h"
#include "platform/common/DosFileSystem.h"
#include "platform/common/VideoModel.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct SimCommand {
    std::string Line;
    uint8_t Drive;          // the current drive when it ran, 0 = A
    std::string HostFolder; // the host folder of that drive's current directory
};

struct SimFault {
    int CallNumber = 0; // the n-th faultable DOS call of the run fails (1-based); 0: none
    DosError Error = DosErrorAccessDenied;
    bool ShortWrite = false; // a write stores half of what it was given and says so
};

enum class SimEnd {
    Returned,      // the body returned
    Terminated,    // the program ended through DosTerminate
    WaitingForKey, // the key script ran out (a failure unless the run allows it)
    Stopped,       // the machine stopped, as at a power cut (SimMachine::StopAtCall)
};

struct SimOutcome {
    SimEnd End = SimEnd::Returned;
    int ExitCode = 0;
};

struct SimMachine {
    VideoModel Video;
    // The key script: each byte is typed when the program waits for a key, as a person at the
    // keyboard would, so status polls and FlushKeys never see it.
    std::deque<uint8_t> Keys;
    // Keys typed before the program asks, waiting in the keyboard buffer.
    std::deque<uint8_t> TypedAhead;
    uint32_t Ticks = 0x000F0000;
    uint32_t TicksPerRead = 1;
    int TickReads = 0;
    std::function<void()> OnTickRead; // called before each read of the tick count answers
    std::function<void()> OnKeyRead;  // called before each key byte is handed out
    std::function<void(const char* call)> OnCall; // called as each faultable DOS call begins
    uint64_t WaitedMicroseconds = 0;
    int Beeps = 0;
    bool SpeakerSounding = false;
    uint16_t SpeakerDivisor = 0;
    std::vector<std::string> Events; // beeps, commands and waits in order, for the tests to read
    std::vector<SimCommand> Commands;
    // Runs in place of the command interpreter; may write files into `HostFolder`.
    std::function<void(const SimCommand&)> OnCommand;
    bool InterpreterMissing = false;
    std::function<void(MachineRegisters*)> Multiplex; // null: plain DOS, nothing answers
    MachineRegisters SystemConfiguration{0xC000, 0, 0, 0, 0, 0, true};
    uint32_t FreeParagraphs = 0x8000;     // what DOS can still give
    std::map<uintptr_t, uint32_t> Blocks; // live blocks and their sizes in bytes
    std::string Stdout, Stderr;
    SimFault Fault;
    // The machine stops before the n-th faultable call (1-based; 0: never), as when the power
    // goes: what was gathered and not written out or committed is lost, and nothing happens
    // after it. A command running then sees every call fail and its run ends once it returns.
    int StopAtCall = 0;
    bool Stopped = false;
    bool InCommand = false;
    DriveFaults Drives[26]; // what each drive does that its folder cannot show; 0 = A
    int FaultableCalls = 0;
    std::vector<std::string> CallLog; // every faultable call: its name and argument
    bool FaultInjected = false;
    bool StopAtKeyWait = false;
    bool KeyScriptExhausted = false;
};

// What a fault found by the simulated machine does (a far access out of bounds, a key read
// past the script): a test failure by default; a fuzz target makes it abort.
using SimFailureHandler = void (*)(const std::string& what);
extern SimFailureHandler SimOnFailure;
// What a fault does when no handler is set: each program that has the machine defines it (the
// tests' is a test failure, sim/SimTestFailure.cpp).
void SimReportFailure(const std::string& what);

extern SimMachine Sim;

// A fresh machine: no drives, no keys, a blank screen at a DOS prompt, current drive C.
void SimReset();
void SimMapDrive(char letter, const std::string& folder);
// Typed characters, as the keyboard gives them (code page 437 bytes).
void SimType(const std::string& text);
// One key as a KeyCode: 128 and above become the extended key with that scan code | 0x80.
void SimKey(uint16_t keyCode);
void SimKeys(std::initializer_list<uint16_t> keyCodes);
// Keys already in the keyboard buffer, as KeyCodes.
void SimTypeAhead(std::initializer_list<uint16_t> keyCodes);
// Runs `body` on the machine until it returns, the program terminates, or (when allowed) the
// key script runs out at a key wait. A run out of keys that was not allowed is a test failure.
SimOutcome SimRun(const std::function<void()>& body, bool stopAtKeyWait = false);

// Reads the screen as a person sees it.
uint8_t SimCharAt(int column, int row); // 1-based
uint8_t SimAttrAt(int column, int row);
std::string SimRowText(int row); // the 80 characters of a row, code page 437
