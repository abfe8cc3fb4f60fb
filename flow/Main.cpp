/*
 * Records the startup attribute before StartUp can run, then hands over to RunInstallation and
 * returns its answer.
 */
#include "base/Messages.h"
#include "flow/Sequence.h"
#include "flow/StartUp.h"
#include "platform/Platform.h"
#include "screen/Console.h"

extern "C" const uint16_t StartupProcessorMessage = MessageNeedsProcessor;

int InstallerMain(int argc, char** argv) {
    RecordStartupAttribute();
    StartUp(argc, argv);
    return RunInstallation(argc, argv);
}
