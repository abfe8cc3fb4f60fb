// PLATCHK.EXE: the shared platform check, then what only the real machine can show: the
// program's own path, the critical-error stub, the command interpreter, the BIOS probes.
// Those answers go to DOS.TXT, one "name value" line each.
#include "base/Format.h"
#include "base/Text.h"
#include "platform/Platform.h"
#include "tests/dos/check/PlatformCheck.h"

namespace {

DosHandle Out;
uint16_t HandlerDevice, HandlerError, HandlerCalls;

void Line(const char* label, int32_t value, const char* text = "") {
    char line[200];
    const FormatArg args[] = {TextArg(label), LongArg(value), TextArg(text)};
    size_t length = FormatMessage(line, sizeof line - 2, "%s=%ld %s", args, 3);
    line[length++] = '\r';
    line[length++] = '\n';
    uint16_t done;
    DosWriteFile(Out, line, static_cast<uint16_t>(length), &done);
}

uint8_t RecordCriticalError(uint16_t deviceInfo, uint16_t errorCode) {
    HandlerDevice = deviceInfo;
    HandlerError = errorCode;
    ++HandlerCalls;
    return 3;
}

// Calls the critical-error vector the way DOS does, with a canary in the registers DOS
// expects the handler to keep.
uint8_t RaiseCriticalError(uint16_t* bpAfter) {
    uint16_t ax = 0x1A02, di = 0xAB02, bp;
    asm volatile("push %%bp\n\t"
                 "mov $0x5A5A, %%bp\n\t"
                 "int $0x24\n\t"
                 "mov %%bp, %%cx\n\t"
                 "pop %%bp"
                 : "+a"(ax), "+D"(di), "=c"(bp)
                 :
                 : "memory", "cc", "ebx", "edx", "esi");
    *bpAfter = bp;
    return static_cast<uint8_t>(ax);
}

} // namespace

int InstallerMain(int argc, char** argv) {
    RunPlatformCheck();
    if (DosCreateFile("C:\\DOS.TXT", FileAttrNormal, &Out) != DosOk)
        return 1;
    Line("argc", argc);
    for (int i = 0; i < argc; ++i)
        Line("argv", i, argv[i]);

    DosSetCriticalErrorHandler(RecordCriticalError);
    uint16_t bp = 0;
    const volatile uint32_t canary = 0x12345678;
    Line("critical answer", RaiseCriticalError(&bp));
    Line("critical calls", HandlerCalls);
    Line("critical device", HandlerDevice);
    Line("critical error", HandlerError);
    Line("critical kept bp", bp == 0x5A5A);
    Line("critical kept stack", canary == 0x12345678);

    Line("command", DosRunCommandLine("echo hi>C:\\HI.TXT"));
    Line("command kept stack", canary == 0x12345678);
    char longLine[140];
    for (size_t i = 0; i < sizeof longLine - 1; ++i)
        longLine[i] = 'x';
    longLine[sizeof longLine - 1] = '\0';
    Line("command too long", DosRunCommandLine(longLine));
    // The interpreter says the program is missing on the console, from the last row, which
    // scrolls the screen; the screen and the cursor are as they were afterwards.
    static uint8_t screenBefore[4000];
    BiosSetCursorPosition(24, 0);
    FarCopyToNear(screenBefore, 0xB800, 0, sizeof screenBefore);
    Line("missing program", DosRunCommandLine("nosuchprg"));
    bool screenKept = true;
    for (uint16_t i = 0; i < sizeof screenBefore; ++i)
        screenKept = screenKept && FarReadByte(0xB800, i) == screenBefore[i];
    uint8_t row = 0, column = 0;
    BiosGetCursorPosition(&row, &column);
    Line("command kept screen", screenKept);
    Line("command kept cursor", row == 24 && column == 0);

    MachineRegisters windows{0x1600, 0, 0, 0, 0, 0, false};
    CallMultiplex(&windows);
    Line("windows check al", windows.Ax & 0xFF);
    MachineRegisters configuration{};
    GetSystemConfiguration(&configuration);
    Line("configuration carry", configuration.Carry);
    Line("configuration table length",
         configuration.Carry ? -1 : FarReadByte(configuration.Es, configuration.Bx));

    const uint32_t before = BiosReadTickCount();
    BiosWait(200000);
    const uint32_t after = BiosReadTickCount();
    Line("wait ticks at least 3", after - before >= 3);
    Line("wait ticks at most 6", after - before <= 6);
    SpeakerOn(1491);
    SpeakerOff();
    DosCloseFile(Out);
    return 7;
}
