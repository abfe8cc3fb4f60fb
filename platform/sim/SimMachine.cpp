/*
 * Answers the DOS, BIOS and far-memory calls of a program from one simulated machine, whose state
 * is in Sim. A file call goes through Faulted, which counts and logs it and may make it fail, then
 * to the file system, and as a rule through Settled, which acts on a stop, an abort or a key wait
 * left pending. An early end of the program is a longjmp back into SimRun, so the calls that can
 * end it need a run in progress. SimReset comes before mapping drives and scripting keys, since it
 * clears both.
 */
#include "platform/sim/SimMachine.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

SimMachine Sim;
SimFailureHandler SimOnFailure = nullptr;

namespace {

// The jump target of the innermost SimRun, null outside a run. The functions that leave a run
// abort the process when it is null, as there is nowhere to land.
std::jmp_buf* RunTarget = nullptr;
// Carries the exit code past the jump, because longjmp hands over only the reason for leaving.
int RunExitCode = 0;
// DOS's question waited for a key after the end of the script: the run leaves at a key wait
// once the call has returned.
bool KeyWaitPending = false;

// The BIOS day in ticks, 1573040 of them at about 18.2 a second; the count runs from 0 to one less
// than this.
constexpr uint32_t TicksPerDay = 0x1800B0;

// The reasons handed to longjmp. They start at 1 because setjmp itself returns 0 when it is first
// called.
enum : int { LeftByTermination = 1, LeftAtKeyWait = 2, LeftStopped = 3 };

// May return, since a handler need not end the program, so the caller still has to deal with the
// bad case: BlockBytes answers null, LeaveAtKeyWait jumps all the same.
void Fail(const std::string& what) {
    if (SimOnFailure != nullptr)
        SimOnFailure(what);
    else
        SimReportFailure(what);
}

// Every handle but standard error is gathered in Stdout, and the full count is reported as
// written.
DosError ConsoleWrite(DosHandle handle, const void* data, uint16_t count, uint16_t* done) {
    std::string& out = handle == DosStderr ? Sim.Stderr : Sim.Stdout;
    out.append(static_cast<const char*>(data), count);
    *done = count;
    return DosOk;
}

// Answers the fault's error when this call is the one to fail; every call fails once the
// machine has stopped, and does nothing.
bool Faulted(const char* call, const std::string& argument, DosError* error) {
    // Looked at before the counter and the log, so calls made after the stop leave both as they
    // were.
    if (Sim.Stopped) {
        *error = DosErrorNotReady;
        return true;
    }
    // The hook runs before the number is compared, so it can still set up a fault or a stop for
    // this very call. FaultableCalls does not count the call yet at that point.
    if (Sim.OnCall)
        Sim.OnCall(call);
    // Counting first makes the numbers start at 1, so the default 0 in Fault and StopAtCall
    // matches no call.
    ++Sim.FaultableCalls;
    // With StopAtCall at 3, two calls go through and the third stops the machine before doing any
    // work; it appears in Events but not in CallLog.
    if (Sim.StopAtCall == Sim.FaultableCalls) {
        Sim.Stopped = true;
        FsDropUnwrittenWrites();
        Sim.Events.push_back(std::string("machine stopped before ") + call + " " + argument);
        *error = DosErrorNotReady;
        return true;
    }
    Sim.CallLog.push_back(std::string(call) + " " + argument);
    // The fault hits one number only: if call 5 fails and the program tries again, the retry is
    // call 6 and goes through.
    if (Sim.Fault.CallNumber != Sim.FaultableCalls)
        return false;
    Sim.FaultInjected = true;
    *error = Sim.Fault.Error;
    return true;
}

std::string HandleName(DosHandle handle) {
    return "#" + std::to_string(handle);
}

// DOS's critical-error question, written to the screen as the console does.
void ShowQuestion(const char* text) {
    for (const char* c = text; *c != '\0'; ++c)
        VideoWriteTeletype(Sim.Video, static_cast<uint8_t>(*c));
}

// Answers -1 instead of leaving at once, because the file system is still in the middle of its
// call and a jump would skip the destructors of its objects. Settled does the leaving afterwards.
int QuestionKey() {
    if (Sim.TypedAhead.empty() && Sim.Keys.empty()) {
        KeyWaitPending = true;
        return -1;
    }
    return DosReadCharNoEcho();
}

// Leaves the run of a stopped machine, once no command is running: from where a call has
// returned and no object of its own is alive.
void LeaveIfStopped() {
    // During a command the jump is put off, as it would cut through the command hook and leave
    // InCommand set. DosRunCommandLine clears the flag and then leaves through Settled.
    if (!Sim.Stopped || Sim.InCommand)
        return;
    if (RunTarget == nullptr)
        std::abort();
    std::longjmp(*RunTarget, LeftStopped);
}

// The run ends as WaitingForKey whether or not the wait was allowed; a wait that was not allowed
// is reported first.
[[noreturn]] void LeaveAtKeyWait() {
    Sim.KeyScriptExhausted = true;
    if (!Sim.StopAtKeyWait)
        Fail("the program waits for a key after the end of the key script");
    if (RunTarget == nullptr)
        std::abort();
    std::longjmp(*RunTarget, LeftAtKeyWait);
}

// What a call of the file system left to do once it has returned, where no object of its own is
// alive any more: end the program after the answer Abort, or stop at the question's key wait.
template <typename Result>
Result Settled(Result result) {
    // A stop outranks the other two, so a stopped run records neither an abort nor an exit code.
    LeaveIfStopped();
    if (FileSystem.AbortPending) {
        // Cleared before leaving, because DosTerminate does not return here and a flag left set
        // would end the next call too, even in a later run.
        FileSystem.AbortPending = false;
        Sim.Events.push_back("critical error abort");
        DosTerminate(FsAbortExitCode);
    }
    if (KeyWaitPending) {
        KeyWaitPending = false;
        LeaveAtKeyWait();
    }
    return result;
}

// Turns a block and an offset into a host address for the far accesses below. A FarBlock is the
// address of the allocated memory itself and also its key in Sim.Blocks.
uint8_t* BlockBytes(FarBlock block, uint32_t offset, uint32_t count) {
    auto it = Sim.Blocks.find(block);
    if (it == Sim.Blocks.end()) {
        Fail("far access to a block that is not allocated");
        return nullptr;
    }
    // Both values come from 16-bit arguments, so the 32-bit sum cannot wrap. In a block of 16
    // bytes, offset 12 with count 4 reaches exactly 16 and passes; count 5 fails.
    if (offset + count > it->second) {
        Fail("far access past the end of a block of " + std::to_string(it->second) +
             " bytes (offset " + std::to_string(offset) + ", count " + std::to_string(count) + ")");
        return nullptr;
    }
    return reinterpret_cast<uint8_t*>(block) + offset;
}

} // namespace

