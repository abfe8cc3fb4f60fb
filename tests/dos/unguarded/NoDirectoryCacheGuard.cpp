// The DOS platform without its guard for DOSBox's directory cache, for an unpacking program that
// stands in for a member's own program built without this platform layer: the installer alone
// must keep DOSBox's cache sound around it.
#include "platform/dos/DosCall.h"

void SearchDriveRoot(const char*) {}
