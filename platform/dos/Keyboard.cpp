// Console input through DOS (07h, 0Bh), so that redirected input and Ctrl-C behave as DOS
// makes them behave.
#include "platform/Platform.h"
#include "platform/dos/DosCall.h"

uint8_t DosReadCharNoEcho() {
    DosRegisters r;
    r.Ax = 0x0700;
    CallDos(r);
    return static_cast<uint8_t>(r.Ax);
}

bool DosInputWaiting() {
    DosRegisters r;
    r.Ax = 0x0B00;
    CallDos(r);
    return static_cast<uint8_t>(r.Ax) != 0;
}