void SimReset() {
    // The blocks are freed before Sim is replaced, since its map is the only record of them.
    for (auto& [block, size] : Sim.Blocks)
        std::free(reinterpret_cast<void*>(block));
    FsReset();
    // This also drops hooks, faults, counters and logs, so a test sets them after the reset.
    Sim = SimMachine{};
    KeyWaitPending = false;
    ResetVideo(Sim.Video);
    FileSystem.ConsoleWrite = ConsoleWrite;
    FileSystem.ConsoleRead = nullptr;
    FileSystem.QuestionShow = ShowQuestion;
    FileSystem.QuestionKey = QuestionKey;
    // The file system refers to this array from here on, so a test can change what a drive does
    // after the reset.
    FileSystem.Faults = Sim.Drives;
}

void SimMapDrive(char letter, const std::string& folder) {
    // Setting bit 0x20 folds upper case to lower: 'C' (0x43) becomes 'c' (0x63), which gives drive
    // 2, and 'c' gives the same.
    FsMapDrive(static_cast<uint8_t>((letter | 0x20) - 'a'), folder);
}

// The bytes go in unchanged, so a code of 128 or more stays a character here, where SimKey would
// make it an extended key.
void SimType(const std::string& text) {
    for (char c : text)
        Sim.Keys.push_back(static_cast<uint8_t>(c));
}

