// A fixed run of platform calls that writes what each answered into REPORT.TXT in the current
// directory. It runs on the simulated machine and as a DOS program under DOSBox; the two
// reports must match line for line, since a difference is a fault of one of the platforms.
#pragma once

void RunPlatformCheck();
