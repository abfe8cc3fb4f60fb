#include "platform/Platform.h"
#include "screen/Keyboard.h"
#include "tests/dos/smoke/Smoke.h"

// Emptying the keyboard first, as the installer does, must not eat the keys of the script:
// the helper gives them only to blocking reads.
int InstallerMain(int, char**) {
    FlushKeys();
    return RunSmoke();
}