void SimKey(uint16_t keyCode) {
    // An extended key takes two reads, as with DOS: F1, given as 0xBB, is queued as 0 and then
    // 0x3B.
    if (keyCode >= 128) {
        Sim.Keys.push_back(0);
        Sim.Keys.push_back(static_cast<uint8_t>(keyCode & 0x7F));
    } else {
        Sim.Keys.push_back(static_cast<uint8_t>(keyCode));
    }
}

void SimKeys(std::initializer_list<uint16_t> keyCodes) {
    for (uint16_t key : keyCodes)
        SimKey(key);
}

void SimTypeAhead(std::initializer_list<uint16_t> keyCodes) {
    for (uint16_t key : keyCodes) {
        // The same split as in SimKey, but into the queue that DosInputWaiting looks at.
        if (key >= 128)
            Sim.TypedAhead.push_back(0);
        Sim.TypedAhead.push_back(static_cast<uint8_t>(key >= 128 ? key & 0x7F : key));
    }
}

SimOutcome SimRun(const std::function<void()>& body, bool stopAtKeyWait) {
    std::jmp_buf target;
    // Kept so that a run started inside another, from a hook for instance, catches its own jumps
    // and then gives the outer run its target back.
    std::jmp_buf* outer = RunTarget;
    RunTarget = &target;
    Sim.StopAtKeyWait = stopAtKeyWait;
    Sim.KeyScriptExhausted = false;
    SimOutcome outcome;
    // Nothing between here and the longjmp holds an object with a destructor: the installer
    // is plain data, and the simulated services leave before they jump.
    const int left = setjmp(target);
    // The direct return runs the body. A jump comes back through the same setjmp with its reason,
    // so the body is not started again. If the body simply returns, the outcome keeps its
    // defaults.
    if (left == 0) {
        body();
    } else if (left == LeftStopped) {
        outcome.End = SimEnd::Stopped;
    } else if (left == LeftByTermination) {
        outcome.End = SimEnd::Terminated;
        outcome.ExitCode = RunExitCode;
    } else {
        outcome.End = SimEnd::WaitingForKey;
    }
    // Reached after every kind of ending; without it RunTarget would point into a frame that is
    // gone.
    RunTarget = outer;
    return outcome;
}

uint8_t SimCharAt(int column, int row) {
    // Cells are stored row by row from 0 while the arguments count from 1: column 3 of row 2 is 1
    // * 80 + 2, cell 82. The position must lie on the screen.
    return Sim.Video.Cells[(row - 1) * VideoColumns + (column - 1)].Character;
}

uint8_t SimAttrAt(int column, int row) {
    return Sim.Video.Cells[(row - 1) * VideoColumns + (column - 1)].Attribute;
}

std::string SimRowText(int row) {
    std::string text;
    for (int column = 1; column <= VideoColumns; ++column)
        text += static_cast<char>(SimCharAt(column, row));
    return text;
}

// ---- the platform interface ----------------------------------------------------------------

#define SIM_FAULT(call, argument)                                                                  \
    do {                                                                                           \
        DosError injected;                                                                         \
        if (Faulted(call, argument, &injected))                                                    \
            return Settled(injected);                                                              \
    } while (0)

DosError DosCreateFile(const char* path, uint16_t attributes, DosHandle* handle) {
    // The macro contains a return, so an injected fault ends the function before the file system
    // sees the call.
    SIM_FAULT("create", path);
    return Settled(FsCreateFile(path, attributes, handle));
}

DosError DosOpenFile(const char* path, uint8_t mode, DosHandle* handle) {
    SIM_FAULT("open", path);
    return Settled(FsOpenFile(path, mode, handle));
}

DosError DosCloseFile(DosHandle handle) {
    // The handle is released even when the close reports a fault, as DOS does.
    DosError injected;
    // Closing a standard handle is not counted. The error is set only when Faulted answers true,
    // which is also the only case in which it is returned.
    const bool fault = handle > DosStderr && Faulted("close", HandleName(handle), &injected);
    const DosError result = Settled(FsCloseFile(handle));
    return fault ? injected : result;
}

DosError DosReadFile(DosHandle handle, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    // Reads are counted for standard handles too, unlike writes and closes.
    SIM_FAULT("read", HandleName(handle));
    return Settled(FsReadFile(handle, buffer, count, done));
}

