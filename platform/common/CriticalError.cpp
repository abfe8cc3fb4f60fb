// INT 24h as DOS raises it. The handler the program installed is told the drive, the area, read
// or write and which answers it may give; its answer is then carried out. Without a handler DOS's
// own question is asked on the console ("Not ready reading drive A" / "Abort, Retry, Fail?") and
// a key answers it.
//
// What each answer does here: Retry does the access again, and asks again if it still fails;
// Fail makes the call return DosErrorFailOnCritical; Ignore (which DOS offers for the data of an
// open file only) lets the read or write report its whole count as done, with no byte moved;
// Abort fails the call and sets AbortPending, on which the back end ends the program with
// FsAbortExitCode as soon as the call has returned. Ignore where DOS does not offer it becomes
// Fail, as DOS makes it; Retry and Fail are offered everywhere.
#include "platform/common/FileSystemInternals.h"

#include <cstring>

namespace {

constexpr uint16_t WriteBit = 0x0100;
constexpr uint16_t FailAllowed = 0x0800;
constexpr uint16_t RetryAllowed = 0x1000;
constexpr uint16_t IgnoreAllowed = 0x2000;

bool InsideHandler = false;

const char* ErrorText(uint16_t errorCode) {
    switch (errorCode) {
    case CriticalWriteProtect:
        return "Write protect error";
    case CriticalNotReady:
        return "Not ready";
    case CriticalWriteFault:
        return "Write fault";
    case CriticalReadFault:
        return "Read fault";
    default:
        return "General failure";
    }
}

void Show(const char* text) {
    if (FileSystem.QuestionShow != nullptr)
        FileSystem.QuestionShow(text);
}

// DOS's own question: repeated until one of the offered letters is typed.
uint8_t AskAsDosDoes(uint16_t deviceInfo, uint16_t errorCode) {
    if (FileSystem.QuestionShow == nullptr || FileSystem.QuestionKey == nullptr)
        return CriticalActionFail;
    char line[64] = "\r\n";
    std::strcat(line, ErrorText(errorCode));
    std::strcat(line, (deviceInfo & WriteBit) != 0 ? " writing drive " : " reading drive ");
    const char letter[] = {static_cast<char>('A' + (deviceInfo & 0xFF)), '\r', '\n', '\0'};
    std::strcat(line, letter);
    Show(line);
    const bool ignore = (deviceInfo & IgnoreAllowed) != 0;
    for (;;) {
        Show(ignore ? "Abort, Retry, Ignore, Fail?" : "Abort, Retry, Fail?");
        const int key = FileSystem.QuestionKey();
        if (key < 0)
            return CriticalActionFail;
        if (key == 0) { // an extended key: its scan code follows, and neither answers
            if (FileSystem.QuestionKey() < 0)
                return CriticalActionFail;
            Show("\r\n");
            continue;
        }
        const char typed[] = {static_cast<char>(key), '\r', '\n', '\0'};
        Show(typed);
        switch (UpperCaseAscii(static_cast<char>(key))) {
        case 'A':
            return CriticalActionAbort;
        case 'R':
            return CriticalActionRetry;
        case 'F':
            return CriticalActionFail;
        case 'I':
            if (ignore)
                return CriticalActionIgnore;
            break;
        default:
            break;
        }
    }
}

} // namespace

CriticalAnswer RaiseCriticalError(uint8_t drive, uint16_t errorCode, CriticalArea area,
                                  bool writing) {
    // DOS 3 and later fail a critical error met inside the handler without asking.
    if (InsideHandler || FileSystem.AbortPending)
        return CriticalAnswer::Fail;
    uint16_t deviceInfo = static_cast<uint16_t>(drive | (area << 9) | FailAllowed | RetryAllowed);
    if (writing)
        deviceInfo |= WriteBit;
    if (area == AreaData)
        deviceInfo |= IgnoreAllowed;
    InsideHandler = true;
    const uint8_t action = FileSystem.Handler != nullptr ? FileSystem.Handler(deviceInfo, errorCode)
                                                         : AskAsDosDoes(deviceInfo, errorCode);
    InsideHandler = false;
    switch (action) {
    case CriticalActionRetry:
        return CriticalAnswer::Retry;
    case CriticalActionIgnore:
        return (deviceInfo & IgnoreAllowed) != 0 ? CriticalAnswer::Ignore : CriticalAnswer::Fail;
    case CriticalActionAbort:
        FileSystem.AbortPending = true;
        return CriticalAnswer::Fail;
    default:
        return CriticalAnswer::Fail;
    }
}
