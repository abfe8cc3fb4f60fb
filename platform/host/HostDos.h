// The host's DOS services (HostDos.cpp): what start-up connects before the program runs.
#pragma once

// Hands the file system the host's console: the program's standard output and error, and the
// terminal on which DOS's own critical-error question is asked and answered.
void ConnectHostFileSystem();