DosError DosWriteFile(DosHandle handle, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    // Console output takes no number, so printing more or less text does not shift which call a
    // fault hits.
    if (handle > DosStderr) {
        DosError injected;
        if (Faulted("write", HandleName(handle), &injected)) {
            // A short write needs a running machine; a stopped one stores nothing and answers the
            // error.
            if (!Sim.Fault.ShortWrite || Sim.Stopped)
                return Settled(injected);
            // Half is rounded down, so 7 bytes become 3. The injected error is dropped, and the
            // program has to compare the count to notice.
            return Settled(FsWriteFile(handle, buffer, static_cast<uint16_t>(count / 2), done));
        }
    }
    return Settled(FsWriteFile(handle, buffer, count, done));
}

DosError DosDeleteFile(const char* path) {
    SIM_FAULT("delete", path);
    return Settled(FsDeleteFile(path));
}

DosError DosSeekFile(DosHandle handle, uint8_t origin, int32_t offset, uint32_t* position) {
    *position = 0;
    SIM_FAULT("seek", HandleName(handle));
    return Settled(FsSeekFile(handle, origin, offset, position));
}

DosError DosGetFileTime(DosHandle handle, uint16_t* time, uint16_t* date) {
    SIM_FAULT("gettime", HandleName(handle));
    return Settled(FsGetFileTime(handle, time, date));
}

DosError DosSetFileTime(DosHandle handle, uint16_t time, uint16_t date) {
    SIM_FAULT("settime", HandleName(handle));
    return Settled(FsSetFileTime(handle, time, date));
}

DosError DosCreateUniqueFile(char* path, uint16_t attributes, DosHandle* handle) {
    SIM_FAULT("createunique", path);
    return Settled(FsCreateUniqueFile(path, attributes, handle));
}

DosError DosCreateNewFile(const char* path, uint16_t attributes, DosHandle* handle) {
    SIM_FAULT("createnew", path);
    return Settled(FsCreateNewFile(path, attributes, handle));
}

DosError DosFindFirst(const char* pattern, uint16_t attributes, DosFindData* found) {
    SIM_FAULT("findfirst", pattern);
    return Settled(FsFindFirst(pattern, attributes, found));
}

DosError DosFindNext(DosFindData* found) {
    SIM_FAULT("findnext", "");
    return FsFindNext(found);
}

DosError DosRenameFile(const char* from, const char* to) {
    SIM_FAULT("rename", std::string(from) + " " + to);
    return Settled(FsRenameFile(from, to));
}

DosError DosSetFileAttributes(const char* path, uint16_t attributes) {
    SIM_FAULT("setattributes", path);
    return Settled(FsSetFileAttributes(path, attributes));
}

// The simulated disk keeps whatever reached its files: a commit writes out what is gathered.
DosError DosCommitFile(DosHandle handle) {
    SIM_FAULT("commit", HandleName(handle));
    return Settled(FsWriteOutFile(handle));
}

DosError DosRemoveDirectory(const char* path) {
    SIM_FAULT("rmdir", path);
    return Settled(FsRemoveDirectory(path));
}

DosError DosMakeDirectory(const char* path) {
    SIM_FAULT("mkdir", path);
    return Settled(FsMakeDirectory(path));
}

DosError DosChangeDirectory(const char* path) {
    SIM_FAULT("chdir", path);
    return Settled(FsChangeDirectory(path));
}

// Selecting or asking for the current drive is not a faultable call and takes no number.
uint8_t DosSelectDisk(uint8_t drive) {
    return FsSelectDisk(drive);
}

uint8_t DosCurrentDisk() {
    return FsCurrentDisk();
}

void DosGetDiskFreeSpace(uint8_t drive, DiskFreeSpace* space) {
    DosError ignored;
    // The call returns no error, so a fault shows as 0xFFFF in the first field, as DOS function
    // 36h answers for an invalid drive.
    if (Faulted("freespace", std::to_string(drive), &ignored)) {
        *space = DiskFreeSpace{0xFFFF, 0, 0, 0};
        LeaveIfStopped();
        return;
    }
    FsGetDiskFreeSpace(drive, space);
    // The value is thrown away; the call is made for an abort or a key wait that the query may
    // have left pending.
    Settled(0);
}

