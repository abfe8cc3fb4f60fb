/*
 * Checks the environment, loads the settings and selects the home drive.
 */
#pragma once

#include <stdint.h>

void StartUp(int argc, char** argv);
uint16_t ProbeEnvironment();
bool ProbeMachine();
void ApplyCommandLineDrives(int argc, char** argv, char* homeDrive);