DosError DosGetLogicalDriveMap(uint8_t drive, uint8_t* assigned) {
    return FsGetLogicalDriveMap(drive, assigned);
}

FarBlock DosAllocateMemory(uint16_t paragraphs) {
    DosError ignored;
    // The log gives the size in bytes: 256 paragraphs appear as "allocate 4096".
    if (Faulted("allocate", std::to_string(paragraphs * 16u), &ignored)) {
        LeaveIfStopped();
        return 0;
    }
    // The limit is the simulated free memory, not the host's, so a test makes memory short by
    // lowering FreeParagraphs. A result of 0 means refused.
    if (paragraphs == 0 || paragraphs > Sim.FreeParagraphs)
        return 0;
    // Zeroed memory makes a read of bytes the program never wrote come out the same in every run.
    void* memory = std::calloc(paragraphs, 16);
    if (memory == nullptr)
        return 0;
    Sim.FreeParagraphs -= paragraphs;
    const FarBlock block = reinterpret_cast<FarBlock>(memory);
    Sim.Blocks[block] = paragraphs * 16u;
    return block;
}

void DosFreeMemory(FarBlock block) {
    auto it = Sim.Blocks.find(block);
    if (it == Sim.Blocks.end()) {
        Fail("free of a block that is not allocated");
        return;
    }
    // Sizes are kept in bytes and are multiples of 16, so the division gives back exactly the
    // paragraphs taken.
    Sim.FreeParagraphs += it->second / 16;
    Sim.Blocks.erase(it);
    std::free(reinterpret_cast<void*>(block));
}

DosError DosReadFileFar(DosHandle handle, FarBlock block, uint16_t offset, uint16_t count,
                        uint16_t* done) {
    *done = 0;
    // The range is checked first, so a bad far access is reported without being counted as a DOS
    // read.
    uint8_t* bytes = BlockBytes(block, offset, count);
    if (bytes == nullptr)
        return DosErrorInvalidFunction;
    return DosReadFile(handle, bytes, count, done);
}

DosError DosWriteFileFar(DosHandle handle, FarBlock block, uint16_t offset, uint16_t count,
                         uint16_t* done) {
    *done = 0;
    const uint8_t* bytes = BlockBytes(block, offset, count);
    if (bytes == nullptr)
        return DosErrorInvalidFunction;
    return DosWriteFile(handle, bytes, count, done);
}

uint8_t FarReadByte(FarBlock block, uint16_t offset) {
    const uint8_t* bytes = BlockBytes(block, offset, 1);
    // If the failure handler returns, a bad access reads as 0.
    return bytes != nullptr ? *bytes : 0;
}

void FarCopyToNear(void* destination, FarBlock block, uint16_t offset, uint16_t count) {
    const uint8_t* bytes = BlockBytes(block, offset, count);
    // After a reported bad access the destination keeps its old contents.
    if (bytes != nullptr)
        std::memcpy(destination, bytes, count);
}

void FarCopyFromNear(FarBlock block, uint16_t offset, const void* source, uint16_t count) {
    uint8_t* bytes = BlockBytes(block, offset, count);
    if (bytes != nullptr)
        std::memcpy(bytes, source, count);
}

uint8_t DosReadCharNoEcho() {
    LeaveIfStopped();
    // The hook runs before the queues are looked at, so it can supply the very key this call
    // returns.
    if (Sim.OnKeyRead)
        Sim.OnKeyRead();
    if (!Sim.TypedAhead.empty()) {
        const uint8_t key = Sim.TypedAhead.front();
        Sim.TypedAhead.pop_front();
        return key;
    }
    // This does not return, so the script is never read while empty.
    if (Sim.Keys.empty())
        LeaveAtKeyWait();
    const uint8_t key = Sim.Keys.front();
    Sim.Keys.pop_front();
    return key;
}

bool DosInputWaiting() {
    return !Sim.TypedAhead.empty();
}

void DosSetCriticalErrorHandler(CriticalErrorHandler handler) {
    FileSystem.Handler = handler;
}

DosError DosRunCommandLine(const char* commandLine) {
    DosError injected;
    if (Faulted("exec", commandLine, &injected))
        return Settled(injected);
    {
        // The inner block ends before Settled is called, so the command's strings are destroyed
        // before any jump.
        const SimCommand command{commandLine, FsCurrentDisk(),
                                 FsHostCurrentDirectory(FsCurrentDisk())};
        // Recorded before the check for the interpreter, so a command that cannot be run is still
        // listed.
        Sim.Commands.push_back(command);
        Sim.Events.push_back(std::string("command ") + commandLine);
        FsFlushWrites(); // the command sees the files as the program wrote them
        if (Sim.InterpreterMissing)
            return DosErrorFileNotFound;
        // While this is set, calls made from the hook fail after a stop instead of jumping out of
        // it.
        Sim.InCommand = true;
        if (Sim.OnCommand)
            Sim.OnCommand(command);
        Sim.InCommand = false;
    }
    return Settled(DosOk);
}

void DosTerminate(uint8_t exitCode) {
    // Comes before the flush: a run that has stopped ends as Stopped, not Terminated, and writes
    // nothing more here.
    LeaveIfStopped();
    FsFlushWrites(); // DOS closes the program's files as it ends it
    RunExitCode = exitCode;
    Sim.Events.push_back("exit " + std::to_string(exitCode));
    if (RunTarget == nullptr)
        std::abort();
    std::longjmp(*RunTarget, LeftByTermination);
}

void CallMultiplex(MachineRegisters* registers) {
    if (Sim.Multiplex)
        Sim.Multiplex(registers);
}

void GetSystemConfiguration(MachineRegisters* registers) {
    *registers = Sim.SystemConfiguration;
}

void BiosSetVideoMode(uint8_t mode) {
    VideoSetMode(Sim.Video, mode);
    Sim.Events.push_back("video mode " + std::to_string(mode));
}

uint8_t BiosGetVideoMode() {
    return Sim.Video.Mode;
}

void BiosSetCursorShape(uint8_t firstLine, uint8_t lastLine) {
    VideoSetCursorShape(Sim.Video, firstLine, lastLine);
}

void BiosSetCursorPosition(uint8_t row, uint8_t column) {
    VideoSetCursorPosition(Sim.Video, row, column);
}

void BiosGetCursorPosition(uint8_t* row, uint8_t* column) {
    *row = Sim.Video.CursorRow;
    *column = Sim.Video.CursorColumn;
}

void BiosScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                  uint8_t right) {
    VideoScrollUp(Sim.Video, lines, attribute, top, left, bottom, right);
}

void BiosReadCharAttr(uint8_t* character, uint8_t* attribute) {
    VideoReadCharAttr(Sim.Video, character, attribute);
}

void BiosWriteCharAttr(uint8_t character, uint8_t attribute, uint16_t count) {
    VideoWriteCharAttr(Sim.Video, character, attribute, count);
}

uint32_t BiosReadTickCount() {
    // Runs first so that the hook can set the count this read answers.
    if (Sim.OnTickRead)
        Sim.OnTickRead();
    const uint32_t now = Sim.Ticks;
    // The caller gets the count from before the step: with a step of 1, 0x1800AF is answered and
    // the next read gives 0. Moving on every read lets a loop that waits for a later tick finish
    // without real time passing.
    Sim.Ticks = (Sim.Ticks + Sim.TicksPerRead) % TicksPerDay;
    ++Sim.TickReads;
    return now;
}

void BiosWait(uint32_t microseconds) {
    // Nothing sleeps and the tick count does not move; the wait is only added up and logged, with
    // a note when the speaker was on.
    Sim.WaitedMicroseconds += microseconds;
    Sim.Events.push_back("wait " + std::to_string(microseconds) +
                         (Sim.SpeakerSounding ? " sounding" : ""));
}

void SpeakerOn(uint16_t divisor) {
    Sim.SpeakerSounding = true;
    Sim.SpeakerDivisor = divisor;
    // Counts each switching on, even when the speaker is already sounding.
    ++Sim.Beeps;
    Sim.Events.push_back("beep");
}

void SpeakerOff() {
    Sim.SpeakerSounding = false;
}
